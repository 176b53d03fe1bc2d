// The text trees and the flat lookup: exact texts, parameterised texts,
// lookups that find nothing, fallback to the base catalog, and reads that
// allocate nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"

// Counts heap allocations (malloc family, which both operator new and Qt's
// containers use) made on the current thread while a test enables it.
namespace {
// Thread-local, so that work on other threads does not disturb the count. Both variables have
// constant initial values, so malloc can read them at any time without triggering an initialiser.
thread_local bool gCounting = false;
// Reset by the test before each counted stretch; it grows only while gCounting is true.
thread_local long gAllocations = 0;
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_COUNT_WITH_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested #if because a preprocessor that lacks __has_feature
// could not parse the call on the same line as the check for it.
#define VELMORA_COUNT_WITH_SANITIZER_HOOKS 1
#endif
#endif

#if defined(VELMORA_COUNT_WITH_SANITIZER_HOOKS)
// The sanitizer owns malloc: it reports every allocation to a hook instead.
#include <sanitizer/allocator_interface.h>
namespace {
// Runs in the middle of an allocation, so it must not allocate anything itself and does no more
// than raise the counter.
void onMalloc(const volatile void*, std::size_t) {
    if (gCounting) ++gAllocations;
}
// Frees are not counted, but the hooks are installed as a pair, so there has to be one.
void onFree(const volatile void*) {}
// Initialising this constant installs the hooks before main starts the tests.
const int gHooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace
#else
extern "C" {
// The allocator of glibc under its internal names. The replacements below must forward to these,
// because calling malloc from within malloc would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
// A definition in the test program takes the place of the library's malloc for the whole process,
// including calls from Qt and operator new. Memory still comes from glibc, so its own free() can
// release it.
void* malloc(std::size_t n) {
    if (gCounting) ++gAllocations;
    return __libc_malloc(n);
}
// Replaced separately, since zeroed allocations do not pass through the malloc above and would go
// uncounted.
void* calloc(std::size_t n, std::size_t size) {
    if (gCounting) ++gAllocations;
    return __libc_calloc(n, size);
}
// Counts every call, even one that grows a block in place, so the total is of requests and not of
// new blocks.
void* realloc(void* p, std::size_t n) {
    if (gCounting) ++gAllocations;
    return __libc_realloc(p, n);
}
}
#endif

namespace {

using app::AppLocale;

// Short names for the two shared trees. They return references to what buildSync keeps, so
// repeated calls lead to the same objects.
const app::Translations& zh() { return app::buildSync(AppLocale::zhHans); }
const app::Translations& en() { return app::buildSync(AppLocale::en); }

// One path with its expected text in each locale, held as UTF-8 and converted for the comparison.
struct TextRow {
    const char* path;
    const char* zh;
    const char* en;
};

// Texts where a character is easily lost: spaces, full-width and typographic
// punctuation, quotes, ellipses, line breaks, literal braces, repeated words.
const TextRow kTexts[] = {
    {"common.cancel", "取消", "Cancel"},
    {"common.ok", "确定", "OK"},
    {"common.gotIt", "知道了", "OK"},
    {"common.close", "关闭", "Close"},
    {"common.disable", "关闭", "Disable"},
    {"home.tos.and", "和", " and "},
    {"home.tos.thankYou", "感谢你选择\"维莫拉\"！\n", "Thank you for choosing “Velmora”!\n"},
    {"home.tos.userAgreementLink", "《用户协议》", "User Agreement"},
    {"appLinkTest.autoRedirectHint", "如果没有自动跳转，请点击下方按钮。",
     "If it doesn’t redirect automatically, click the button below."},
    {"webview.loading.loadingPage", "正在加载页面…", "Loading page…"},
    {"webview.loadError.networkDescription", "网络连接异常或服务暂时不可用，\n请检查网络连接后重试。",
     "The network connection is abnormal or the service is temporarily unavailable.\nPlease check your network "
     "connection and try again."},
    {"webview.missingRuntime.descriptionAndroidWebView",
     "当前设备未安装或已停用「Android System WebView」组件，无法显示网页内容。\n请点击下方按钮前往应用商店安装或更新，"
     "也可以联系设备厂商客服协助安装该组件，然后重启本应用即可恢复使用。",
     "The \"Android System WebView\" component is not installed or has been disabled on this device, so web content "
     "cannot be displayed.\nClick the button below to go to the app store to install or update it. You can also "
     "contact your device manufacturer's customer service for help, then restart this app to restore "
     "functionality."},
    {"classroom_prepare.im.listSeparator", "、", ", "},
    {"classroom_prepare.dialog.reenterDescription",
     "检测到当前账号已在其它设备上进入知行坞，要继续进入知行坞吗？\n\n注意！继续进入知行坞会把其它设备上的账号踢出房间！",
     "Your account is already in the Focus Practice Pod on another device. Do you want to join on this device "
     "instead?\n\nIf you continue, your session on the other device will be disconnected."},
    {"classroom_ongoing.screenShare.waitingTeacher", "陪练尚未投屏，正在等待中....",
     "The coach has not started screen sharing yet. Waiting…"},
    {"classroom_ongoing.status.reconnectingTitle", "正在重连", "Reconnecting..."},
    {"classroom_ongoing.toolbar.closeMicrophone", "关闭话筒", "Mute"},
    {"classroom.layout.appTitle", "知行学坞", "Focus Practice Pod"},
    {"classroom.inspect.microphoneOn", "巡检中·语音已开启", "Inspecting·Voice on"},
    {"settings.training.decoderStrategy.tip", "如您训练中出现花屏、黑屏等问题，请切换为“软件解码”",
     "If you experience visual glitches or a black screen during training, switch the decoding mode to Software."},
    {"settings.training.decoderStrategy.tipWindow", "如您训练中出现花屏、黑屏等问题，请切换为\"软件解码\"",
     "If you experience visual glitches or a black screen during training, switch the decoding mode to Software."},
    {"settings.device.speakerDescriptionTablet", "点击“检测扬声器”，听到测试音且输出等级跳动，即表示扬声器已准备就绪",
     "Click “Test Speaker”. If you hear the test tone and see the output level meter respond, your speakers are "
     "ready."},
    {"settings.language.zhHans", "简体中文", "简体中文"},
    {"settings.uploadLog.hint", "请描述您遇到的问题(选填)", "Describe the issue (optional)"},
    {"recording.ready.auditor", "巡检", "Inspector"},
    {"userType.auditor", "巡查", "Inspector"},
    {"trtc.networkQuality.poor", "一般", "Fair"},
    {"trtc_web_error.invalidOperationSeiNotEnabled", "需要在 TRTC.create({ enableSEI: true }) 打开 SEI 功能",
     "Enable the SEI feature with TRTC.create({ enableSEI: true })"},
};

// Uses the same path in both trees, so a text that is missing or altered in just one language
// fails with its path in the trace.
TEST(TextTree, FlatLookupGivesTheExactTextInBothLocales) {
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(row.path);
        const i18n::Value z = zh()[row.path];
        const i18n::Value e = en()[row.path];
        // Checked first, so a path that finds nothing or finds a template is reported as such and
        // not as a text that differs.
        ASSERT_TRUE(z.isText());
        ASSERT_TRUE(e.isText());
        EXPECT_EQ(z.text(), QString::fromUtf8(row.zh));
        EXPECT_EQ(e.text(), QString::fromUtf8(row.en));
    }
}

// Compares two ways to one text: the generated method and the lookup by path. The path keeps the
// name from the translation file while the method may be renamed, as in "common.delete" and
// delete_().
TEST(TextTree, TreeFieldsReadTheSameTextsAsTheFlatTable) {
    struct Row {
        const char* path;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        QString (*read)(const app::Translations&);
    };
    const Row rows[] = {
        {"common.cancel", [](const app::Translations& t) { return t.common.cancel(); }},
        {"common.delete", [](const app::Translations& t) { return t.common.delete_(); }},
        {"home.tos.and", [](const app::Translations& t) { return t.home.tos.and_(); }},
        {"classroom_ongoing.timer.timeoutTitle",
         [](const app::Translations& t) { return t.classroom_ongoing.timer.timeoutTitle(); }},
        {"recording.configChanges.value.decoder.forceSoftware",
         [](const app::Translations& t) { return t.recording.configChanges.value.decoder.forceSoftware(); }},
        {"trtc_native_warning.cameraIsOccupied",
         [](const app::Translations& t) { return t.trtc_native_warning.cameraIsOccupied(); }},
        {"webview.missingRuntime.buttonGeneric",
         [](const app::Translations& t) { return t.webview.missingRuntime.buttonGeneric(); }},
    };
    for (const Row& row : rows) {
        // Pointers, because a braced list cannot hold references.
        for (const app::Translations* tree : {&zh(), &en()}) {
            SCOPED_TRACE(std::string(row.path) + " " + std::string(tree->meta().locale));
            EXPECT_EQ(row.read(*tree), (*tree)[row.path].text());
            // Without this the comparison above would also pass if both ways gave an empty text.
            EXPECT_FALSE(row.read(*tree).isEmpty());
        }
    }
    // Fixed texts for the two renamed methods, so the test does not rest solely on the two routes
    // agreeing with each other.
    EXPECT_EQ(en().common.delete_(), "Delete");
    EXPECT_EQ(zh().home.tos.and_(), "和");
}

// A parameterised text with its arguments by name and the result expected in each locale.
struct TemplateRow {
    const char* path;
    std::vector<i18n::NamedArg> args;
    const char* zh;
    const char* en;
};

// The same arguments go into both languages, although their texts may use them in a different
// order. For "classroom_ongoing.timer.started" the row gives remainingMinutes first, the Chinese
// text shows elapsedMinutes first, and both come out right because arguments are matched by name
// and not by position.
TEST(TextTree, ParameterisedTextsThroughTheFlatTable) {
    const TemplateRow rows[] = {
        {"recording.duration.hours", {{"hours", 2}}, "2 小时", "2 h"},
        {"recording.duration.seconds", {{"seconds", 42}}, "42 秒", "42s"},
        {"recording.duration.hoursMinutes", {{"hours", 1}, {"minutes", 5}}, "1 小时 5 分", "1 h 5 min"},
        {"classroom.permissionTip.mobile.allowOnPhone",
         {{"device", "Camera"}},
         "请在手机的\"设置-隐私与安全性-Camera\"中允许知行学坞访问您的Camera",
         "Please allow Focus Practice Pod to access your Camera in \"Settings > Privacy & Security > Camera\" on "
         "your phone"},
        {"classroom_ongoing.timer.started",
         {{"remainingMinutes", 25}, {"elapsedMinutes", 20}},
         "训练已开始 20 分钟，本次剩余训练时长 25 分钟",
         "Training has been in progress for 20 minutes, with 25 minutes remaining this session"},
        {"recording.timeline.networkSummary.fromStartUntilEnd",
         {{"state", "X"}, {"start", "10:00"}},
         "10:00 起X，到录像结束都没恢复",
         "X from 10:00; never recovered before the recording ended"},
        {"recording.timeline.userTrackLabel", {{"userType", "U"}, {"userName", "N"}}, "U(N)", "U (N)"},
        {"recording.timeline.segmentSummary",
         {{"quality", "Q"}, {"start", "S"}, {"end", "E"}, {"duration", "D"}},
         "Q S → E（D）",
         "Q S → E (D)"},
        {"recording.timeline.timeRange", {{"start", "S"}, {"end", "E"}}, "S -> E", "S -> E"},
        {"recording.controls.playbackRateValue", {{"rate", "1.5"}}, "1.5x", "1.5x"},
        {"device.percent", {{"percent", 80}}, "80%", "80%"},
        {"device.optionFallbackLabel", {{"device", "Camera"}, {"index", 2}}, "Camera 2", "Camera 2"},
        {"settings.uploadLog.counter", {{"current", 12}, {"total", 200}}, "12/200", "12/200"},
        {"classroom_prepare.im.waitingForTypes",
         {{"userTypes", "A"}},
         "训练引擎已就绪，正在等待A...",
         "The training engine is ready and waiting for the A…"},
        {"trtc.permissionDenied", {{"permission", "摄像头"}}, "未获得摄像头权限", "Missing 摄像头 permission"},
    };
    for (const TemplateRow& row : rows) {
        SCOPED_TRACE(row.path);
        const i18n::Value z = zh()[row.path];
        const i18n::Value e = en()[row.path];
        // A template reports itself as a function; it has to be called with its arguments to give
        // a text.
        ASSERT_TRUE(z.isFunction());
        ASSERT_TRUE(e.isFunction());
        EXPECT_EQ(z(row.args), QString::fromUtf8(row.zh));
        EXPECT_EQ(e(row.args), QString::fromUtf8(row.en));
    }
}

TEST(TextTree, ParameterisedTextsThroughTheTree) {
    // A parameter takes a string as well as a number: "2" here and 2 in the next line are inserted
    // alike.
    EXPECT_EQ(en().recording.duration.hours({.hours = "2"}), "2 h");
    EXPECT_EQ(zh().recording.duration.hours({.hours = 2}), "2 小时");
    // An argument may itself be a text from the tree. It should come from the same locale as the
    // template, or the sentence would mix languages.
    EXPECT_EQ(en().trtc.permissionDenied({.permission = en().trtc.permission.camera()}), "Missing camera permission");
    EXPECT_EQ(zh().classroom.trtc.notConnected({.action = zh().classroom.trtc.actionEnableCamera()}),
              "尚未加入课堂，无法开启摄像头");
    EXPECT_EQ(en().classroom.trtc.notConnected({.action = en().classroom.trtc.actionEnableCamera()}),
              "Not connected to the Focus Practice Pod, cannot turn on the camera");
    // Fields follow the order in which the parameters first appear in the
    // base (Chinese) text.
    EXPECT_EQ(en().recording.timeline.networkSummary.fromStartUntilEnd({.start = "10:00", .state = "degraded"}),
              "degraded from 10:00; never recovered before the recording ended");
    // C++ requires designated initialisers in the order in which the fields are declared, so
    // elapsedMinutes has to come first, unlike in the flat call above. Exchanging the two
    // placeholders in the Chinese text would stop this call from compiling.
    EXPECT_EQ(zh().classroom_ongoing.timer.started({.elapsedMinutes = 20, .remainingMinutes = QString("25")}),
              "训练已开始 20 分钟，本次剩余训练时长 25 分钟");
}

// Near misses of real keys: a group, wrong case, an empty path, a path that runs on past a text,
// one cut short, and stray dots. The lookup takes a complete, exact key and neither trims nor
// completes it.
TEST(TextTree, PathsThatAreNoKeysGiveNothingInBothLocales) {
    for (const char* path : {"common", "Common.cancel", "common.Cancel", "", "common.cancel.more", "common.cance",
                             "classroom.permission", ".common.cancel", "common..cancel"}) {
        for (const app::Translations* tree : {&zh(), &en()}) {
            const i18n::Value v = (*tree)[path];
            EXPECT_TRUE(v.isNull()) << "'" << path << "' in " << tree->meta().locale;
            EXPECT_EQ(v.kind(), i18n::Value::Kind::none);
            // Reading a value that found nothing gives a null string without an error; calling
            // such a value does throw, as the next test shows.
            EXPECT_TRUE(v.text().isNull());
        }
    }
}

// The flat table can check arguments only when it is called, so mistakes that the tree turns into
// compile errors appear here as FormatError. Too many arguments fail as well as too few, and a
// constant text refuses to be called even with an empty list.
TEST(TextTree, BadCallsOfTheFlatTableFailNamingTheKeyAndParameter) {
    struct Row {
        const char* path;
        std::vector<i18n::NamedArg> args;
        const char* mentions;
    };
    const Row rows[] = {
        {"recording.duration.hours", {}, "missing parameter 'hours'"},
        {"recording.duration.hoursMinutes", {{"hours", 1}}, "missing parameter 'minutes'"},
        {"recording.duration.hours", {{"hours", 1}, {"hour", 1}}, "no parameter 'hour'"},
        {"recording.duration.hours", {{"hours", 1}, {"hours", 2}}, "given twice"},
        {"common.cancel", {}, "constant text"},
        {"no.such.key", {}, "no text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        try {
            en()[row.path](row.args);
            // Reached only when the call did not throw. It records a failure and throws nothing,
            // so the handler below does not hide it.
            ADD_FAILURE() << "no error";
        } catch (const i18n::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(row.mentions), std::string::npos) << e.what();
            // For a path that matched nothing, the message is only required to say "no text"; the
            // other messages must also name the key.
            if (std::string(row.path) != "no.such.key") {
                EXPECT_NE(std::string(e.what()).find(row.path), std::string::npos) << e.what();
            }
        }
    }
}

TEST(TextTree, DynamicParametersFromAVariantMap) {
    // The value is fetched once and called twice, so a looked-up template can be kept and used
    // again with other arguments.
    const i18n::Value f = en()["recording.timeline.appPresence.detailLeftApp"];
    EXPECT_EQ(f(QVariantMap{{"duration", "5 min"}, {"start", "10:00"}, {"end", "10:05"}}),
              "Away from app for 5 min · 10:00 → 10:05");
    // Leaves out `start` and `end`; a map is held to the same completeness as a list of named
    // arguments.
    EXPECT_THROW(f(QVariantMap{{"duration", "5 min"}}), i18n::FormatError);
}

// A catalog that lacks a path answers from its fallback; its own keys win.
TEST(TextTree, LookupFallsBackToTheBaseCatalogForAMissingPath) {
    using namespace std::literals;
    // Paths and entries belong together by index: "a.only" is entry 0 and "a.both" is entry 1.
    // Adding a path without an entry at the same place would shift the texts. The arrays are
    // static, so they outlast the catalogs that refer to them.
    static constexpr std::string_view basePaths[] = {"a.only"sv, "a.both"sv};
    static constexpr i18n::Entry baseEntries[] = {{u"基础"sv}, {u"两者"sv}};
    static constexpr std::string_view otherPaths[] = {"a.both"sv};
    static constexpr i18n::Entry otherEntries[] = {{u"both"sv}};
    // The last argument is the fallback. The base has none, which ends the search there; the
    // second catalog holds the address of the first, so the base has to be declared earlier and
    // live longer.
    const i18n::Catalog base{"base", basePaths, baseEntries, {}, {}, {}, nullptr};
    const i18n::Catalog other{"other", otherPaths, otherEntries, {}, {}, {}, &base};

    EXPECT_EQ(other["a.both"].text(), "both");
    // The value tells which catalog answered, so the test can tell an own entry from a fallback
    // without relying on the texts.
    EXPECT_EQ(other["a.both"].catalog(), &other);
    EXPECT_EQ(other["a.only"].text(), "基础");
    EXPECT_EQ(other["a.only"].catalog(), &base);
    // Missing in both catalogs: the search passes through the fallback and still ends with a null
    // value.
    EXPECT_TRUE(other["a.none"].isNull());
    EXPECT_TRUE(base["a.none"].isNull());
}

// Counts allocations while reading texts by method and by path. Texts are expected to point at
// data that already exists, so repeated reads in bindings cost no heap memory.
TEST(TextTree, ReadingTextsAllocatesNothingAndGivesTheSameDataEveryTime) {
    // Fetched before counting starts, so that the measured stretch holds the reads themselves.
    const app::Translations& t = en();
    gAllocations = 0;
    gCounting = true;
    const QString a = t.classroom_ongoing.timer.timeoutTitle();
    const QString b = t.classroom_ongoing.timer.timeoutTitle();
    // The Chinese tree is fetched inside the counted stretch, so handing out a tree must not
    // allocate either.
    const QString c = zh().common.cancel();
    // Looking up a template is free too, as long as it is not called to compose a text.
    const i18n::Value v = t["recording.timeline.networkSummary.unknownStartOngoing"];
    const QString d = t["webview.loading.loadingPage"].text();
    // Switched off before the checks, because the test macros may allocate on their own.
    gCounting = false;
    EXPECT_EQ(gAllocations, 0);
    // Equal addresses show that both strings refer to the same characters, which equal contents
    // alone would not prove.
    EXPECT_EQ(a.constData(), b.constData());
    EXPECT_EQ(a, "Session Timed Out");
    EXPECT_EQ(c, "取消");
    EXPECT_TRUE(v.isFunction());
    EXPECT_EQ(d, "Loading page…");

    // The counter does see the one allocation of a composed text.
    gAllocations = 0;
    gCounting = true;
    // QStringLiteral keeps the argument in static data, so the composed result is the one thing
    // left to allocate. Seeing exactly 1 also shows that the counter works and that the 0 above
    // means something.
    const QString composed = t.recording.duration.hours({.hours = QStringLiteral("2")});
    gCounting = false;
    EXPECT_EQ(gAllocations, 1);
    EXPECT_EQ(composed, "2 h");
}

}  // namespace
