#pragma once
// Reads the claims of a JSON Web Token in its compact form without checking
// anything else: neither the signature nor any time claim. The links that
// open a session or a recording review carry such a token; the client only
// reads what it says, the server checks it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/strict.h"

namespace app {

// The longest token read at all; a longer one is not decodable. Real tokens
// are a few hundred bytes.
inline constexpr std::size_t kMaxJwtBytes = 16 * 1024;

// The payload of token, whatever JSON value it holds; none when the token is
// not decodable: longer than kMaxJwtBytes, not three dot-separated parts
// (header.payload.signature, the signature may be empty), a header or
// payload that is not base64url (with or without "=" padding), a header that
// is not a JSON object or a payload that is not JSON (UTF-8, nested at most
// json::kMaxDepth levels). Never throws for any input.
std::optional<json::Value> decodeJwtPayload(std::string_view token);

// The bytes of base64url text (alphabet A-Z a-z 0-9 - _), with or without
// the "=" padding; none for any other character, misplaced or wrong padding,
// or a length no encoding has.
std::optional<std::string> decodeBase64Url(std::string_view text);

}  // namespace app
