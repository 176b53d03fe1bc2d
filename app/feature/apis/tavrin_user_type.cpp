/*
 * Converts a user role between its enum value, its server spelling and its display text, matching
 * server text without regard to ASCII case.
 */
#include "feature/apis/tavrin_user_type.h"

#include <stdexcept>

#include "core/i18n/locale_settings.h"

namespace app {

namespace {

// Indexed by the enum value, so the order must follow the Value enumerators. Names may hold only
// the letters a to z in lower case, because toServerValue shifts every character without checking
// it.
constexpr std::array<std::string_view, 5> kNames = {"teacher", "student", "auditor", "guardian", "consultant"};

}  // namespace

TavrinUserType TavrinUserType::fromServerValue(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (Value v : values()) {
        if (kNames[v] == lower) return v;
    }
    throw std::invalid_argument("Invalid user type: " + std::string(text));
}

std::string_view TavrinUserType::name() const { return kNames[value_]; }

std::string TavrinUserType::toServerValue() const {
    std::string upper(name());
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

QString TavrinUserType::displayName(const LocaleSettings& settings) const {
    const auto& names = settings.t().userType;
    switch (value_) {
        case teacher: return names.teacher();
        case student: return names.student();
        case auditor: return names.auditor();
        case guardian: return names.guardian();
        case consultant: return names.consultant();
    }
    // Falls back to the student text when value_ is none of the enumerators, such as a number cast
    // to Value.
    return names.student();
}

std::string TavrinUserType::toString() const { return "TavrinUserType." + std::string(name()); }

}  // namespace app
