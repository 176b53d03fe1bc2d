// The phone layout's sections and what its device rows and pages show as
// selected.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/settings/phone/settings_phone_sections.h"
#include "testsupport/settings_screen_fixture.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomDeviceType;
using app::DeviceEntryState;
using app::SettingsSectionConfig;

// The sections are built by plain functions, so these tests need neither a scope nor a view. The
// fixture supplies a locale, a fake settings controller and callbacks that note which pages were
// asked for. A test sets the language or the forces first and then calls build(), which reads them
// at that moment. Shape reduces the result to names, titles and row keys for comparing whole
// layouts, while row() reaches a single navigation row to check its texts, its lock and its tap.
struct Shape {
    std::string section;
    QString title;
    std::vector<QString> keys;
};

// Keeps the order of sections and rows, so a comparison also catches rows that have moved. Texts,
// locks and callbacks of the rows are left out.
std::vector<Shape> shapeOf(const std::vector<SettingsSectionConfig>& sections) {
    std::vector<Shape> out;
    for (const SettingsSectionConfig& section : sections) {
        Shape shape{std::string(section.section.name()), section.title, {}};
        for (const auto& item : section.items) shape.keys.push_back(item->key);
        out.push_back(std::move(shape));
    }
    return out;
}

class SettingsPhoneSectionsTest : public ::testing::Test {
protected:
    // Fixes the language, so the English titles expected below do not depend on the machine's
    // locale.
    SettingsPhoneSectionsTest() { locale.setLocaleSync(app::AppLocale::en); }

    // The page callbacks capture the fixture, so the sections must not be tapped after it is gone.
    // Sections already built are not updated; call this again after changing the state or the
    // language.
    std::vector<SettingsSectionConfig> build(bool showDeviceSettings) {
        app::SettingsPhoneSectionActions actions;
        actions.openDevicePage = [this](ClassroomDeviceType type) { opened.push_back(type); };
        actions.openUploadLogPage = [this] { ++uploadPagesOpened; };
        // Puts the type into the label, so a row that asked for the wrong device's label is
        // noticed.
        actions.selectedDeviceLabel = [](ClassroomDeviceType type) {
            // fromLatin1 gets a bare pointer and reads up to the terminating zero, so the type's
            // name has to be zero-terminated.
            return QStringLiteral("label of ") + QString::fromLatin1(app::classroomDeviceTypeName(type).data());
        };
        return app::buildSettingsSectionsForPhone(controller, locale, actions, showDeviceSettings);
    }
    static const app::SettingsNavigationItemConfig& row(const SettingsSectionConfig& section, size_t i) {
        // Both steps throw instead of returning something unusable: at() for a row that does not
        // exist, the reference cast for a row that is not a navigation row. The reference points
        // into the section, which must be kept alive by the caller.
        return dynamic_cast<const app::SettingsNavigationItemConfig&>(*section.items.at(i));
    }

    app::LocaleSettings locale;
    settingstest::FakeSettingsController controller;
    // Kept in the order of the taps, so it can be compared with the order of the rows.
    std::vector<ClassroomDeviceType> opened;
    int uploadPagesOpened = 0;
};

TEST_F(SettingsPhoneSectionsTest, TheDeviceCardComesBetweenTrainingAndOtherOnlyWithTheDeviceSettings) {
    const std::vector<QString> training{"isAcousticEchoCancellationEnabled", "isAcousticNoiseSuppressionEnabled",
                                        "isAcousticGainControlEnabled", "isVirtualBackgroundEnabled",
                                        "networkQosPreference"};
    // "uploadLog" appears twice with different roles: it is the section's name, whose title reads
    // Other Settings, and also the key of the last row in it.
    const std::vector<QString> other{"encoderStrategy", "decoderStrategy", "uploadLog"};
    const std::vector<QString> device{"phone_device_speaker", "phone_device_microphone", "phone_device_camera"};
    struct Case {
        bool showDeviceSettings;
        std::vector<Shape> expected;
    };
    const std::vector<Case> cases{
        {false, {{"training", "Training Settings", training}, {"uploadLog", "Other Settings", other}}},
        {true,
         {{"training", "Training Settings", training},
          {"device", "Device Settings", device},
          {"uploadLog", "Other Settings", other}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showDeviceSettings);
        const std::vector<Shape> got = shapeOf(build(c.showDeviceSettings));
        // Stops here on a different number of sections, since the loop uses one index for both
        // lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].section, c.expected[i].section);
            EXPECT_EQ(got[i].title, c.expected[i].title);
            EXPECT_EQ(got[i].keys, c.expected[i].keys);
        }
    }

    // The same locale object is switched and the sections are built again, so the titles must be
    // looked up on every build.
    locale.setLocaleSync(app::AppLocale::zhHans);
    const std::vector<Shape> zh = shapeOf(build(true));
    ASSERT_EQ(zh.size(), 3u);
    EXPECT_EQ(zh[0].title, "训练设置");
    EXPECT_EQ(zh[1].title, "设备设置");
    EXPECT_EQ(zh[2].title, "其他设置");
}

