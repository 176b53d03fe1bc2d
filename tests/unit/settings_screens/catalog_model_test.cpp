// The catalog's QML model over a fake controller: the sections and items as
// QML reads them, its rebuilds, and the changes QML asks for.
#include <gtest/gtest.h>

#include <QJSEngine>
#include <QJSValue>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"
#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"
#include "testsupport/settings_screen_fixture.h"

namespace {

using app::SettingsCubitState;
using app::SettingsItemGadget;
using app::SettingsSectionGadget;

// The name is a string_view, which need not end in a null, so its length is passed along with its
// pointer.
QString nameOf(app::SettingsSection section) {
    const std::string_view name = section.name();
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QVariantMap option(const char* value, const char* label) {
    return {{QStringLiteral("value"), QString::fromUtf8(value)}, {QStringLiteral("label"), QString::fromUtf8(label)}};
}

class SettingsCatalogModelTest : public settingstest::SettingsScreenFixture {
protected:
    // The state is in the controller before the scope is made, so the model's first build already
    // reads it. It is chosen to differ per item: background on, echo cancellation off, and an
    // encoder strategy that comes from the forces and so shows as locked.
    SettingsCatalogModelTest() {
        SettingsCubitState state;
        state.localSettings.isVirtualBackgroundEnabled = true;
        state.localSettings.isAcousticEchoCancellationEnabled = false;
        state.settingsForces.encoderStrategy = app::TrtcEncoderStrategy::preferSoftware;
        controller.setState(state);
        async::Context::Scope inWindow(window.ctx);
        scope = makeScope();
    }

    app::SettingsCatalogModel& model() { return *scope->model(); }
    // Sections are read from the model anew at each call, so a test sees a rebuild only by calling
    // again; a gadget kept in a local stays as it was. A QVariant of another type would give a
    // default gadget here, failing on its empty fields.
    SettingsSectionGadget section(int i) { return model().sections().at(i).value<SettingsSectionGadget>(); }
    // Section 0 is training. The index is the item's place in the catalog: 0 is echo cancellation,
    // 3 the virtual background, 4 the encoder strategy. Reordering the catalog means changing
    // these numbers in the tests.
    SettingsItemGadget trainingItem(int i) { return section(0).items.at(i).value<SettingsItemGadget>(); }

    // Being a member of the derived class, the scope and its model are destroyed before the base
    // fixture's members.
    std::unique_ptr<settingstest::TestSettingsScope> scope;
};

TEST_F(SettingsCatalogModelTest, QmlReadsTheSectionsAndTheirItemsAsGadgets) {
    ASSERT_EQ(model().sections().size(), 3);
    EXPECT_EQ(section(0).section, "training");
    EXPECT_EQ(section(0).icon, "training");
    EXPECT_EQ(section(0).items.size(), 7);
    EXPECT_EQ(section(1).section, "device");
    EXPECT_EQ(section(1).title, "Device Settings");
    EXPECT_EQ(section(1).items.size(), 0);
    EXPECT_EQ(section(2).section, "uploadLog");
    EXPECT_EQ(section(2).icon, "uploadLog");
    EXPECT_EQ(section(2).title, "Upload Logs");

    SettingsItemGadget echo = trainingItem(0);
    EXPECT_EQ(echo.kind, "switch");
    EXPECT_EQ(echo.key, "isAcousticEchoCancellationEnabled");
    EXPECT_TRUE(echo.hasDescription);
    EXPECT_FALSE(echo.description.isEmpty());
    EXPECT_FALSE(echo.locked);
    EXPECT_EQ(echo.value, QVariant(false));
    EXPECT_TRUE(echo.options.isEmpty());

    SettingsItemGadget background = trainingItem(3);
    EXPECT_EQ(background.title, "Virtual Background");
    // An item without a description still gives QML an empty string, with the flag telling the two
    // cases apart.
    EXPECT_FALSE(background.hasDescription);
    EXPECT_EQ(background.description, "");
    EXPECT_EQ(background.value, QVariant(true));

    SettingsItemGadget encoder = trainingItem(4);
    EXPECT_EQ(encoder.kind, "radioGroup");
    EXPECT_EQ(encoder.key, "encoderStrategy");
    EXPECT_TRUE(encoder.locked);
    // The constructor sets this value only in the forces, not in the local settings, so a forced
    // value is the one shown.
    EXPECT_EQ(encoder.value, QVariant(QStringLiteral("preferSoftware")));
    EXPECT_EQ(encoder.options,
              (QVariantList{option("preferHardware", "Hardware"), option("preferSoftware", "Software")}));
    EXPECT_FALSE(trainingItem(5).locked);
    EXPECT_EQ(trainingItem(6).value, QVariant(QStringLiteral("clear")));
    EXPECT_TRUE(model().trainingHasLockedItem());

    // A default state forces nothing, so both the section's flag and the item's own lock must go.
    // This shows that locks are worked out from each state and not kept from the first build.
    controller.setState(SettingsCubitState{});
    EXPECT_FALSE(model().trainingHasLockedItem());
    EXPECT_FALSE(trainingItem(4).locked);
}

TEST_F(SettingsCatalogModelTest, TheShownSectionIsTheSelectedOne) {
    for (app::SettingsSection::Value value : app::SettingsSection::values()) {
        const app::SettingsSection selected(value);
        SCOPED_TRACE(std::string(selected.name()));
        // The state is put into the controller directly, so this covers how the model reads a
        // selection, not how it asks for one.
        controller.setState(controller.state().selectSection(selected));
        const QString name = nameOf(selected);
        EXPECT_EQ(model().selectedSection(), name);
        EXPECT_EQ(model().shownSection().section, name);
        // The enum's value doubles as the index into the sections: training 0, device 1, uploadLog
        // 2. The enum and the catalog must keep the same order for this to hold.
        EXPECT_EQ(model().shownSection(), section(static_cast<int>(value)));
    }
}

TEST_F(SettingsCatalogModelTest, RebuildsOnEveryNewStateAndEveryLanguageSwitch) {
    // The spy starts after the first build, so it counts only the rebuilds that follow.
    QSignalSpy changed(&model(), &app::SettingsCatalogModel::changed);
    // No settle() is needed here: a new state reaches the model within the call, unlike the
    // language switch below.
    controller.setState(controller.state().updateEchoCancellationEnabled(true));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(trainingItem(0).value, QVariant(true));

    locale.setLocaleSync(app::AppLocale::zhHans);
    EXPECT_EQ(section(0).title, "Training Settings") << "the switch is told on a later turn";
    settle();
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(section(0).title, "训练设置");
    EXPECT_EQ(trainingItem(6).options.front().toMap().value("label"), "清晰度优先");
    // The shown section must be rebuilt together with the list, or it would keep its English
    // title.
    EXPECT_EQ(model().shownSection().title, "训练设置");

    // Gone, the model hears nothing more.
    scope.reset();
    // No expectation follows these calls. A subscription that outlived the model would be called
    // on a destroyed object here, and settle() is needed because a language switch arrives only on
    // a later turn.
    locale.setLocaleSync(app::AppLocale::en);
    controller.setState(SettingsCubitState{});
    settle();
}

TEST_F(SettingsCatalogModelTest, SelectingASectionDispatchesItsSelectionEvenWhenSelected) {
    // The rows run in order on one state. The second repeats the first to show that a selection
    // already made is dispatched again; the third moves to uploadLog, so that the fall back to
    // training in the fourth, whose capitals match no section, is a real change.
    const struct {
        const char* name;
        app::SettingsSection selected;
    } cases[] = {
        {"device", app::SettingsSection::device},
        {"device", app::SettingsSection::device},
        {"uploadLog", app::SettingsSection::uploadLog},
        {"UPLOADLOG", app::SettingsSection::training},
        {"", app::SettingsSection::training},
    };
    int dispatches = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().selectSection(QString::fromLatin1(c.name));
        // The count rises by exactly one per call, whether or not the selection changes; the
        // constructor's setState is not counted.
        EXPECT_EQ(controller.dispatches, ++dispatches);
        EXPECT_EQ(controller.state().selectedSection, c.selected);
        EXPECT_EQ(model().shownSection().section, nameOf(c.selected));
    }
}

// Called from QML, as the layouts do: only an unlocked item that the key
// names, with a value of its kind, changes.
TEST_F(SettingsCatalogModelTest, QmlChangesOnlyAnUnlockedItemWithAValueOfItsKind) {
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("model"), engine.newQObject(&model()));
    const SettingsCubitState initial = controller.state();
    // The refused rows cover separate reasons: a string, a number or null for a switch (nothing is
    // coerced to bool), an encoder's value or a bool for the decoder, the encoder strategy that
    // the constructor forced, and keys that name no item.
    const struct {
        const char* call;
        std::function<void(app::SettingsValues&)> stored;  // null: no dispatch
    } cases[] = {
        {"model.changeItem('isAcousticEchoCancellationEnabled', true)",
         [](app::SettingsValues& v) { v.isAcousticEchoCancellationEnabled = true; }},
        {"model.changeItem('isVirtualBackgroundEnabled', false)",
         [](app::SettingsValues& v) { v.isVirtualBackgroundEnabled = false; }},
        {"model.changeItem('decoderStrategy', 'forceSoftware')",
         [](app::SettingsValues& v) { v.decoderStrategy = app::TrtcDecoderStrategy::forceSoftware; }},
        {"model.changeItem('networkQosPreference', 'smooth')",
         [](app::SettingsValues& v) { v.networkQosPreference = app::TrtcNetworkQosPreference::smooth; }},
        {"model.changeItem('isAcousticEchoCancellationEnabled', 'true')", nullptr},
        {"model.changeItem('isAcousticEchoCancellationEnabled', 1)", nullptr},
        {"model.changeItem('isAcousticEchoCancellationEnabled', null)", nullptr},
        {"model.changeItem('decoderStrategy', 'preferSoftware')", nullptr},
        {"model.changeItem('decoderStrategy', true)", nullptr},
        {"model.changeItem('encoderStrategy', 'preferHardware')", nullptr},
        {"model.changeItem('selectedSection', 'device')", nullptr},
        {"model.changeItem('', true)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Each row starts from the same state, so a change accepted in one row cannot hide or
        // cause one in the next.
        controller.setState(initial);
        const int before = controller.dispatches;
        const QJSValue result = engine.evaluate(QString::fromLatin1(c.call));
        // A refused change must return quietly; an exception thrown to QML would show up here as
        // an error value.
        ASSERT_FALSE(result.isError()) << result.toString().toStdString();
        if (!c.stored) {
            EXPECT_EQ(controller.dispatches, before);
            continue;
        }
        EXPECT_EQ(controller.dispatches, before + 1);
        // The expected settings are the initial ones with one field changed, so comparing them
        // whole also catches a change to any other field.
        app::SettingsValues expected = initial.localSettings;
        c.stored(expected);
        EXPECT_EQ(controller.state().localSettings, expected);
    }
}

}  // namespace
