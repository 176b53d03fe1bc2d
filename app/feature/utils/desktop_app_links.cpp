/*
 * Turns links received from AppLinkService into locations inside the application and hands them to
 * the navigation function given to initialize. The initial link and the later ones both go through
 * openLink, which ignores unsupported schemes and queues the navigation on the scheduler.
 * parseLink serves two ends: toRouterLocation builds the location from its parts, and
 * maskAppLinkSecrets builds the text for the log. The navigation gets the unmasked location, while
 * the log lines are written from the masked forms.
 */
#include "desktop_app_links.h"

#include <array>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "core/logger/log_line.h"
#include "core/logger/logger.h"
#include "feature/utils/app_link_service.h"

namespace app {

namespace {

// These helpers compare ASCII ranges and ignore the locale, so a byte of a multi-byte character is
// never taken for a letter.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Needs a character that isHex accepts; others give a meaningless number. "F" is lowered to "f"
// and gives 5 + 10 = 15.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}

// What a link's path, query and fragment may hold as they are: unreserved
// and sub-delimiter characters, ":", "@", "/", "?" (and "[", "]" in the
// authority), and "%" that starts an escape.
bool isLinkChar(char c, bool authority) {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        case ':': case '@': case '/': case '?':
            return true;
        case '[': case ']':
            return authority;
        default:
            return false;
    }
}

// Percent-encodes what the component cannot hold; escapes stay as they are.
std::string normalized(std::string_view part, bool authority = false) {
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        // An escape needs two hex digits after the "%": "%41" stays, while "%4" becomes "%254".
        // For an escape only the "%" is copied in this round; its digits pass as ordinary
        // characters in the next two.
        const bool escape = c == '%' && i + 2 < part.size() && isHex(part[i + 1]) && isHex(part[i + 2]);
        if (escape || (c != '%' && isLinkChar(c, authority))) {
            out.push_back(c);
            continue;
        }
        // Unsigned, so that a byte above 127 shifts to an index from 0 to 15: byte 0xE9 becomes
        // "%E9". With a signed char the index could be negative.
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    return out;
}

// A link split as RFC 3986 splits a reference; every part but the scheme
// normalized.
struct LinkParts {
    std::string scheme;  // lower case; empty: the link has none
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Joins the parts again with their delimiters. A part that is present but empty keeps its
    // delimiter, so "/a?" comes back as "/a?" and not as "/a"; this is why the parts are optionals
    // and not plain strings.
    std::string text() const {
        std::string out;
        if (!scheme.empty()) out += scheme + ':';
        if (authority) out += "//" + *authority;
        out += path;
        if (query) out += '?' + *query;
        if (fragment) out += '#' + *fragment;
        return out;
    }
};

bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }

// Cuts the text from left to right, with at marking where the next part starts. "HTTP:/a?b#c"
// gives scheme "http", path "/a", query "b" and fragment "c". Nothing is rejected: text without a
// valid scheme or authority ends up in the path.
LinkParts parseLink(std::string_view text) {
    LinkParts parts;
    std::size_t at = 0;
    const std::size_t colon = text.find_first_of(":/?#");
    // The colon counts only when it comes before any "/", "?" or "#" and follows a letter-led
    // name. "/a:b" and "1a:b" therefore have no scheme and stay whole as paths.
    if (colon != std::string_view::npos && colon > 0 && text[colon] == ':' && isAlpha(text[0])) {
        bool valid = true;
        for (std::size_t i = 0; i < colon && valid; ++i) valid = isSchemeChar(text[i]);
        if (valid) {
            for (std::size_t i = 0; i < colon; ++i) parts.scheme.push_back(lower(text[i]));
            at = colon + 1;
        }
    }
    if (text.substr(at, 2) == "//") {
        // find_first_of gives npos when no delimiter follows; the minimum turns that into the end
        // of the text, here and in the searches below.
        const std::size_t end = std::min(text.find_first_of("/?#", at + 2), text.size());
        parts.authority = normalized(text.substr(at + 2, end - at - 2), true);
        at = end;
    }
    const std::size_t pathEnd = std::min(text.find_first_of("?#", at), text.size());
    parts.path = normalized(text.substr(at, pathEnd - at));
    at = pathEnd;
    if (at < text.size() && text[at] == '?') {
        const std::size_t end = std::min(text.find('#', at + 1), text.size());
        parts.query = normalized(text.substr(at + 1, end - at - 1));
        at = end;
    }
    // A second "#" belongs to the fragment and is encoded there.
    if (at < text.size() && text[at] == '#') parts.fragment = normalized(text.substr(at + 1));
    return parts;
}

// Brings a parameter name to one spelling before it is looked up, so that escapes and capitals do
// not hide it: in "Tok%65n" the escape is 6 * 16 + 5 = 101, an "e", and the result is "token". A
// literal "+" is a space, as in form encoding, while "%2B" gives a real plus.
std::string percentDecodedLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(lower(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]))));
            i += 2;
        } else if (text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(lower(text[i]));
        }
    }
    return out;
}

bool isCredentialName(std::string_view encodedName) { return isLogSecretName(percentDecodedLower(encodedName)); }

