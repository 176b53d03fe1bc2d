// Every piece of the UI kit side by side on frozen time, in both languages:
// <build>/screenshots/kit/kit-gallery-zh.png and kit-gallery-en.png. The
// pages are the Gallery*.qml files beside this test, one per part of the kit,
// each laying out its pieces in every state; a page that does not build
// fails the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <utility>

#include "testsupport/qml_item_window.h"
#include "testsupport/paths.h"

namespace {

QStringList galleryPages() {
    const QDir dir(testsupport::qtSourcePath("tests/ui/kit"));
    QStringList urls;
    for (const QString& name : dir.entryList({QStringLiteral("Gallery*.qml")}, QDir::Files, QDir::Name))
        urls << QUrl::fromLocalFile(dir.filePath(name)).toString();
    return urls;
}

// The pages one under the other, each in its own loader.
constexpr const char* kHostQml = R"(
import QtQuick
Rectangle {
    id: host
    property var pages: []
    // The pages that built, and the sources of those that did not.
    function failed() {
        let out = [];
        for (let i = 0; i < repeater.count; ++i)
            if (repeater.itemAt(i).status !== Loader.Ready) out.push(String(host.pages[i]));
        return out;
    }
    color: "#05122E"
    implicitWidth: Math.max(column.implicitWidth, 200)
    implicitHeight: Math.max(column.implicitHeight, 200)
    Column {
        id: column
        padding: 24
        spacing: 40
        Repeater {
            id: repeater
            model: host.pages
            delegate: Loader { source: modelData }
        }
    }
}
)";

TEST(KitGalleryTest, EveryPieceInEveryStateBuildsAndIsPicturedInBothLanguages) {
    const QStringList pages = galleryPages();
    ASSERT_FALSE(pages.isEmpty()) << "no gallery pages beside the test";
    for (const auto& [language, tag] : {std::pair{app::AppLocale::zhHans, "zh"}, std::pair{app::AppLocale::en, "en"}}) {
        SCOPED_TRACE(tag);
        testsupport::QmlItemWindow w(QSize(400, 300));
        w.locale.setLocaleSync(language);
        ASSERT_TRUE(w.load(kHostQml));
        w.root->setProperty("pages", pages);
        w.settle();
        QVariant failed;
        QMetaObject::invokeMethod(w.root.get(), "failed", Q_RETURN_ARG(QVariant, failed));
        EXPECT_EQ(failed.toStringList(), QStringList()) << "gallery pages that did not build";
        // Time stands still: whatever runs on the window's clock (fades,
        // dots, stars, the ring's frames) is drawn at its first moment.
        const QSize size(int(std::ceil(w.root->implicitWidth())), int(std::ceil(w.root->implicitHeight())));
        w.quick.resize(size);
        w.root->setSize(QSizeF(size));
        w.settle();
        EXPECT_TRUE(testsupport::grabWindowPng(
            w.quick, testsupport::screenshotDir() + QStringLiteral("/kit/kit-gallery-%1.png").arg(QLatin1String(tag))));
    }
}

}  // namespace
