// QML texts follow the locale of their own window, live.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"

namespace {

using app::AppLocale;

// Locale changes reach QML through queued events, so the tests call this after setLocaleSync and
// before they read a property that should have changed.
void deliverPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Reads texts by both routes, as properties of I18n.t and by path through I18n.tr, each with and
// without parameters, so that a switch must refresh all four bindings. textChanges starts at -1
// because the first text raises it to 0; one language switch then makes it 1.
constexpr const char* kQml = R"(
import QtQuick
import Velmora.I18n
Text {
    text: I18n.t.common.cancel
    property string viaPath: I18n.tr("common.cancel")
    property string hours: I18n.t.recording.duration.hours({ hours: 2 })
    property string hoursViaPath: I18n.tr("recording.duration.hours", { hours: 3 })
    property string tag: I18n.languageTag
    // Counts re-evaluations after the first.
    property int textChanges: -1
    onTextChanged: textChanges += 1
}
)";

// One window: its locale settings, its engine and a Text bound to the tree.
struct Window {
    // The order of the members matters: they are destroyed from the last to the first, so the Text
    // goes before the engine that runs its bindings, and the settings outlive both.
    app::LocaleSettings settings;
    QQmlEngine engine;
    // Returned by install() and not deleted here.
    app::TranslationProvider* provider = nullptr;
    std::unique_ptr<QObject> text;

    // The steps depend on each other. An initial locale is set before install() so that the
    // provider starts in it, and the provider is installed before the component is created because
    // the bindings read I18n during creation.
    explicit Window(std::optional<AppLocale> initial = std::nullopt) {
        if (initial) settings.setLocaleSync(*initial);
        provider = app::TranslationProvider::install(engine, settings);
        QQmlComponent component(&engine);
        component.setData(kQml, QUrl(QStringLiteral("qrc:/i18n_test/Bound.qml")));
        text.reset(component.create());
        // ADD_FAILURE, since ASSERT macros cannot be used in a constructor. `text` then stays
        // null, so a test should check it before calling prop().
        if (!text) ADD_FAILURE() << component.errorString().toStdString();
    }
    // Needs a created Text. A misspelt property name does not fail here; it gives an invalid
    // variant and so an empty string.
    QString prop(const char* name) const { return text->property(name).toString(); }
};

TEST(QmlTranslations, BoundTextsSwitchLanguageWithTheirWindowOnly) {
    Window first;
    Window second;
    ASSERT_TRUE(first.text && second.text);
    // Kept to show later that the switch updated this item and did not replace it.
    QObject* const item = first.text.get();
    EXPECT_EQ(first.prop("text"), "取消");
    EXPECT_EQ(first.prop("viaPath"), "取消");
    EXPECT_EQ(first.prop("hours"), "2 小时");
    EXPECT_EQ(first.prop("hoursViaPath"), "3 小时");
    EXPECT_EQ(first.prop("tag"), "zh-Hans");

    first.settings.setLocaleSync(AppLocale::en);
    deliverPending();

    EXPECT_EQ(first.text.get(), item);  // the same item, re-evaluated in place
    EXPECT_EQ(first.prop("text"), "Cancel");
    EXPECT_EQ(first.prop("viaPath"), "Cancel");
    EXPECT_EQ(first.prop("hours"), "2 h");
    EXPECT_EQ(first.prop("hoursViaPath"), "3 h");
    EXPECT_EQ(first.prop("tag"), "en");
    EXPECT_EQ(first.provider->locale(), AppLocale::en);
    EXPECT_EQ(&first.provider->translations(), &app::buildSync(AppLocale::en));
    EXPECT_EQ(first.provider->qtLocale().language(), QLocale::English);

    EXPECT_EQ(second.prop("text"), "取消");
    EXPECT_EQ(second.prop("tag"), "zh-Hans");
    // Still 0: the second window's text did not change at all, which a comparison of the final
    // text alone would not reveal.
    EXPECT_EQ(second.text->property("textChanges").toInt(), 0);

    first.settings.setLocaleSync(AppLocale::zhHans);
    deliverPending();
    EXPECT_EQ(first.prop("text"), "取消");
    // Creation brought the count to 0, English to 1 and the return to Chinese to 2.
    EXPECT_EQ(first.text->property("textChanges").toInt(), 2);
}

