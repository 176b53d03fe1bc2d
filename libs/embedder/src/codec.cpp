// The standard binary method codec.
//
// Every value starts with a type byte. Sizes take one byte below 254, else a
// marker (254: uint16 follows, 255: uint32 follows). Numbers are
// little-endian; a double is preceded by zero padding so that it starts at a
// multiple of 8 from the start of the whole message.
#include "embedder/codec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "embedder/channel.h"

namespace embedder {
namespace {

// Converts values, method calls and replies to and from a tagged binary message. Writer appends a
// value tree to a buffer and Reader walks the bytes back into one, both by recursing through lists
// and maps. The free functions at the end set the message layout: a call is a method name followed
// by its arguments, while a reply begins with a kind byte, 0 for success and 1 for error. Padding
// counts from the start of the buffer, so one Writer or Reader must handle a whole message. Bad
// data surfaces as CodecError, and a well-formed error reply as PlatformException.
enum Type : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kList = 12,
    kMap = 13,
};

// Deeper input is refused rather than risking the stack.
constexpr int kMaxDepth = 512;

// The lead byte gives the sequence length and the top bits of the code point, and each
// continuation byte adds six more. For C3 A9, cp starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop below could read
        // past it.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, where a shorter sequence would do: C0 80 yields 0, which fits in
        // one byte. The next check refuses surrogates and values above the Unicode limit.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

class Writer {
public:
    // The buffer must hold the current message from its first byte, because align measures from
    // the buffer's start.
    explicit Writer(QByteArray& out) : out_(out) {}

    void byte(std::uint8_t b) { out_.append(static_cast<char>(b)); }

    template <typename T>
    void raw(T v) {
        // Hosts we build for are little-endian, as is the wire.
        static_assert(std::endian::native == std::endian::little);
        char buf[sizeof(T)];
        std::memcpy(buf, &v, sizeof(T));
        out_.append(buf, sizeof(T));
    }

    // The marker values 254 and 255 cannot stand for themselves, so 253 is the largest one-byte
    // size. 254 becomes FE FE 00, and 65536 becomes FF 00 00 01 00.
    void size(std::size_t n) {
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xFFFF) {
            byte(254);
            raw(static_cast<std::uint16_t>(n));
        } else if (n <= 0xFFFFFFFFu) {
            byte(255);
            raw(static_cast<std::uint32_t>(n));
        } else {
            throw CodecError("codec: size too large to encode");
        }
    }

    // A double encoded alone has its type byte at offset 0, so 7 zeros follow and the number
    // starts at 8. Inside a success envelope the type byte sits at offset 1 and 6 zeros suffice.
    void align(int to) {
        const auto mod = out_.size() % to;
        if (mod != 0) out_.append(static_cast<qsizetype>(to - mod), '\0');
    }

    // A throw partway leaves a half-written value in the buffer. The encode functions below write
    // to a local buffer, so their callers get the exception and no partial message.
    void value(const Value& v) {
        using T = Value::value_t;
        switch (v.type()) {
        case T::null:
            byte(kNull);
            return;
        case T::boolean:
            byte(v.get<bool>() ? kTrue : kFalse);
            return;
        case T::number_integer:
            integer(v.get<std::int64_t>());
            return;
        // The wire has no unsigned type, so values up to the int64 maximum are written as signed
        // integers and decode as such.
        case T::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                throw CodecError("codec: unsigned integer " + std::to_string(u) + " does not fit in int64");
            integer(static_cast<std::int64_t>(u));
            return;
        }
        case T::number_float:
            byte(kFloat64);
            align(8);
            raw(v.get<double>());
            return;
        case T::string: {
            const auto& s = v.get_ref<const std::string&>();
            if (!isValidUtf8(s)) throw CodecError("codec: string is not valid UTF-8");
            byte(kString);
            size(s.size());
            out_.append(s.data(), static_cast<qsizetype>(s.size()));
            return;
        }
        case T::binary: {
            const auto& b = v.get_binary();
            byte(kUint8List);
            size(b.size());
            out_.append(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
            return;
        }
        case T::array:
            byte(kList);
            size(v.size());
            for (const auto& e : v) value(e);
            return;
        case T::object:
            byte(kMap);
            size(v.size());
            for (const auto& [k, e] : v.items()) {
                // Keys are written as complete string values, type byte included, so they pass the
                // same UTF-8 check and the reader can parse them with value().
                value(Value(k));
                value(e);
            }
            return;
        case T::discarded:
            break;
        }
        throw CodecError("codec: value has no binary form");
    }

private:
    void integer(std::int64_t i) {
        // Picks the narrower form by range: 2147483647 takes 5 bytes with its type byte,
        // 2147483648 takes 9. The reader widens both to int64, so the choice does not show after
        // decoding.
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
            byte(kInt32);
            raw(static_cast<std::int32_t>(i));
        } else {
            byte(kInt64);
            raw(i);
        }
    }

    QByteArray& out_;
};

