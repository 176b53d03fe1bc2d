// Costs of the translations: reading a text through the tree, looking a text
// up by path, composing a parameterised text, and switching the locale of a
// window whose QML shows 1,000 bound texts.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"

namespace {

using app::AppLocale;

void BM_TreeLeafRead(benchmark::State& state) {
    const app::Translations& t = app::buildSync(AppLocale::en);
    for (auto _ : state) {
        QString s = t.classroom_ongoing.timer.timeoutTitle();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_TreeLeafRead);

void BM_LookupByPath(benchmark::State& state) {
    const app::Translations& t = app::buildSync(AppLocale::en);
    // A spread of paths: short and long, early and late in key order.
    const std::string_view paths[] = {
        "common.cancel",
        "classroom_ongoing.timer.timeoutTitle",
        "recording.timeline.networkSummary.fromStartUntilEnd",
        "trtc_web_error.invalidOperationSeiNotEnabled",
        "webview.missingRuntime.buttonGeneric",
        "settings.uploadLog.timeRanges.last7Days",
        "device.message.speakerStopped",
        "no.such.key",
    };
    std::size_t i = 0;
    for (auto _ : state) {
        i18n::Value v = t[paths[i++ & 7]];
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_LookupByPath);

void BM_LookupByPathAndReadText(benchmark::State& state) {
    const app::Translations& t = app::buildSync(AppLocale::zhHans);
    for (auto _ : state) {
        QString s = t["classroom.trtc.media.screenShareAudioUnavailable"].text();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LookupByPathAndReadText);

void BM_ParameterisedText(benchmark::State& state) {
    const app::Translations& t = app::buildSync(AppLocale::en);
    const QString start = QStringLiteral("10:00"), end = QStringLiteral("10:05"), duration = QStringLiteral("5 min");
    for (auto _ : state) {
        QString s = t.recording.timeline.appPresence.detailLeftApp({.duration = duration, .start = start, .end = end});
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ParameterisedText);

// First use of a locale in an engine: building its JavaScript tree and
// flat table (832 keys) for QML.
void BM_BuildQmlTextTree(benchmark::State& state) {
    QQmlEngine engine;
    for (auto _ : state) {
        i18n::QmlTextProvider provider(engine, app::catalogOf(AppLocale::en), QStringLiteral("en"));
        QJSValue tree = provider.tree();
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_BuildQmlTextTree)->Unit(benchmark::kMillisecond);

// A window with 1,000 Text items bound to the tree (five different keys);
// each iteration switches its locale and lets the bindings update.
void BM_LocaleSwitch1000BoundTexts(benchmark::State& state) {
    app::LocaleSettings settings;
    QQmlEngine engine;
    app::TranslationProvider::install(engine, settings);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Velmora.I18n
Item {
    id: root
    width: 800; height: 600
    property var keys: ["cancel", "confirm", "retry", "loading", "unknown"]
    Repeater {
        model: 1000
        Text { text: I18n.t.common[root.keys[index % 5]] }
    }
    property string probe: I18n.t.common.cancel
}
)",
                      QUrl(QStringLiteral("qrc:/bench/Switch.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    // Build both JavaScript trees before measuring.
    for (AppLocale l : {AppLocale::en, AppLocale::zhHans}) {
        settings.setLocaleSync(l);
        QCoreApplication::sendPostedEvents();
    }
    AppLocale next = AppLocale::en;
    for (auto _ : state) {
        settings.setLocaleSync(next);
        QCoreApplication::sendPostedEvents();
        next = next == AppLocale::en ? AppLocale::zhHans : AppLocale::en;
    }
    state.counters["probe_is_last_locale"] =
        root->property("probe").toString() == (next == AppLocale::en ? "取消" : "Cancel") ? 1 : 0;
}
BENCHMARK(BM_LocaleSwitch1000BoundTexts)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
