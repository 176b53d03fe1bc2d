// The controls' gallery page builds in both languages on frozen time; its
// pictures go to <build>/screenshots/kit/small_<language>.png.
#include <gtest/gtest.h>

#include <QFile>

#include "controls_window.h"
#include "testsupport/paths.h"

namespace {

TEST(ControlsGalleryTest, TheGalleryBuildsInBothLanguages) {
    QFile file(testsupport::qtSourcePath("tests/ui/kit/GallerySmall.qml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read once, since the same source is loaded into a fresh window for each language.
    const QByteArray qml = file.readAll();
    for (const auto& [language, tag] : {std::pair{app::AppLocale::en, "en"}, std::pair{app::AppLocale::zhHans, "zh"}}) {
        SCOPED_TRACE(tag);
        kittest::ControlsWindow w(QSize(1400, 520));
        // Set before loading, so that the page is built in this language from the start.
        w.locale.setLocaleSync(language);
        ASSERT_TRUE(w.load(qml));
        // An implicit size of zero would mean a page that loads without error but lays out
        // nothing, and its picture would be empty.
        EXPECT_GT(w.root->implicitWidth(), 0);
        EXPECT_GT(w.root->implicitHeight(), 0);
        EXPECT_TRUE(testsupport::grabWindowPng(
            w.quick, testsupport::screenshotDir() + QStringLiteral("/kit/small_%1.png").arg(QString::fromLatin1(tag))));
    }
}

}  // namespace