// Reads straight from the byte array's storage without copying it, so the array must outlive the
// reader and stay unchanged. pos_ never passes size_, because each advance comes after a need()
// check; remaining() relies on that to avoid wrapping.
class Reader {
public:
    explicit Reader(const QByteArray& in) : data_(in.constData()), size_(static_cast<std::size_t>(in.size())) {}

    bool atEnd() const { return pos_ == size_; }
    std::size_t remaining() const { return size_ - pos_; }

    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(data_[pos_++]);
    }

    template <typename T>
    T raw() {
        need(sizeof(T));
        T v;
        // Copied rather than read through a cast pointer, since integers can start at any offset.
        std::memcpy(&v, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }

    // Longer forms are accepted for small sizes too: FE 05 00 reads as 5, although Writer would
    // use one byte.
    std::size_t size() {
        const std::uint8_t b = byte();
        if (b < 254) return b;
        if (b == 254) return raw<std::uint16_t>();
        return raw<std::uint32_t>();
    }

    // Must mirror the writer's padding. The skipped bytes are checked for presence, not for being
    // zero.
    void align(std::size_t to) {
        const std::size_t mod = pos_ % to;
        if (mod != 0) skip(to - mod);
    }

    Value value(int depth = 0) {
        // depth is the number of enclosing lists and maps, so a value inside 512 of them is still
        // read and one inside 513 is refused.
        if (depth > kMaxDepth) throw CodecError("codec: nesting too deep");
        const std::uint8_t type = byte();
        switch (type) {
        case kNull:
            return nullptr;
        case kTrue:
            return true;
        case kFalse:
            return false;
        case kInt32:
            return static_cast<std::int64_t>(raw<std::int32_t>());
        case kInt64:
            return raw<std::int64_t>();
        case kFloat64:
            align(8);
            return raw<double>();
        case kString: {
            const std::size_t n = size();
            // Checked before the string is built, so a false length cannot cause a large
            // allocation or a read past the end.
            need(n);
            std::string s(data_ + pos_, n);
            pos_ += n;
            if (!isValidUtf8(s)) throw CodecError("codec: string is not valid UTF-8");
            return s;
        }
        case kUint8List: {
            const std::size_t n = size();
            need(n);
            const auto* p = reinterpret_cast<const std::uint8_t*>(data_ + pos_);
            pos_ += n;
            return Value::binary(std::vector<std::uint8_t>(p, p + n));
        }
        case kList: {
            const std::size_t n = size();
            // Every element takes at least one byte: refuse counts the input cannot hold.
            if (n > remaining()) throw CodecError("codec: list count exceeds the message");
            Value list = Value::array();
            list.get_ref<Value::array_t&>().reserve(n);
            for (std::size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
            return list;
        }
        case kMap: {
            const std::size_t n = size();
            // An entry needs at least one byte for its key and one for its value: with 5 bytes
            // left, a count of 3 is refused.
            if (n > remaining() / 2) throw CodecError("codec: map count exceeds the message");
            Value map = Value::object();
            for (std::size_t i = 0; i < n; ++i) {
                Value key = value(depth + 1);
                if (!key.is_string()) throw CodecError("codec: map key is not a string");
                auto& k = key.get_ref<const std::string&>();
                // emplace would silently keep the first entry for a repeated key, so a duplicate
                // is reported instead.
                if (map.contains(k)) throw CodecError("codec: duplicate map key \"" + k + "\"");
                Value v = value(depth + 1);
                map.emplace(k, std::move(v));
            }
            return map;
        }
        default:
            throw CodecError("codec: unknown type byte " + std::to_string(type));
        }
    }

    void expectEnd(const char* what) const {
        if (!atEnd()) throw CodecError(std::string("codec: unexpected bytes after ") + what);
    }

private:
    void need(std::size_t n) const {
        // Comparing with what is left, rather than adding n to pos_, cannot overflow for a huge n.
        if (n > remaining()) throw CodecError("codec: message truncated");
    }
    void skip(std::size_t n) {
        need(n);
        pos_ += n;
    }

    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

QByteArray encodeValue(const Value& v) {
    QByteArray out;
    Writer(out).value(v);
    return out;
}

// The input must hold exactly one value: empty input fails as truncated, and leftover bytes are
// refused.
Value decodeValue(const QByteArray& bytes) {
    Reader r(bytes);
    Value v = r.value();
    r.expectEnd("the value");
    return v;
}

// Null arguments still take their type byte, which decodeMethodCall requires. Method "ab" without
// arguments becomes 07 02 61 62 00.
QByteArray encodeMethodCall(const MethodCall& call) {
    QByteArray out;
    Writer w(out);
    w.value(Value(call.method));
    w.value(call.arguments);
    return out;
}

MethodCall decodeMethodCall(const QByteArray& bytes) {
    Reader r(bytes);
    Value method = r.value();
    if (!method.is_string()) throw CodecError("codec: method name is not a string");
    Value arguments = r.value();
    r.expectEnd("the method call");
    return MethodCall{method.get<std::string>(), std::move(arguments)};
}

// Even a null result gives two bytes, 00 00, so a success reply is never empty.
// MethodChannel::invokeMethod depends on this, as it treats an empty reply as a missing handler.
QByteArray encodeSuccessEnvelope(const Value& result) {
    QByteArray out;
    Writer w(out);
    w.byte(0);
    w.value(result);
    return out;
}

// Throws CodecError when details cannot be encoded; safeErrorEnvelope catches that and calls again
// with null details. An absent message is written as null to keep three values in place.
QByteArray encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                               const Value& details) {
    QByteArray out;
    Writer w(out);
    w.byte(1);
    w.value(Value(code));
    w.value(message ? Value(*message) : Value(nullptr));
    w.value(details);
    return out;
}

Value decodeEnvelope(const QByteArray& bytes) {
    Reader r(bytes);
    const std::uint8_t kind = r.byte();
    if (kind == 0) {
        Value v = r.value();
        r.expectEnd("the reply");
        return v;
    }
    if (kind != 1) throw CodecError("codec: unknown reply kind " + std::to_string(kind));
    Value code = r.value();
    Value message = r.value();
    Value details = r.value();
    // The whole reply is read and its types checked before anything is thrown as
    // PlatformException, so a malformed error reply gives CodecError instead.
    r.expectEnd("the error reply");
    if (!code.is_string()) throw CodecError("codec: error code is not a string");
    if (!message.is_string() && !message.is_null()) throw CodecError("codec: error message is not a string");
    throw PlatformException(code.get<std::string>(),
                            message.is_null() ? std::nullopt : std::optional<std::string>(message.get<std::string>()),
                            std::move(details));
}

}  // namespace embedder
