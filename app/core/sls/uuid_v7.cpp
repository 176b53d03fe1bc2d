/*
 * Builds a UUID from a millisecond timestamp followed by random bits.
 */
#include "uuid_v7.h"

#include <QRandomGenerator>

#include <array>

namespace app {

std::string generateUuidV7(std::int64_t unixMillis) {
    std::array<std::uint8_t, 16> b{};
    const auto ms = static_cast<std::uint64_t>(unixMillis < 0 ? 0 : unixMillis);
    // Highest byte first, so ids sort by time as text: 258 ms gives b[4] = 1 and b[5] = 2.
    for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
    QRandomGenerator::system()->generate(b.begin() + 6, b.end());
    // Keeps the low four random bits: 0xAB becomes 0x7B.
    b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0F));  // version 7
    b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));  // variant 10
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(kHex[b[i] >> 4]);
        s.push_back(kHex[b[i] & 0x0F]);
    }
    return s;
}

}  // namespace app
