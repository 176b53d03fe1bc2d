/*
 * Writes HTTP exchanges to the log as readable text, with values under secret keys masked and long
 * bodies cut. The hooks of LoggerHttpInterceptor build a record from the request line, the status
 * and the body, and pass it to the logger inside guarded. A body goes through httpLogBodyText: the
 * JSON library's event parser drives IndentedWriter, which puts its pieces into a BoundedText, and
 * take() then returns the kept text. A body that does not parse as JSON is written as one quoted
 * string, if it is UTF-8.
 */
#include "http_log_interceptor.h"

#include <QUrl>

#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/logger/log_line.h"
#include "core/logger/logger.h"

namespace app {

namespace {

using nlohmann::ordered_json;

// The path of the call that answers with the instant-messaging token as its data.
constexpr std::string_view kImTokenPath = "/customer/im/generate-token";

std::string lowerCase(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char may hold for bytes from 0x80
    // up; the cast prevents that.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isLoggedHeader(std::string_view name) {
    const std::string lower = lowerCase(name);
    for (std::string_view allowed : kLoggedResponseHeaders) {
        if (lower == allowed) return true;
    }
    return false;
}

bool isImTokenCall(const std::string& url) {
    // Only the path is compared, so a query does not matter, and only its end, so a prefix before
    // it does not either.
    const QString path = QUrl(QString::fromStdString(url)).path();
    return path.endsWith(QString::fromUtf8(kImTokenPath.data(), qsizetype(kImTokenPath.size())));
}

// A short text of the server's (header value, status message) as a line shows it.
std::string clipped(std::string_view text) {
    if (text.size() <= kMaxLoggedHeaderBytes) return std::string(text);
    const std::size_t keep = utf8PrefixLength(text, kMaxLoggedHeaderBytes);
    return std::string(text.substr(0, keep)) + omittedBytesNote(text.size() - keep);
}

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points past U+10FFFF.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        // low and high bound the second byte, which has a narrower range after four lead bytes: E0
        // needs A0 or more and F0 needs 90 or more, else the form is overlong; ED stops at 9F,
        // before the surrogates; F4 stops at 8F, the end of U+10FFFF. Lead bytes C0, C1 and F5
        // upwards are refused outright.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (text.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Collects a body's logged form: keeps the first kMaxLoggedBodyBytes bytes
// and only counts the rest. Pieces are whole UTF-8 sequences, so the cut never
// splits one.
class BoundedText {
public:
    void add(std::string_view text) {
        // Once a piece was cut, later ones are only counted even if they would fit, so the kept
        // text stays one unbroken beginning of the whole.
        if (full_) {
            omitted_ += text.size();
            return;
        }
        const std::size_t room = kMaxLoggedBodyBytes - kept_.size();
        // A piece that fills the room exactly leaves full_ unset, so a body of just the limit gets
        // no note.
        if (text.size() <= room) {
            kept_.append(text);
            return;
        }
        const std::size_t keep = utf8PrefixLength(text, room);
        kept_.append(text.substr(0, keep));
        omitted_ += text.size() - keep;
        full_ = true;
    }
    void add(char c) { add(std::string_view(&c, 1)); }

    // A JSON string literal, escaped as the JSON library writes it.
    void addQuoted(std::string_view text) {
        add('"');
        // plain marks the start of the run not yet written. For a"b the run a goes out, then \",
        // and b follows after the loop. Runs break only at ASCII bytes, so no UTF-8 sequence is
        // split between two pieces.
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            add(text.substr(plain, i - plain));
            plain = i + 1;
            switch (c) {
                case '"': add("\\\""); break;
                case '\\': add("\\\\"); break;
                case '\b': add("\\b"); break;
                case '\f': add("\\f"); break;
                case '\n': add("\\n"); break;
                case '\r': add("\\r"); break;
                case '\t': add("\\t"); break;
                default: {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    add(escaped);
                }
            }
        }
        add(text.substr(plain));
        add('"');
    }

