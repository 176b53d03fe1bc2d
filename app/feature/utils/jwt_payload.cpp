/*
 * Takes the claims out of a three-part token and offers its strict base64url decoder for use on
 * its own. The token is cut at its two dots, all three parts pass through the decoder, and the
 * first two results are then parsed as JSON. Each refusal comes back as an empty optional, so a
 * caller cannot tell which check failed.
 */
#include "feature/utils/jwt_payload.h"

#include <array>
#include <cstdint>

namespace app {

namespace {

// The 6-bit value of a base64url character, or -1.
constexpr std::array<std::int8_t, 256> makeAlphabet() {
    std::array<std::int8_t, 256> table{};
    // Zero is the value of 'A', so characters outside the alphabet need a mark of their own.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 26; ++i) {
        table[static_cast<unsigned char>('A' + i)] = static_cast<std::int8_t>(i);
        table[static_cast<unsigned char>('a' + i)] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) table[static_cast<unsigned char>('0' + i)] = static_cast<std::int8_t>(52 + i);
    table[static_cast<unsigned char>('-')] = 62;
    table[static_cast<unsigned char>('_')] = 63;
    return table;
}

constexpr std::array<std::int8_t, 256> kAlphabet = makeAlphabet();

}  // namespace

std::optional<std::string> decodeBase64Url(std::string_view text) {
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    // One leftover character carries only 6 bits: no byte ends there.
    if (digits.size() % 4 == 1) return std::nullopt;
    if (padding > 0) {
        // "QUI=" has three digits, so one "=" is expected. The outer % 4 turns the 4 of a complete
        // last group into 0, which refuses any "=" after it.
        const std::size_t expected = (4 - digits.size() % 4) % 4;
        if (padding != expected || text.size() % 4 != 0) return std::nullopt;
    }

    std::string out;
    out.reserve(digits.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : digits) {
        const std::int8_t value = kAlphabet[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        // Old bits are never cleared; they shift out at the top and the mask below ignores them.
        // For "QUI" count runs 6, 12 (emits "A", leaves 4), 10 (emits "B", leaves 2).
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::optional<json::Value> decodeJwtPayload(std::string_view token) {
    if (token.size() > kMaxJwtBytes) return std::nullopt;
    const std::size_t firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    const std::size_t secondDot = token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos) return std::nullopt;
    if (token.find('.', secondDot + 1) != std::string_view::npos) return std::nullopt;

    const auto header = decodeBase64Url(token.substr(0, firstDot));
    const auto payload = decodeBase64Url(token.substr(firstDot + 1, secondDot - firstDot - 1));
    // Decoded for its form alone: a foreign character here refuses the token, while an empty
    // signature decodes to an empty string and passes.
    const auto signature = decodeBase64Url(token.substr(secondDot + 1));
    if (!header || !payload || !signature) return std::nullopt;

    try {
        if (!json::parse(*header).is_object()) return std::nullopt;
        return json::parse(*payload);
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
}

}  // namespace app