TEST(QmlTranslations, SettingTheSameLocaleAgainDoesNotReEvaluateBindings) {
    Window w;
    int changed = 0;
    QObject::connect(w.provider, &i18n::QmlTextProvider::changed, [&] { ++changed; });
    w.settings.setLocaleSync(AppLocale::en);
    deliverPending();
    w.settings.setLocaleSync(AppLocale::en);
    deliverPending();
    // Two sets of English give one signal, one revision step and one new text, so the second set
    // stopped before it reached the bindings.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(w.provider->revision(), 1);
    EXPECT_EQ(w.text->property("textChanges").toInt(), 1);

    // A fresh window's first set of the base locale is announced, but the
    // tree it provides is the one it already shows: no re-evaluation.
    Window fresh;
    int freshChanged = 0;
    QObject::connect(fresh.provider, &i18n::QmlTextProvider::changed, [&] { ++freshChanged; });
    fresh.settings.setLocaleSync(AppLocale::zhHans);
    deliverPending();
    EXPECT_EQ(freshChanged, 0);
}

// English is set before the engine gets its provider, so its announcement is still pending when
// the Text is created. The first evaluation must already read English, and delivering the
// announcement afterwards must not evaluate it again.
TEST(QmlTranslations, AnEngineInstalledAfterTheLocaleWasSetStartsInThatLocale) {
    Window w(AppLocale::en);
    ASSERT_TRUE(w.text);
    EXPECT_EQ(w.prop("text"), "Cancel");
    deliverPending();  // the pending announcement changes nothing
    EXPECT_EQ(w.prop("text"), "Cancel");
    EXPECT_EQ(w.text->property("textChanges").toInt(), 0);
}

TEST(QmlTranslations, TemplatesCalledWithoutTheirParametersThrowNamingThem) {
    Window w;
    // Calling the function behind I18n.tr directly lets the test see a thrown error as the
    // returned QJSValue, where a failing binding would merely log a warning.
    QJSValue tr = w.provider->lookupFunction();
    struct Row {
        QJSValueList args;
        const char* mentions;
    };
    const Row rows[] = {
        {{QStringLiteral("recording.duration.hours")}, "named parameters required"},
        {{QStringLiteral("recording.duration.hours"), w.engine.newObject()}, "missing parameter 'hours'"},
    };
    for (const Row& row : rows) {
        const QJSValue result = tr.call(row.args);
        ASSERT_TRUE(result.isError()) << row.mentions;
        EXPECT_TRUE(result.toString().contains("recording.duration.hours")) << result.toString().toStdString();
        EXPECT_TRUE(result.toString().contains(row.mentions)) << result.toString().toStdString();
    }
    // A group is not a text, and `toString` is a name that JavaScript objects inherit. Both give
    // undefined instead of an error, so the lookup must not pick up inherited members.
    EXPECT_TRUE(tr.call({QStringLiteral("common")}).isUndefined());
    EXPECT_TRUE(tr.call({QStringLiteral("toString")}).isUndefined());
}

// Installing again with the same settings returns the existing provider. Other settings are
// refused with an exception, because one engine cannot follow two windows, and an engine without
// an install answers null.
TEST(QmlTranslations, InstallIsOncePerEngine) {
    Window w;
    EXPECT_EQ(app::TranslationProvider::install(w.engine, w.settings), w.provider);
    EXPECT_EQ(app::TranslationProvider::of(w.engine), w.provider);
    app::LocaleSettings otherSettings;
    EXPECT_THROW(app::TranslationProvider::install(w.engine, otherSettings), std::logic_error);

    QQmlEngine bare;
    EXPECT_EQ(app::TranslationProvider::of(bare), nullptr);
}

}  // namespace