    std::string take() {
        // The note comes on top of the limit. The text is moved out, so call this once, after the
        // last add.
        if (full_) kept_ += omittedBytesNote(omitted_);
        return std::move(kept_);
    }

private:
    std::string kept_;
    bool full_ = false;
    std::size_t omitted_ = 0;
};

// Writes the indented form (two spaces, as the JSON library's own dump) of
// the events of a parse, one event at a time: no recursion, and nothing of the
// document is held but the stack of open containers.
class IndentedWriter final : public nlohmann::json_sax<ordered_json> {
public:
    IndentedWriter(BoundedText& out, bool imTokenCall) : out_(out), imTokenCall_(imTokenCall) {}

    bool null() override { return scalar([&] { out_.add("null"); }, false); }
    bool boolean(bool value) override { return scalar([&] { out_.add(value ? "true" : "false"); }); }
    bool number_integer(number_integer_t value) override {
        return scalar([&] { out_.add(std::to_string(value)); });
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar([&] { out_.add(std::to_string(value)); });
    }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar([&] { out_.add(ordered_json(value).dump()); });
    }
    bool string(string_t& value) override {
        // Masks the string directly under data in the outermost object, as in {"data":"abc"}. key_
        // is current here because a value in an object comes right after its own key event.
        const bool imToken = imTokenCall_ && open_.size() == 1 && open_.back().isObject && key_ == "data";
        return scalar([&] { out_.addQuoted(value); }, true, imToken);
    }
    bool binary(binary_t&) override { return scalar([&] { out_.add("null"); }); }

    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close('}'); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(']'); }

    bool key(string_t& key) override {
        // Keys inside a container that is left out must not touch the frame, which belongs to the
        // written container around it.
        if (skipping_ > 0) return true;
        Frame& frame = open_.back();
        out_.add(frame.empty ? "\n" : ",\n");
        frame.empty = false;
        indent(open_.size());
        out_.addQuoted(key);
        out_.add(": ");
        secretValue_ = isLogSecretName(key);
        key_ = key;
        return true;
    }

    // Returning false stops the parse and makes sax_parse return false, which sends
    // httpLogBodyText on to the quoted form.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        bool isObject;
        bool empty = true;
    };

    void indent(std::size_t level) {
        static constexpr std::string_view spaces = "                                                                ";
        std::size_t n = level * 2;
        while (n > 0) {
            const std::size_t step = std::min(n, spaces.size());
            out_.add(spaces.substr(0, step));
            n -= step;
        }
    }

    // What comes before a value: its place in an array (an object's key
    // already wrote it).
    void beginValue() {
        if (open_.empty() || open_.back().isObject) return;
        Frame& frame = open_.back();
        out_.add(frame.empty ? "\n" : ",\n");
        frame.empty = false;
        indent(open_.size());
    }

    // secretIfKeyed: a value under a secret key is masked (null stays null).
    template <typename Write>
    bool scalar(Write write, bool secretIfKeyed = true, bool forceMask = false) {
        if (skipping_ > 0) return true;
        beginValue();
        const bool mask = forceMask || (secretIfKeyed && takeSecret());
        // takeSecret is passed over for null and for a forced mask, so the flag is cleared here as
        // well and ends with its own value.
        secretValue_ = false;
        if (mask) {
            out_.addQuoted(kLogSecretMask);
        } else {
            write();
        }
        return true;
    }

    bool takeSecret() {
        const bool secret = secretValue_ && !open_.empty() && open_.back().isObject;
        secretValue_ = false;
        return secret;
    }

    bool open(bool isObject) {
        // skipping_ counts the open containers of the unwritten part, its outermost included. For
        // a secret key with {"a":[1]} it goes to 1 and 2, then back to 1 and 0 through close, and
        // writing resumes. None of them is pushed on open_, so the stack still ends with the
        // written container around them.
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        // The separator and indent come before the choices below, since a mask or a note also
        // takes the value's place.
        beginValue();
        if (takeSecret()) {
            out_.addQuoted(kLogSecretMask);
            skipping_ = 1;
            return true;
        }
        if (open_.size() >= kMaxLoggedBodyDepth) {
            out_.addQuoted("[nested deeper than " + std::to_string(kMaxLoggedBodyDepth) + " levels]");
            skipping_ = 1;
            return true;
        }
        out_.add(isObject ? '{' : '[');
        open_.push_back({isObject});
        return true;
    }

    bool close(char bracket) {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        // The parser sends a matching start before each end, so open_ is not empty here. An empty
        // container closes on the same line, as {} or []; otherwise the bracket goes on its own
        // line at the parent's indent, which is why the pop comes first.
        const Frame frame = open_.back();
        open_.pop_back();
        if (!frame.empty) {
            out_.add('\n');
            indent(open_.size());
        }
        out_.add(bracket);
        return true;
    }

    BoundedText& out_;
    bool imTokenCall_;
    std::vector<Frame> open_;
    std::size_t skipping_ = 0;  // open containers inside one that is not written
    bool secretValue_ = false;  // the next value belongs to a secret key
    std::string key_;           // the last key written
};

