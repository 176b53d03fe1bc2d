#pragma once
// The participant roles of a session.
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

class LocaleSettings;

class TavrinUserType {
public:
    enum Value : std::uint8_t { teacher, student, auditor, guardian, consultant };

    constexpr TavrinUserType(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }       // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 5> values() { return {teacher, student, auditor, guardian, consultant}; }

    // The value whose name equals the text in lower case; otherwise
    // std::invalid_argument "Invalid user type: " + the text unchanged.
    static TavrinUserType fromServerValue(std::string_view text);

    std::string_view name() const;
    // The name in upper case ("TEACHER").
    std::string toServerValue() const;
    // The role's name in the window's current texts ("userType" entries):
    // "陪练" / "Coach" and so on.
    QString displayName(const LocaleSettings& settings) const;
    // "TavrinUserType.teacher"
    std::string toString() const;

private:
    Value value_;
};

}  // namespace app
