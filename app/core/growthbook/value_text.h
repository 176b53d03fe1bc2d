#pragma once
// The text form of a JSON value in log lines: texts as they are, whole
// numbers without and fractional numbers with a decimal point ("600" for 600,
// "600.0" for 600.0), lists as "[a, b]", maps as "{key: value, ...}" in their
// order, null as "null".
#include <string>

#include <nlohmann/json.hpp>

namespace app {

std::string jsonValueText(const nlohmann::ordered_json& value);

}  // namespace app