std::string firstLine(const HttpLogRequest& request) {
    // Works on a copy, as redactLogSecrets changes its argument and the request must keep its URL.
    std::string url = request.url;
    redactLogSecrets(url);
    return "[" + request.method + "] " + url;
}

void appendData(std::string& text, const HttpLogRequest& request, const std::optional<std::string>& body) {
    if (auto data = httpLogBodyText(request.url, body)) {
        text += "\nData: ";
        text += *data;
    }
}

class LoggerHttpInterceptor final : public HttpLogInterceptor {
public:
    explicit LoggerHttpInterceptor(Logger& logger) : logger_(&logger) {}

    void onRequest(const HttpLogRequest& request) override {
        guarded([&] {
            std::string text = firstLine(request);
            appendData(text, request, request.body);
            logger_->logObserved(LogLevel::debug, "http-request", std::move(text));
        });
    }

    void onResponse(const HttpLogRequest& request, const HttpLogResponse& response) override {
        guarded([&] {
            std::string text = firstLine(request);
            text += "\nStatus: " + std::to_string(response.status);
            if (!response.statusMessage.empty()) text += "\nMessage: " + clipped(response.statusMessage);
            appendData(text, request, response.body);
            logger_->logObserved(LogLevel::debug, "http-response", std::move(text));
        });
    }

    void onError(const HttpLogRequest& request, const HttpLogError& error) override {
        guarded([&] {
            std::string text = firstLine(request);
            if (error.response) text += "\nStatus: " + std::to_string(error.response->status);
            if (!error.message.empty()) text += "\nMessage: " + error.message;
            if (error.response) {
                appendData(text, request, error.response->body);
                ordered_json headers = ordered_json::object();
                for (const auto& [name, value] : error.response->headers) {
                    if (!isLoggedHeader(name)) continue;
                    // A new name starts as a null entry and is turned into an array, so a name
                    // sent twice gives one entry with both values, as ["a","b"].
                    auto& slot = headers[name];
                    if (!slot.is_array()) slot = ordered_json::array();
                    slot.push_back(clipped(value));
                }
                if (!headers.empty()) {
                    // Header bytes that are not UTF-8 would make dump throw and lose the whole
                    // record; with replace they are written as U+FFFD.
                    text += "\nHeaders: " + headers.dump(2, ' ', false, ordered_json::error_handler_t::replace);
                }
            }
            logger_->logObserved(LogLevel::error, "http-error", std::move(text));
        });
    }

private:
    template <typename F>
    void guarded(F&& f) {
        // f holds the logger call too, so an exception from either loses the record and goes no
        // further.
        try {
            f();
        } catch (...) {
            // Building the record never affects the exchange.
        }
    }

    // Not owned: the logger must outlive the interceptor.
    Logger* logger_;
};

}  // namespace

std::optional<std::string> httpLogBodyText(const std::string& url, const std::optional<std::string>& body) {
    if (!body) return std::nullopt;
    {
        BoundedText out;
        IndentedWriter writer(out, isImTokenCall(url));
        // The parser keeps its own stack of open containers: no recursion.
        if (ordered_json::sax_parse(*body, &writer)) return out.take();
    }
    // Not JSON (the parser also refuses text that is not UTF-8): the text as
    // a JSON string, when it can be written as one.
    if (!isUtf8(*body)) return std::nullopt;
    // A new buffer, because the failed parse may already have written part of the body into the
    // first one.
    BoundedText out;
    out.addQuoted(*body);
    return out.take();
}

std::shared_ptr<HttpLogInterceptor> createHttpLogInterceptor(Logger& logger) {
    return std::make_shared<LoggerHttpInterceptor>(logger);
}

}  // namespace app
