#pragma once
// The text of a caught error, for test output and recorded outcomes.
#include <exception>
#include <string>

namespace testsupport {

// what() of a standard exception, "?" for any other thrown object, "" for none.
inline std::string messageOf(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

}  // namespace testsupport
