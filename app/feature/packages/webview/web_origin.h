#pragma once
// Web origins in the one form that both the app and the page-side host script
// compare: the browser's own serialisation (location.origin), that is
// "scheme://host" with scheme and host in lower case (an international host
// in its ASCII form, an IPv6 host in brackets) and ":port" only when the port
// is not the scheme's default.
#include <optional>
#include <string>
#include <string_view>

class QUrl;

namespace app {

// The origin of an absolute http(s) URL; "" for anything else.
std::string webOrigin(const QUrl& url);

// An origin as a setting writes it ("https://Host:443/" and the like); nothing
// when the text is not just an http(s) origin: another scheme, no host, a
// path other than "/", a query, a fragment or user information.
std::optional<std::string> parseWebOrigin(std::string_view text);

}  // namespace app
