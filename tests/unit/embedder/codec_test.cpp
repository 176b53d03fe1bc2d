/*
 * Pins the binary message format byte by byte. A value is a type byte followed by its payload:
 * numbers are little-endian, strings, bytes, lists and maps carry a size prefix, and doubles are
 * padded so that they start at a multiple of 8 counted from the whole message. Method calls and
 * reply envelopes are built from such values. The tests go from exact bytes and round trips to
 * input that must be refused with CodecError, in decoding and in encoding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "embedder/channel.h"
#include "embedder/codec.h"

using embedder::CodecError;
using embedder::Value;

namespace {

// fromHex skips characters that are not hex digits, so a typo in a wire string gives other bytes,
// not an error.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// Same value and same types all the way down (12 vs 12.0, key order, bytes).
void expectSameValue(const Value& actual, const Value& expected) {
    // type() tells signed from unsigned integers, which print alike; dump() shows nested content
    // and key order, with 12 and 12.0 printed differently.
    EXPECT_EQ(actual.type(), expected.type());
    EXPECT_EQ(actual.dump(), expected.dump());
}

Value bytes(std::vector<std::uint8_t> b) { return Value::binary(std::move(b)); }

struct WireCase {
    const char* name;
    Value value;
    const char* wire;  // hex
};

TEST(CodecTest, EncodesEachTypeToItsWireFormAndBack) {
    // Held as int64 so that adding or subtracting 1 below does not overflow. It also shows that
    // the value picks the wire width, not the C++ type: i32max still goes out as int32, type 03.
    const std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
    const std::int64_t i32min = std::numeric_limits<std::int32_t>::min();
    // Padding depends on position. A lone 12.0 has its type byte at offset 0 and 7 zero bytes up
    // to offset 8; in a list of one double the type byte is at offset 2, so 5 zero bytes follow.
    const std::vector<WireCase> cases = {
        {"null", nullptr, "00"},
        {"true", true, "01"},
        {"false", false, "02"},
        {"zero", 0, "0300000000"},
        {"minus one", -1, "03ffffffff"},
        {"int32 max stays int32", i32max, "03ffffff7f"},
        {"int32 min stays int32", i32min, "0300000080"},
        {"int32 max + 1 is int64", i32max + 1, "040000008000000000"},
        {"int32 min - 1 is int64", i32min - 1, "04ffffff7fffffffff"},
        {"int64 max", std::numeric_limits<std::int64_t>::max(), "04ffffffffffffff7f"},
        {"int64 min", std::numeric_limits<std::int64_t>::min(), "040000000000000080"},
        {"integer 12", 12, "030c000000"},
        {"double 12.0 stays double, aligned to 8", 12.0, "06000000000000000000000000002840"},
        {"negative double", -1.5, "0600000000000000000000000000f8bf"},
        {"empty string", "", "0700"},
        {"utf-8 string", "h\xc3\xa9", "070368c3a9"},
        {"bytes", bytes({1, 2, 255}), "08030102ff"},
        {"empty bytes", bytes({}), "0800"},
        {"list", Value::array({1, "a"}), "0c020301000000070161"},
        {"double inside a list is aligned from the message start", Value::array({1.5}),
         "0c0106" "0000000000" "000000000000f83f"},
        {"map keeps key order", Value::object({{"b", 1}, {"a", true}}), "0d02070162030100000007016101"},
        {"nesting", Value::object({{"k", Value::array({nullptr, Value::object()})}}), "0d0107016b0c02000d00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encoding is compared with fixed bytes and not just with its own decoding, so a matching
        // change on both sides would still be caught.
        EXPECT_EQ(embedder::encodeValue(c.value).toHex(), QByteArray(c.wire));
        expectSameValue(embedder::decodeValue(hex(c.wire)), c.value);
    }
}

TEST(CodecTest, UnsignedWithinInt64TravelsAsSignedInteger) {
    expectSameValue(embedder::decodeValue(embedder::encodeValue(Value(std::uint64_t{7}))), Value(std::int64_t{7}));
    // The largest unsigned value that fits, 2^63 - 1. One more is refused, as the last test of
    // this suite checks.
    const auto big = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    expectSameValue(embedder::decodeValue(embedder::encodeValue(Value(big))),
                    Value(std::numeric_limits<std::int64_t>::max()));
}

TEST(CodecTest, DeepAndMixedValuesRoundTrip) {
    Value v = Value::object();
    v["z"] = Value::array({1, 1.0, "1", true, nullptr, bytes({0, 0x7f})});
    v["a"] = Value::object({{"y", -0.25}, {"x", std::int64_t{1} << 40}, {"w", Value::array()}});
    v["m"] = Value::object();
    Value deep = 5;
    // Value::array wraps the previous value in a list of one element, 100 times over. This depth
    // must pass, while the 100000 levels of the malformed cases must not.
    for (int i = 0; i < 100; ++i) deep = Value::array({deep});
    v["deep"] = deep;
    expectSameValue(embedder::decodeValue(embedder::encodeValue(v)), v);
}

// The size prefix switches form at 254 and at 65536.
TEST(CodecTest, SizePrefixAroundItsBoundaries) {
    struct SizeCase {
        std::size_t n;
        const char* prefix;
    };
    // A size up to 253 is a single byte. 254 and 255 mark wider forms: fe is followed by 16 bits
    // and ff by 32 bits, low byte first. So 254 becomes fe fe00, and 65536 becomes ff 00000100.
    const std::vector<SizeCase> sizes = {
        {253, "fd"}, {254, "fefe00"}, {65535, "feffff"}, {65536, "ff00000100"}};
    for (const auto& s : sizes) {
        const std::vector<std::pair<std::string, Value>> values = {
            {"07", Value(std::string(s.n, 'x'))},
            {"08", bytes(std::vector<std::uint8_t>(s.n, 0xab))},
            {"0c", Value(Value::array_t(s.n, Value(nullptr)))},
        };
        for (const auto& [typeHex, value] : values) {
            SCOPED_TRACE(testing::Message() << "type " << typeHex << " size " << s.n);
            const QByteArray wire = embedder::encodeValue(value);
            const QByteArray expectedPrefix = QByteArray::fromStdString(typeHex) + s.prefix;
            EXPECT_EQ(wire.left(expectedPrefix.size() / 2).toHex(), expectedPrefix);
            // Every element takes one byte on the wire, a null included, so the total is the
            // prefix plus n. The prefix is hex text, two characters a byte: a string of 254 has
            // "07fefe00", 4 bytes, and 258 in all.
            EXPECT_EQ(static_cast<std::size_t>(wire.size()), expectedPrefix.size() / 2 + s.n);
            expectSameValue(embedder::decodeValue(wire), value);
        }
    }
}

TEST(CodecTest, EnvelopesAndMethodCalls) {
    // The double after the method name is aligned from the start of the whole call.
    const QByteArray call = embedder::encodeMethodCall({"m", 1.5});
    EXPECT_EQ(call.toHex(), QByteArray("07016d06" "00000000" "000000000000f83f"));
    const auto decoded = embedder::decodeMethodCall(call);
    EXPECT_EQ(decoded.method, "m");
    expectSameValue(decoded.arguments, 1.5);

    // A call without arguments still carries a null, 00, after the name.
    EXPECT_EQ(embedder::encodeMethodCall({"ping", nullptr}).toHex(), QByteArray("070470696e6700"));

    EXPECT_EQ(embedder::encodeSuccessEnvelope(1).toHex(), QByteArray("000301000000"));
    expectSameValue(embedder::decodeEnvelope(hex("000301000000")), 1);

    // An error envelope is 01, then code, message and details. The absent message travels as null,
    // 00, and must come back as absent, not as an empty string.
    const QByteArray error = embedder::encodeErrorEnvelope("bad", std::nullopt, Value::object({{"k", 1}}));
    EXPECT_EQ(error.toHex(), QByteArray("01070362616400" "0d0107016b0301000000"));
    try {
        embedder::decodeEnvelope(error);
        FAIL() << "an error envelope must throw";
    } catch (const embedder::PlatformException& e) {
        EXPECT_EQ(e.code(), "bad");
        EXPECT_EQ(e.message(), std::nullopt);
        expectSameValue(e.details(), Value::object({{"k", 1}}));
    }
}

struct MalformedCase {
    const char* name;
    QByteArray wire;
};

TEST(CodecTest, MalformedValuesThrowCodecError) {
    // 100000 lists of one element around a null: well formed except for its depth, so only a depth
    // limit can refuse it. Unbounded recursion could exhaust the stack here.
    QByteArray tooDeep;
    for (int i = 0; i < 100000; ++i) tooDeep += hex("0c01");
    tooDeep += hex("00");
    // Sizes are claims to be checked against the bytes that are left: 070561 announces 5
    // characters and has 1, and a count of ffffffff announces over 4 billion elements with none
    // behind it. A complete value with bytes left over is refused too, as are repeated keys and
    // text that is not valid UTF-8.
    const std::vector<MalformedCase> cases = {
        {"empty", hex("")},
        {"unknown type 5", hex("05")},
        {"typed list not carried", hex("0900")},
        {"unknown type 255", hex("ff")},
        {"int32 truncated", hex("030102")},
        {"int64 truncated", hex("0401020304")},
        {"double without its padding", hex("06")},
        {"double truncated after padding", hex("060000000000000000ff")},
        {"string longer than the message", hex("070561")},
        {"uint16 size truncated", hex("07fe01")},
        {"uint32 size truncated", hex("07ff0000")},
        {"bytes truncated", hex("080301")},
        {"list count beyond the message", hex("0c0300")},
        {"huge list count", hex("0cffffffffff")},
        {"huge map count", hex("0dffffffffff")},
        {"map key not a string", hex("0d01030100000000")},
        {"map value missing", hex("0d01070161")},
        {"duplicate map key", hex("0d020701610007016101")},
        {"invalid utf-8", hex("0701ff")},
        {"utf-8 surrogate", hex("0703eda080")},
        {"trailing bytes", hex("0000")},
        {"nesting too deep", tooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(embedder::decodeValue(c.wire), CodecError);
    }
}

TEST(CodecTest, MalformedEnvelopesAndCallsThrowCodecError) {
    // The first byte is the kind, 00 for success and 01 for an error, and every part after it is
    // required. In 0107016100 the code "a" and a null message are there but the details are
    // missing, which differs from details that are null.
    const std::vector<MalformedCase> envelopes = {
        {"empty", hex("")},
        {"unknown kind", hex("0200")},
        {"success without value", hex("00")},
        {"success with trailing bytes", hex("000000")},
        {"error code not a string", hex("01000000")},
        {"error message not a string", hex("010701610301000000" "00")},
        {"error without details", hex("0107016100")},
    };
    for (const auto& c : envelopes) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(embedder::decodeEnvelope(c.wire), CodecError);
    }
    // Missing arguments are an error, unlike null ones: 070161 fails, while 07016100 would be
    // complete.
    const std::vector<MalformedCase> calls = {
        {"method not a string", hex("030100000000")},
        {"arguments missing", hex("070161")},
        {"trailing bytes", hex("0701610000")},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(embedder::decodeMethodCall(c.wire), CodecError);
    }
}

TEST(CodecTest, ValuesWithoutBinaryFormThrowCodecError) {
    // Encoding must refuse what it cannot represent, at any depth, instead of wrapping or dropping
    // it. 2^63 is the first unsigned value beyond int64.
    const std::vector<std::pair<const char*, Value>> cases = {
        {"unsigned beyond int64", Value(std::uint64_t{1} << 63)},
        {"nested unsigned beyond int64", Value::array({Value::object({{"n", std::numeric_limits<std::uint64_t>::max()}})})},
        {"discarded", Value(Value::value_t::discarded)},
        {"invalid utf-8 string", Value("\xff")},
    };
    for (const auto& [name, v] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(embedder::encodeValue(v), CodecError);
    }
}

}  // namespace
