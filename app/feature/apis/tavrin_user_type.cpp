#include "feature/apis/tavrin_user_type.h"

#include <stdexcept>

namespace app {

namespace {

struct Row {
    std::string_view name;
    std::string_view english;
    std::string_view chinese;
};

constexpr std::array<Row, 5> kRows = {{
    {"teacher", "Coach", "陪练"},
    {"student", "User", "用户"},
    {"auditor", "Inspector", "巡查"},
    {"guardian", "Guardian", "监护人"},
    {"consultant", "Consultant", "顾问"},
}};

}  // namespace

TavrinUserType TavrinUserType::fromServerValue(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (Value v : values()) {
        if (kRows[v].name == lower) return v;
    }
    throw std::invalid_argument("Invalid user type: " + std::string(text));
}

std::string_view TavrinUserType::name() const { return kRows[value_].name; }

std::string TavrinUserType::toServerValue() const {
    std::string upper(name());
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string_view TavrinUserType::displayName(DisplayLocale locale) const {
    return locale == DisplayLocale::zhHans ? kRows[value_].chinese : kRows[value_].english;
}

std::string TavrinUserType::toString() const { return "TavrinUserType." + std::string(name()); }

}  // namespace app
