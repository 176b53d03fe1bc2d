/*
 * Checks the code tables and the value type that wraps their entries, without reading the
 * translation files. Enumeration values are turned into TrtcEngineErrorCode, whose name, integer,
 * text form and message key are compared with the table rows or with literals, while fromCode is
 * tested in the other direction, from integer to value. Messages are read through a fake text
 * source that can switch language and records the keys it was asked for. The row counts appear
 * both in the typed table test and in the test of rejected integers, so adding or removing a value
 * means updating both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "fake_texts.h"
#include "trtc_codes/engine_error_code.h"

using app::fromCode;
using app::TrtcEngineCodeTraits;
using app::TrtcEngineErrorCode;
using app::trtcEngineCodes;
using NativeError = app::TrtcEngineNativeErrorCode;
using NativeWarning = app::TrtcEngineNativeWarningCode;
using WebError = app::TrtcEngineWebErrorCode;
using trtc_codes_test::SwitchableTexts;

namespace app {
// Readable failure output for the code values.
void PrintTo(const TrtcEngineErrorCode& value, std::ostream* os) { *os << value.toString(); }
}  // namespace app

namespace {

// Empty on purpose: it only gives the typed test below a fixture to be instantiated with.
template <typename E>
class EngineCodeTableTest : public ::testing::Test {};

// Typed tests are parameterised by types alone, so the enumeration and its expected row count are
// packed into one type.
template <typename E, std::size_t N>
struct Expected {
    using Enum = E;
    static constexpr std::size_t count = N;
};
using Tables = ::testing::Types<Expected<NativeError, 94>, Expected<NativeWarning, 56>, Expected<WebError, 138>>;
TYPED_TEST_SUITE(EngineCodeTableTest, Tables);

TYPED_TEST(EngineCodeTableTest, HoldsEveryValueOnceInDeclarationOrderWithDistinctKeys) {
    using E = typename TypeParam::Enum;
    const auto rows = trtcEngineCodes<E>();
    // Fatal, so a table of the wrong size is reported once as a count instead of as a run of row
    // failures.
    ASSERT_EQ(rows.size(), TypeParam::count);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row's index must equal the ordinal of its value: row 0 holds ordinal 0, and the last
        // web row, 137, holds ordinal 137. A row inserted out of declaration order fails from that
        // point on.
        EXPECT_EQ(static_cast<std::size_t>(rows[i].value), i);
        EXPECT_FALSE(rows[i].name.empty()) << "row " << i;
        // `insert` returns false in `second` when the name is already in the set, which exposes a
        // repeated key.
        EXPECT_TRUE(names.insert(rows[i].name).second) << "key used twice: " << rows[i].name;
        const TrtcEngineErrorCode value = rows[i].value;
        // The wrapper must report the same name and integer as the row it was built from.
        EXPECT_EQ(value.name(), rows[i].name);
        EXPECT_EQ(value.code(), rows[i].code);
    }
}

// Every native integer is carried by exactly one value, so the search by
// integer finds each value from its own code.
template <typename E>
void expectEveryCodeFindsItsOwnValue() {
    // If two rows carried the same integer, the search could return only one of them, and the
    // other row would fail here.
    for (const auto& row : trtcEngineCodes<E>()) {
        EXPECT_EQ(fromCode<E>(row.code), std::optional<E>(row.value)) << row.name << " (" << row.code << ")";
    }
}

// The web enumeration is left out because its values share integers:
// serverErrorUserSigVerifyFailed70003 and serverErrorUserSigVerifyFailed70004 both carry 5400, so
// a search by integer can't lead back to each of them.
TEST(EngineCodeSearch, EveryNativeCodeFindsItsOwnValue) {
    expectEveryCodeFindsItsOwnValue<NativeError>();
    expectEveryCodeFindsItsOwnValue<NativeWarning>();
}

// The sign is part of the code: -7001 is an error and 7001 a warning, and each search must find
// nothing for the other's integer. Zero and the limits of the 64-bit range are ordinary misses
// that give an empty optional.
TEST(EngineCodeSearch, FindsNamedValuesAndNothingForIntegersNoValueCarries) {
    struct ErrorCase {
        std::int64_t code;
        std::optional<NativeError> expected;
    };
    const ErrorCase errorCases[] = {
        {-7001, NativeError::screenCaptureStopped},
        {-1, NativeError::failed},
        {-102051, NativeError::serverCenterConnRoomInvalidSeq},
        {-1301, NativeError::cameraStartFail},
        {7001, std::nullopt},  // a warning's integer, not an error's
        {0, std::nullopt},
        {-9, std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), std::nullopt},
    };
    for (const auto& c : errorCases) EXPECT_EQ(fromCode<NativeError>(c.code), c.expected) << c.code;

    struct WarningCase {
        std::int64_t code;
        std::optional<NativeWarning> expected;
    };
    const WarningCase warningCases[] = {
        {7001, NativeWarning::audioRecordingWriteFail},
        {1111, NativeWarning::cameraDeviceEmpty},
        {5103, NativeWarning::roomNetBusy},
        {1101, NativeWarning::netBusy},
        {8004, NativeWarning::virtualBackgroundPerformanceInsufficient},
        {-7001, std::nullopt},  // an error's integer, not a warning's
        {0, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const auto& c : warningCases) EXPECT_EQ(fromCode<NativeWarning>(c.code), c.expected) << c.code;
}

TEST(EngineCodeSearch, WebValuesCarryTheIntegerOfTheirKind) {
    struct Kind {
        std::string_view prefix;
        std::int64_t code;
    };
    const Kind kinds[] = {
        {"invalidParameter", 5000}, {"invalidOperation", 5100}, {"envNotSupported", 5200},
        {"deviceError", 5300},      {"serverError", 5400},      {"operationFailed", 5500},
        {"operationAbort", 5998},   {"unknownError", 5999},
    };
    // Ties the first eight rows to the order of `kinds`, so reordering either one breaks this
    // check.
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(trtcEngineCodes<WebError>()[i].name, kinds[i].prefix) << "the general kinds come first";
    }
    for (const auto& row : trtcEngineCodes<WebError>()) {
        // The kind is found by name prefix: operationFailedAudioDecodeFailed starts with
        // "operationFailed" and must therefore carry 5500. No prefix in the list begins another,
        // so at most one kind matches and the order of the search doesn't matter.
        const Kind* kind = nullptr;
        for (const auto& k : kinds) {
            if (row.name.starts_with(k.prefix)) kind = &k;
        }
        // Must be fatal, since `kind` is dereferenced on the next line.
        ASSERT_NE(kind, nullptr) << row.name << " names no kind";
        EXPECT_EQ(row.code, kind->code) << row.name;
    }
}

TEST(EngineErrorCodeContract, ComparesByIdentityAcrossEnumerations) {
    const TrtcEngineErrorCode stopped = NativeError::screenCaptureStopped;
    // Equality is checked with the plain enumeration value on either side, so both operand orders
    // have to compile and agree.
    EXPECT_EQ(stopped, NativeError::screenCaptureStopped);
    EXPECT_EQ(NativeError::screenCaptureStopped, stopped);
    EXPECT_EQ(stopped.code(), -7001);
    EXPECT_EQ(stopped.name(), "screenCaptureStopped");

    // Pairs that share an ordinal, a name, an integer or a message, yet are
    // different values.
    struct Pair {
        TrtcEngineErrorCode a;
        TrtcEngineErrorCode b;
    };
    // Comparing by integer alone would merge the last two pairs, which all carry 5400; comparing
    // by name alone would merge the two cameraNotAuthorized values. Only the enumeration together
    // with the value tells them apart.
    const Pair distinct[] = {
        {NativeError::failed, NativeWarning::cameraDeviceEmpty},
        {NativeError::failed, WebError::invalidParameter},
        {NativeWarning::cameraDeviceEmpty, WebError::invalidParameter},
        {NativeError::cameraNotAuthorized, NativeWarning::cameraNotAuthorized},
        {NativeError::invalidParameter, WebError::invalidParameter},
        {NativeWarning::roomNetBusy, NativeWarning::netBusy},
        {WebError::serverErrorUserSigVerifyFailed70003, WebError::serverErrorUserSigVerifyFailed70004},
        {WebError::serverErrorInternal70169, WebError::serverErrorInternal70201},
    };
    for (const auto& p : distinct) {
        EXPECT_NE(p.a, p.b) << p.a.toString() << " vs " << p.b.toString();
        EXPECT_EQ(p.a, p.a);
    }
}

// Both strings end in the value's name but start differently: the text form with the enumeration's
// type name, the message key with the section that holds its texts.
TEST(EngineErrorCodeContract, TextFormAndMessageKeyNameTheEnumerationAndItsSection) {
    struct Case {
        TrtcEngineErrorCode value;
        std::string text;
        std::string key;
    };
    const Case cases[] = {
        {NativeError::failed, "TrtcEngineNativeErrorCode.failed", "trtc_native_error.failed"},
        {NativeWarning::netBusy, "TrtcEngineNativeWarningCode.netBusy", "trtc_native_warning.netBusy"},
        {WebError::operationFailedAudioDecodeFailed, "TrtcEngineWebErrorCode.operationFailedAudioDecodeFailed",
         "trtc_web_error.operationFailedAudioDecodeFailed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.toString(), c.text);
        EXPECT_EQ(c.value.textKey(), c.key);
    }
}

// Ordinals start at 0, so a table of 94 rows ends at 93 and 94 is the first integer to be
// rejected. The last line checks the other side of the limit: 137 is the final web value and must
// be accepted.
TEST(EngineErrorCodeContract, RejectsAnIntegerThatNamesNoValue) {
    EXPECT_THROW(TrtcEngineErrorCode(static_cast<NativeError>(94)), std::invalid_argument);
    EXPECT_THROW(TrtcEngineErrorCode(static_cast<NativeWarning>(56)), std::invalid_argument);
    EXPECT_THROW(TrtcEngineErrorCode(static_cast<WebError>(138)), std::invalid_argument);
    EXPECT_NO_THROW(TrtcEngineErrorCode(static_cast<WebError>(137)));
}

class DisplayMessageTest : public ::testing::Test {
protected:
    // The Chinese tree comes first and is the one in use until a test switches. gtest builds a new
    // fixture for each test, so neither the chosen language nor the recorded keys carry over.
    SwitchableTexts texts{
        {
            {"trtc_native_error.failed", "暂未归类的通用错误"},
            {"trtc_native_warning.roomNetBusy", "网络状况不佳：上行带宽太小，上传数据受阻"},
            {"trtc_native_warning.netBusy", "网络状况不佳：上行带宽太小，上传数据受阻"},
            {"trtc_web_error.deviceErrorNotFound", "NotFoundError：找不到满足请求参数的媒体设备类型"},
        },
        {
            {"trtc_native_error.failed", "Unclassified general error"},
            {"trtc_native_warning.roomNetBusy",
             "Poor network condition: uplink bandwidth is too small and upload data is blocked"},
            {"trtc_native_warning.netBusy",
             "Poor network condition: uplink bandwidth is too small and upload data is blocked"},
            {"trtc_web_error.deviceErrorNotFound",
             "NotFoundError: No media device type matching the request parameters was found"},
        },
    };
};

// The same constant value gives a different message after each switch, so a message remembered
// from an earlier call would fail here. The three recorded keys show that every call went to the
// text source.
TEST_F(DisplayMessageTest, ReadsTheCurrentTreeAtEveryCall) {
    const TrtcEngineErrorCode failed = NativeError::failed;
    texts.useEnglish();
    EXPECT_EQ(failed.displayMessage(texts), "Unclassified general error");
    texts.useChinese();
    EXPECT_EQ(failed.displayMessage(texts), "暂未归类的通用错误");
    texts.useEnglish();
    EXPECT_EQ(failed.displayMessage(texts), "Unclassified general error");
    EXPECT_EQ(texts.asked, std::vector<std::string>(3, "trtc_native_error.failed"));
}

TEST_F(DisplayMessageTest, EachFamilyReadsItsOwnSection) {
    const TrtcEngineErrorCode web = WebError::deviceErrorNotFound;
    EXPECT_EQ(web.displayMessage(texts), "NotFoundError：找不到满足请求参数的媒体设备类型");
    texts.useEnglish();
    EXPECT_EQ(web.displayMessage(texts), "NotFoundError: No media device type matching the request parameters was found");
    const TrtcEngineErrorCode roomNetBusy = NativeWarning::roomNetBusy;
    const TrtcEngineErrorCode netBusy = NativeWarning::netBusy;
    // The two warnings have the same wording, so equal messages alone wouldn't show which key was
    // read. The recorded keys below do: each value asked for its own.
    const std::string roomNetBusyMessage = roomNetBusy.displayMessage(texts);
    EXPECT_EQ(netBusy.displayMessage(texts), roomNetBusyMessage);
    EXPECT_EQ(texts.asked, (std::vector<std::string>{"trtc_web_error.deviceErrorNotFound",
                                                     "trtc_web_error.deviceErrorNotFound",
                                                     "trtc_native_warning.roomNetBusy",
                                                     "trtc_native_warning.netBusy"}));
}

// screenCaptureStopped is a valid value that neither tree has a text for. The exception is caught
// by hand because its message is checked too: it must contain the full dotted key, so that the
// missing entry can be found.
TEST_F(DisplayMessageTest, MissingTextIsAClearError) {
    const TrtcEngineErrorCode value = NativeError::screenCaptureStopped;
    try {
        value.displayMessage(texts);
        FAIL() << "expected an error";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("trtc_native_error.screenCaptureStopped"), std::string::npos) << e.what();
    }
}

}  // namespace
