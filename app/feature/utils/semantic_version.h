#pragma once
// Semantic versions (major.minor.patch, an optional pre-release after "-",
// optional build metadata after "+") and their precedence.
//
// Precedence: major, minor and patch compare as numbers; a version with a
// pre-release ranks below the same version without one; pre-releases compare
// identifier by identifier (numeric ones as numbers and below alphanumeric
// ones, alphanumeric ones by their ASCII text), a shorter list ranking below
// a longer one it starts. Build metadata takes no part: "1.2.3+5" and
// "1.2.3+9" have the same precedence.
#include <compare>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class SemanticVersionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct SemanticVersion {
    // Numeric parts keep their digits (no leading zero), so that any length
    // compares without overflow.
    std::string major;
    std::string minor;
    std::string patch;
    std::vector<std::string> preRelease;
    std::vector<std::string> build;

    // The longest text parse() reads; anything longer is refused.
    static constexpr std::size_t kMaxLength = 256;

    // Strict form: no leading "v", no white space, no empty identifier, no
    // leading zero in a number or a numeric pre-release identifier,
    // identifiers of [0-9A-Za-z-] only. Throws SemanticVersionError
    // (naming at most the first 64 bytes of the text).
    static SemanticVersion parse(std::string_view text);
    static std::optional<SemanticVersion> tryParse(std::string_view text);
};

// The precedence order; equal means the same precedence, not the same text.
std::strong_ordering comparePrecedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace app
