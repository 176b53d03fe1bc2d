#pragma once
// The script-language text form of a number: shortest round-trip digits, no
// fraction for whole values, an exponent from 1e21 up and below 1e-6
// ("12", "0.1", "1e+21", "NaN", "-Infinity").
#include <string>

namespace flags::js {

std::string numberText(double d);

}  // namespace flags::js