TEST_F(SettingsPhoneSectionsTest, DeviceRowsShowTheirLabelLockWhenForcedAndOpenTheirPage) {
    app::SettingsCubitState forced;
    forced.settingsForces.microphoneDeviceId = "mic-2";
    controller.setState(forced);
    // Held in a local, because the references taken from it below would dangle if they came from a
    // temporary.
    const std::vector<SettingsSectionConfig> sections = build(true);
    // With the device settings shown the order is training, device, other, so the card is at index
    // 1 and the upload row is the third row at index 2.
    const SettingsSectionConfig& device = sections.at(1);
    const std::vector<ClassroomDeviceType> order{ClassroomDeviceType::speaker, ClassroomDeviceType::microphone,
                                                 ClassroomDeviceType::camera};
    const std::vector<QString> titles{"Speaker", "Microphone", "Camera"};
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(titles[i].toStdString());
        const app::SettingsNavigationItemConfig& r = row(device, i);
        EXPECT_EQ(r.title, titles[i]);
        EXPECT_FALSE(r.description.has_value());
        EXPECT_EQ(r.trailingText, QStringLiteral("label of ") +
                                      QString::fromLatin1(app::classroomDeviceTypeName(order[i]).data()));
        // One forced id locks its own row and leaves the speaker and the camera free.
        EXPECT_EQ(r.locked, order[i] == ClassroomDeviceType::microphone);
        // Called directly, past the view, so the locked microphone row is opened as well and the
        // list ends up with three types.
        r.onTap();
    }
    EXPECT_EQ(opened, order) << "the row's own tap opens its page; a locked row is not tapped by the view";

    const app::SettingsNavigationItemConfig& upload = row(sections.at(2), 2);
    EXPECT_EQ(upload.title, "Upload Logs");
    EXPECT_FALSE(upload.locked);
    EXPECT_FALSE(upload.trailingText.has_value());
    upload.onTap();
    EXPECT_EQ(uploadPagesOpened, 1);
}

TEST_F(SettingsPhoneSectionsTest, TheDeviceTypesNamesInBothLanguages) {
    struct Case {
        ClassroomDeviceType type;
        QString en, zh;
    };
    const std::vector<Case> cases{{ClassroomDeviceType::speaker, "Speaker", "扬声器"},
                                  {ClassroomDeviceType::microphone, "Microphone", "麦克风"},
                                  {ClassroomDeviceType::camera, "Camera", "摄像头"}};
    for (const Case& c : cases) {
        // The language is set right before each lookup, as the name comes from the strings
        // locale.t() gives at that moment.
        locale.setLocaleSync(app::AppLocale::en);
        EXPECT_EQ(app::settingsDeviceTypeDisplayName(c.type, locale.t()), c.en);
        locale.setLocaleSync(app::AppLocale::zhHans);
        EXPECT_EQ(app::settingsDeviceTypeDisplayName(c.type, locale.t()), c.zh);
    }
}

TEST_F(SettingsPhoneSectionsTest, TheSelectedOptionIsTheSavedOneWhileListedElseTheFirst) {
    DeviceEntryState entry;
    entry.options = {{"cam-1", "Front Camera"}, {"cam-2", "Document Camera"}};
    struct Case {
        const char* name;
        std::vector<app::DeviceOption> options;
        std::optional<std::string> id;
        std::optional<std::string> selected;
        QString label;
    };
    // "cam-gone" is not among the options, so the first one, "cam-1", is selected, just as with
    // nothing saved. With no options even a saved "cam-2" selects nothing, and the label is the
    // general text, never the bare id.
    const std::vector<Case> cases{
        {"saved and listed", entry.options, "cam-2", "cam-2", "Document Camera"},
        {"saved, no longer listed", entry.options, "cam-gone", "cam-1", "Front Camera"},
        {"none saved", entry.options, std::nullopt, "cam-1", "Front Camera"},
        {"no options", {}, "cam-2", std::nullopt, "Default Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceEntryState e;
        e.options = c.options;
        const std::optional<app::DeviceOption> got = app::settingsPhoneSelectedOption(e, c.id);
        // Turned into an optional id, so a missing selection and a wrong one fail in the same
        // comparison. The explicit type is needed, as a string and nullopt share no common type.
        EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, c.selected);
        EXPECT_EQ(app::settingsPhoneSelectedDeviceLabel(e, c.id, locale.t()), c.label);
    }
    locale.setLocaleSync(app::AppLocale::zhHans);
    // An entry with no options and no saved id still gets a label, and that label is translated
    // too.
    EXPECT_EQ(app::settingsPhoneSelectedDeviceLabel(DeviceEntryState{}, std::nullopt, locale.t()), "默认设备");
}

}  // namespace
