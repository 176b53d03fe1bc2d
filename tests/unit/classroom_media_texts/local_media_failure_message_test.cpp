// The error toast text after a failed switch of the local microphone, camera
// or screen share: direction x error kind x media x language. Expected texts
// come from the golden record tests/data/golden/texts.tsv, never from the
// translation files the app reads.
#include <gtest/gtest.h>

#include <QString>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/parts/classroom/classroom_trtc_cubit_error.h"
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"
#include "testsupport/paths.h"

namespace {

using app::AppLocale;
using app::ClassroomTrtcCubitError;
using app::ClassroomTrtcLocalMediaType;
using app::LocaleSettings;
using app::TrtcOperationError;
using app::TrtcOperationErrorPlatform;
using Media = ClassroomTrtcLocalMediaType;

// ---- the golden record ------------------------------------------------------

std::string unescapeCell(const std::string& cell) {
    // Turns backslash n, t and r into the control characters; any other escaped character stands
    // for itself, so a doubled backslash gives a single one.
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        // The second condition keeps a lone backslash at the end of a cell as it is and stops the
        // read of the next character from passing the end.
        if (cell[i] != '\\' || i + 1 == cell.size()) {
            out += cell[i];
            continue;
        }
        // Moves past the escaped character, so it is not looked at twice: two backslashes and an n
        // give one backslash and an n, not a line break.
        const char next = cell[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

// key -> (zh, en) of texts.tsv.
class GoldenTexts {
public:
    // Throws when the file cannot be opened or a row is malformed. As golden() builds the object
    // on first use, the exception comes up in the test that asked for a text, and the next call
    // tries again.
    GoldenTexts() {
        const std::filesystem::path file = testsupport::sourcePath("tests/data/golden") / "texts.tsv";
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the golden record " + file.string());
        std::string line;
        // An empty file passes this point with no rows; the first lookup then throws.
        std::getline(in, line);  // header: key, zh, en
        while (std::getline(in, line)) {
            // The file is opened as binary, so Windows line ends arrive whole and the carriage
            // return would otherwise become part of the English text.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto tab1 = line.find('\t');
            // Passes npos on when the first tab is missing, so the single check below covers both
            // tabs. A blank line has none and is refused too.
            const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
            if (tab2 == std::string::npos) throw std::runtime_error("texts.tsv: malformed line: " + line);
            // Cells are unescaped after the split, so a tab written as an escape inside a text is
            // not taken for a separator. When a key is repeated, the later row wins.
            rows_[line.substr(0, tab1)] = {unescapeCell(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                                           unescapeCell(line.substr(tab2 + 1))};
        }
    }

    const std::string& text(const std::string& key, AppLocale locale) const {
        const auto it = rows_.find(key);
        // Throws instead of returning an empty text, which could match an empty message from the
        // app and let a test pass.
        if (it == rows_.end()) throw std::runtime_error("texts.tsv has no key " + key);
        // Any locale other than en reads the Chinese column, the first of the pair.
        return locale == AppLocale::en ? it->second.second : it->second.first;
    }

    // The text with {name} replaced by value.
    std::string format(const std::string& key, AppLocale locale, const std::string& name,
                       const std::string& value) const {
        // Works on a copy, so the record stays as it was read.
        std::string text = this->text(key, locale);
        const std::string placeholder = "{" + name + "}";
        const auto at = text.find(placeholder);
        // A text that has lost its placeholder is an error here; otherwise the expected sentence
        // would silently lack the device.
        if (at == std::string::npos) throw std::runtime_error("texts.tsv: " + key + " has no " + placeholder);
        // Replaces the first occurrence only, so a text with the same placeholder twice would keep
        // the second one.
        return text.replace(at, placeholder.size(), value);
    }

private:
    // The order inside the pair is Chinese, then English, and text() depends on it.
    std::map<std::string, std::pair<std::string, std::string>> rows_;
};

const GoldenTexts& golden() {
    // Read on first use and shared by all tests in the process, so the expectation tables below
    // can be built without touching the file.
    static const GoldenTexts texts;
    return texts;
}

// English comes twice on purpose: the last round shows that a switch back from Chinese takes
// effect on the same settings object.
constexpr AppLocale kLocales[] = {AppLocale::en, AppLocale::zhHans, AppLocale::en};

std::string localeName(AppLocale locale) { return locale == AppLocale::en ? "en" : "zh"; }

// ---- what a message should be -----------------------------------------------

std::string labelKey(Media media) { return "classroom.device." + std::string(app::name(media)); }

// The plain "failed, please try again" key of a media and direction.
std::string fallbackKey(Media media, bool enabling) {
    // Rows follow the numeric order of the enum and columns are off, then on: camera with enabling
    // true reads keys[1][1] and gives classroom.trtc.media.enableCameraFailed.
    // MediaTypesInOrderWithTheirTextForms pins the order this relies on.
    const char* keys[3][2] = {{"muteFailed", "enableMicrophoneFailed"},
                              {"disableCameraFailed", "enableCameraFailed"},
                              {"stopScreenShareFailed", "enableScreenShareFailed"}};
    return std::string("classroom.trtc.media.") + keys[static_cast<int>(media)][enabling ? 1 : 0];
}

using Expect = std::function<std::string(AppLocale)>;

// Returns a function of the locale and not a text, so one table of cases can serve each language
// round. The captures are copies because the function outlives this call.
Expect fallback(Media media, bool enabling) {
    return [=](AppLocale l) { return golden().text(fallbackKey(media, enabling), l); };
}
// The device is the one named in the error text, which may differ from the media that failed. Its
// label is read in the same language as the sentence around it.
Expect nativePermission(Media device) {
    return [=](AppLocale l) {
        return golden().format("classroom.trtc.media.nativeDevicePermission", l, "device",
                               golden().text(labelKey(device), l));
    };
}
// The device here is the media that failed, as a refusal by the user does not name one.
Expect browserPermission(Media device) {
    return [=](AppLocale l) {
        return golden().format("classroom.trtc.media.browserDevicePermission", l, "device",
                               golden().text(labelKey(device), l));
    };
}
Expect plain(const std::string& key) {
    return [=](AppLocale l) { return golden().text(key, l); };
}
// Ignores the locale, for messages that must come through unchanged whatever language is set.
Expect literally(const std::string& text) {
    return [=](AppLocale) { return text; };
}

// ---- the failures -------------------------------------------------------------

// A failure as the caller caught it, made in the language of the run.
using MakeError = std::function<std::exception_ptr(AppLocale)>;

// The defaults suit cases where the action plays no part. The tests that pass one either match it
// to the failing media or put the cause into it.
MakeError engineError(const std::string& message, const std::string& action = "startLocalVideo",
                      TrtcOperationErrorPlatform platform = TrtcOperationErrorPlatform::native) {
    return [=](AppLocale) { return std::make_exception_ptr(TrtcOperationError{platform, message, action}); };
}
// The holder's rule violation with its text from the record.
MakeError ruleViolation(const std::string& key) {
    // Built for each round, so the violation carries its text in the language the app is set to at
    // that moment.
    return [=](AppLocale l) { return std::make_exception_ptr(ClassroomTrtcCubitError{golden().text(key, l)}); };
}
// For messages fixed in one language, to show that they are neither translated nor searched for a
// cause.
MakeError ruleViolationSaying(const std::string& message) {
    return [=](AppLocale) { return std::make_exception_ptr(ClassroomTrtcCubitError{message}); };
}
// The connected check's error: an invalid-state error with the action in it.
MakeError notConnected(const std::string& actionKey) {
    // A std::logic_error and not the holder's own error type, so its message is not shown: the
    // cases expect the plain text of the media instead.
    return [=](AppLocale l) {
        return std::make_exception_ptr(std::logic_error{
            golden().format("classroom.trtc.notConnected", l, "action", golden().text(actionKey, l))});
    };
}
MakeError runtimeError(const std::string& text) {
    return [=](AppLocale) { return std::make_exception_ptr(std::runtime_error{text}); };
}
MakeError thrownString(const std::string& text) {
    // Holds a bare std::string, which a handler for std::exception does not catch; its text still
    // has to be searched for a cause.
    return [=](AppLocale) { return std::make_exception_ptr(text); };
}
MakeError thrownInt() {
    // Carries no text at all, so nothing but the plain text of the media is left.
    return [](AppLocale) { return std::make_exception_ptr(42); };
}
MakeError noError() {
    // A null pointer must not be rethrown, as that is undefined behaviour, so the code under test
    // has to check for it first.
    return [](AppLocale) { return std::exception_ptr{}; };
}

// Texts the SDK and the engine put into their failures.
const std::string kCameraPermissionText = "startLocalVideo: 未获得摄像头权限 (-1314)";
// The permission phrase is Chinese in the English rounds too: the cause is found by the wording of
// the error, not by the language of the app.
const std::string kMicrophonePermissionText = "startLocalAudio: 未获得麦克风权限 (-1317)";
const std::string kDeniedByUserText = "NotAllowedError: Permission denied by user";
const std::string kShareTimedOutText = "Timed out while starting local screen share (5000 ms)";
// Worded differently from the timeout above, but both must lead to the same message for the user.
const std::string kShareNotStartedText = "Local screen share did not start";

// Converts to UTF-8 bytes, the form in which the record and the literals of this test hold their
// texts.
std::string message(bool enabling, const std::exception_ptr& error, Media media, const LocaleSettings& settings) {
    return app::getClassroomTrtcLocalMediaFailureMessage(enabling, error, media, settings).toStdString();
}

// ---- turning off ------------------------------------------------------------

TEST(LocalMediaFailureMessage, TurningOffAlwaysGivesTheTurnOffTextOfTheMedia) {
    // Errors that would give another text when turning on.
    const std::vector<std::pair<std::string, MakeError>> errors = {
        {"engine error naming the camera permission", engineError(kCameraPermissionText)},
        {"engine error denied by user", engineError(kDeniedByUserText)},
        {"engine error, screen share not started", engineError(kShareNotStartedText)},
        {"rule violation: already sharing", ruleViolation("classroom.trtc.screenShareAlreadyInProgress")},
        {"rule violation: guardian", ruleViolation("classroom.trtc.guardianScreenShareNotAllowed")},
        {"plain error naming the microphone permission", runtimeError(kMicrophonePermissionText)},
        {"thrown text, share timed out", thrownString(kShareTimedOutText)},
        {"thrown int", thrownInt()},
        {"no error", noError()},
    };
    // One object for all rounds, so a language remembered from an earlier round would show as a
    // mismatch.
    LocaleSettings settings;
    for (AppLocale locale : kLocales) {
        settings.setLocaleSync(locale);
        // 3 rounds, 3 media and 9 errors make 81 checks, each expecting the turn-off text with no
        // regard to the cause.
        for (Media media : app::kClassroomTrtcLocalMediaTypes) {
            for (const auto& [what, make] : errors) {
                SCOPED_TRACE(localeName(locale) + " / " + app::toString(media) + " / " + what);
                // The error is made after the language is set and with the same locale, so a rule
                // violation carries a text of this round and must still not be shown.
                EXPECT_EQ(message(false, make(locale), media, settings), fallback(media, false)(locale));
            }
        }
    }
}

// ---- turning on -------------------------------------------------------------

struct OnCase {
    std::string what;
    MakeError error;
    // The media whose switch failed. The expected text may name another device when the error
    // does.
    Media media;
    Expect expected;
};

TEST(LocalMediaFailureMessage, TurningOnPicksTheTextOfTheCause) {
    // The table also fixes the order of the rules. A rule violation comes before all searching,
    // even if it names a permission. Then the camera permission goes before the microphone's, and
    // both before a refusal by the user. When no cause is found, the plain text of the media
    // remains.
    const std::vector<OnCase> cases = {
        // Nothing known: the turn-on text of the media.
        {"plain error", runtimeError("boom"), Media::microphone, fallback(Media::microphone, true)},
        {"plain error", runtimeError("boom"), Media::camera, fallback(Media::camera, true)},
        {"plain error", runtimeError("boom"), Media::screenShare, fallback(Media::screenShare, true)},
        {"not connected", notConnected("classroom.trtc.actionEnableMicrophone"), Media::microphone,
         fallback(Media::microphone, true)},
        {"not connected", notConnected("classroom.trtc.actionEnableCamera"), Media::camera,
         fallback(Media::camera, true)},
        {"not connected", notConnected("classroom.trtc.actionEnableScreenShare"), Media::screenShare,
         fallback(Media::screenShare, true)},
        {"thrown int", thrownInt(), Media::camera, fallback(Media::camera, true)},
        {"no error", noError(), Media::screenShare, fallback(Media::screenShare, true)},

        // Missing system permission: the device named in the text, whichever media failed.
        {"engine: camera permission", engineError(kCameraPermissionText), Media::camera,
         nativePermission(Media::camera)},
        {"engine: microphone permission", engineError(kMicrophonePermissionText, "startLocalAudio"),
         Media::microphone, nativePermission(Media::microphone)},
        {"engine: microphone permission on a camera failure", engineError(kMicrophonePermissionText), Media::camera,
         nativePermission(Media::microphone)},
        {"engine: camera permission on a screen share failure", engineError(kCameraPermissionText),
         Media::screenShare, nativePermission(Media::camera)},
        {"plain error: camera permission on a microphone failure", runtimeError(kCameraPermissionText),
         Media::microphone, nativePermission(Media::camera)},
        {"both permissions named: the camera rule comes first",
         engineError("未获得麦克风权限; 未获得摄像头权限"), Media::microphone, nativePermission(Media::camera)},
        {"permission and denied by user: the permission rule comes first",
         engineError(kDeniedByUserText + " / " + kMicrophonePermissionText), Media::camera,
         nativePermission(Media::microphone)},

        // Refused by the user: the failing media.
        {"web engine: denied by user", engineError(kDeniedByUserText, "getUserMedia", TrtcOperationErrorPlatform::web),
         Media::microphone, browserPermission(Media::microphone)},
        {"engine: denied by user", engineError(kDeniedByUserText), Media::camera, browserPermission(Media::camera)},
        {"engine: denied by user", engineError(kDeniedByUserText, "startLocalScreenShare"), Media::screenShare,
         plain("classroom.trtc.media.browserScreenSharePermission")},
        {"thrown text: denied by user", thrownString(kDeniedByUserText), Media::camera,
         browserPermission(Media::camera)},

        // A screen share that never started, by any media.
        {"engine: share timed out", engineError(kShareTimedOutText, "startLocalScreenShare"), Media::screenShare,
         plain("classroom.trtc.media.screenShareNotStarted")},
        {"engine: share not started", engineError(kShareNotStartedText, "startLocalScreenShare"),
         Media::screenShare, plain("classroom.trtc.media.screenShareNotStarted")},
        {"plain error: share not started, camera failed", runtimeError(kShareNotStartedText), Media::camera,
         plain("classroom.trtc.media.screenShareNotStarted")},
        {"thrown text: share timed out", thrownString(kShareTimedOutText), Media::screenShare,
         plain("classroom.trtc.media.screenShareNotStarted")},

        // Engine errors are never shown raw; one whose message names nothing
        // is still read by its whole text.
        {"engine: unknown message", engineError("startLocalVideo failed with code -1302"), Media::camera,
         fallback(Media::camera, true)},
        {"engine: the already-sharing text", engineError("Another user is already sharing their screen!"),
         Media::screenShare, fallback(Media::screenShare, true)},
        {"engine: cause only in the action", engineError("code -1", kDeniedByUserText), Media::microphone,
         browserPermission(Media::microphone)},

        // The holder's rule violations: their message as it is.
        {"rule violation: already sharing", ruleViolation("classroom.trtc.screenShareAlreadyInProgress"),
         Media::screenShare, plain("classroom.trtc.screenShareAlreadyInProgress")},
        {"rule violation: guardian", ruleViolation("classroom.trtc.guardianScreenShareNotAllowed"),
         Media::screenShare, plain("classroom.trtc.guardianScreenShareNotAllowed")},
        {"rule violation naming a permission", ruleViolationSaying("未获得摄像头权限"), Media::camera,
         literally("未获得摄像头权限")},
        {"rule violation made in another language",
         ruleViolationSaying("开启屏幕共享失败，当前已有用户正在屏幕共享！"), Media::screenShare,
         literally("开启屏幕共享失败，当前已有用户正在屏幕共享！")},
    };
    // One settings object whose language changes between rounds: every
    // message is read in the language current at the call.
    LocaleSettings settings;
    for (AppLocale locale : kLocales) {
        settings.setLocaleSync(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(localeName(locale) + " / " + app::toString(c.media) + " / " + c.what);
            // Error and expectation are both built with the locale of this round. A violation
            // taken from the record thus matches in each language, while a literal one stays the
            // same.
            EXPECT_EQ(message(true, c.error(locale), c.media, settings), c.expected(locale));
        }
    }
}

// The assembled texts word for word, label and sentence in one language.
TEST(LocalMediaFailureMessage, AssembledTextsReadAsWritten) {
    // Expected texts are written out here instead of being assembled from the record, so a mistake
    // shared by the record and format() would still be noticed.
    struct Case {
        AppLocale locale;
        MakeError error;
        Media media;
        const char* expected;
    };
    // In the second and third cases the device in the error differs from the failing media, and
    // the sentence must name the former: a camera failure asks for the Microphone, a microphone
    // failure for the camera.
    const Case cases[] = {
        {AppLocale::en, notConnected("classroom.trtc.actionEnableCamera"), Media::camera,
         "Failed to turn on the camera. Please try again"},
        {AppLocale::en, engineError(kMicrophonePermissionText), Media::camera,
         "Please allow the app to access your Microphone in the system settings and try again."},
        {AppLocale::zhHans, engineError(kCameraPermissionText), Media::microphone, "请在系统设置中允许应用访问摄像头后重试。"},
        {AppLocale::en, engineError(kDeniedByUserText), Media::camera,
         "Please allow the browser to access your Camera. If browser permission is disabled in your system, enable "
         "it in the system settings and try again."},
        {AppLocale::zhHans, engineError(kDeniedByUserText), Media::microphone,
         "请允许浏览器访问麦克风。若系统已禁用浏览器权限，请在系统设置中开启后重试。"},
    };
    LocaleSettings settings;
    for (const auto& c : cases) {
        // The language changes back and forth between cases, so label and sentence must both be
        // read anew at each call.
        settings.setLocaleSync(c.locale);
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(message(true, c.error(c.locale), c.media, settings), c.expected);
    }
}

TEST(LocalMediaFailureMessage, MediaTypesInOrderWithTheirTextForms) {
    const std::pair<Media, const char*> expected[] = {
        {Media::microphone, "ClassroomTrtcLocalMediaType.microphone"},
        {Media::camera, "ClassroomTrtcLocalMediaType.camera"},
        {Media::screenShare, "ClassroomTrtcLocalMediaType.screenShare"},
    };
    // Must be an ASSERT, since the loop indexes both lists with the same i.
    ASSERT_EQ(app::kClassroomTrtcLocalMediaTypes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(app::kClassroomTrtcLocalMediaTypes[i], expected[i].first);
        // The numeric value must equal the position, because fallbackKey() uses it as a row index.
        EXPECT_EQ(static_cast<std::size_t>(expected[i].first), i);
        EXPECT_EQ(app::toString(expected[i].first), expected[i].second);
    }
    const ClassroomTrtcCubitError error{"Screen sharing is not allowed for guardians"};
    // what() puts the type name in front and suits a log, while message() is the bare text. The
    // rule violation cases expect the bare form in the toast.
    EXPECT_STREQ(error.what(), "ClassroomTrtcCubitError: Screen sharing is not allowed for guardians");
    EXPECT_EQ(error.message(), "Screen sharing is not allowed for guardians");
}

}  // namespace