// Masks the credential values of the "&"-separated parameters in text.
std::string maskedParameters(std::string_view text) {
    // Works on the encoded text, so an escaped "&" inside a value does not split it. Only the
    // first "=" separates name and value: for a credential name k, "k=a=b" keeps "k=" and masks
    // all of "a=b". A parameter without "=" or with an empty value is copied as it is.
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('&', at), text.size());
        const std::string_view parameter = text.substr(at, end - at);
        const std::size_t eq = parameter.find('=');
        if (eq != std::string_view::npos && eq + 1 < parameter.size() && isCredentialName(parameter.substr(0, eq))) {
            out.append(parameter.substr(0, eq + 1));
            out.append(kLogSecretMask);
        } else {
            out.append(parameter);
        }
        // Tested after the parameter is copied, so a trailing "&" is kept: "a=1&" goes one more
        // round with an empty parameter.
        if (end == text.size()) break;
        out.push_back('&');
        at = end + 1;
    }
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to, bool& replaced) {
    // An empty from would match at each position without end. Equal strings return with replaced
    // untouched, so the caller can keep its original error.
    if (from.empty() || from == to) return;
    // Continues after the inserted text, so a replacement that contains from is not replaced again
    // and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        replaced = true;
    }
}

// The error of a navigation as logged: where its message quotes the link or
// the location, it quotes their masked forms.
std::exception_ptr withMaskedQuotes(std::exception_ptr error, const std::string& link, const std::string& shownLink,
                                    const std::string& location, const std::string& shownLocation) {
    // Rethrowing is the way to reach the message behind an exception_ptr. An error that quotes
    // neither text is returned as it came, with its own type; a changed one is rebuilt as
    // std::logic_error or std::runtime_error, which keeps only that distinction. Something not
    // derived from std::exception has no message to mask and is returned unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::string text = e.what();
        bool replaced = false;
        replaceAll(text, link, shownLink, replaced);
        replaceAll(text, location, shownLocation, replaced);
        if (!replaced) return error;
        if (dynamic_cast<const std::logic_error*>(&e)) return std::make_exception_ptr(std::logic_error(text));
        return std::make_exception_ptr(std::runtime_error(text));
    } catch (...) {
        return error;
    }
}

}  // namespace

// The result is the normalized link, so besides the masks it can differ from the input in escapes
// and in the case of the scheme.
std::string maskAppLinkSecrets(std::string_view link) {
    LinkParts parts = parseLink(link);
    if (parts.query) parts.query = maskedParameters(*parts.query);
    if (parts.fragment) {
        // A fragment that holds a route keeps its parameters after "?".
        const std::size_t q = parts.fragment->find('?');
        // Without a "?" the whole fragment is read as parameters, as in "k=1&b=2"; with one, as in
        // "/join?k=1", only what follows it is.
        if (q == std::string::npos)
            parts.fragment = maskedParameters(*parts.fragment);
        else
            parts.fragment = parts.fragment->substr(0, q + 1) + maskedParameters(parts.fragment->substr(q + 1));
    }
    return parts.text();
}

std::optional<std::string> DesktopAppLinks::toRouterLocation(std::string_view link) {
    const LinkParts parts = parseLink(link);
    // Compared in lower case only, because parseLink has already lowered the scheme. A link
    // without a scheme is refused here too.
    if (parts.scheme != "tavrin" && parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
    // Scheme and authority stay unset and so drop out of the text: path "/room/7" with query
    // "id=3" gives "/room/7?id=3", whatever the host was. An empty path becomes "/".
    LinkParts location;
    location.path = parts.path.empty() ? "/" : parts.path;
    location.query = parts.query;
    location.fragment = parts.fragment;
    return location.text();
}

DesktopAppLinks::DesktopAppLinks(AppLinkService& service, Logger& logger, async::Scheduler& scheduler)
    : service_(&service), logger_(&logger), scheduler_(&scheduler) {}

QCoro::Task<void> DesktopAppLinks::initialize(Navigate go) {
    if (started_) co_return;
    // Set before the first suspension, so a second call made while the initial link is still being
    // read returns without subscribing twice.
    started_ = true;
    go_ = std::move(go);
    try {
        // Read before listening starts, so the initial link is queued ahead of those from the
        // stream. A failure is logged and the subscription below is still made.
        if (auto link = co_await service_->getInitialLink()) openLink(*link, "initial");
    } catch (...) {
        logger_->handle(std::current_exception(), {}, "Failed to read initial app link.");
    }
    subscription_ = service_->listen([this](const std::string& link) { openLink(link, "stream"); },
                                     [this](std::exception_ptr error) {
                                         logger_->handle(error, {}, "Failed to receive app link.");
                                     });
}

void DesktopAppLinks::openLink(const std::string& link, std::string_view source) {
    const std::string shownLink = maskAppLinkSecrets(link);
    const std::optional<std::string> location = toRouterLocation(link);
    if (!location) {
        logger_->info("Ignored unsupported app link: uri=" + shownLink);
        return;
    }
    const std::string shownLocation = maskAppLinkSecrets(*location);
    logger_->info("Opening app link: source=" + std::string(source) + ", uri=" + shownLink +
                  ", location=" + shownLocation);
    std::weak_ptr<void> alive = alive_.weak();
    // Even with no delay the navigation runs from the scheduler and not inside the caller. The
    // strings are captured by value because link is a reference that may be gone by then, and
    // alive tells the callback whether this object still exists before it touches a member.
    scheduler_->callAfter(std::chrono::microseconds(0), [this, alive, link, location = *location, shownLink,
                                                         shownLocation] {
        if (!async::stillAlive(alive)) return;
        try {
            // Thrown inside the try, so a missing navigation function is logged in the same way as
            // a navigation that fails.
            if (!go_) throw std::logic_error("DesktopAppLinks: no navigation to open a link with");
            go_(location);
            logger_->info("Opened app link: location=" + shownLocation);
        } catch (...) {
            logger_->handle(withMaskedQuotes(std::current_exception(), link, shownLink, location, shownLocation), {},
                            "Failed to open app link: uri=" + shownLink);
        }
    });
}

}  // namespace app
