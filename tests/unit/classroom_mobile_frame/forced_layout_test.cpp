// The layout class of a window: the desktop class whatever the window's size
// unless a class is forced, and the development switch that forces one on
// every window at start-up (only in builds with the development hooks).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "feature/components/kit/responsive/responsive.h"
#include "main.h"
#include "start_arguments.h"
#include "testsupport/window_start_options.h"

namespace {

using app::ResponsiveResolver;
using app::ResponsiveSize;

// A view of the module showing its window's class, in a window of `size`.
class ResolvedClass {
public:
    // The import path has to be known before the component is loaded. The item is then put into
    // the window, since the class it shows is that of its window. A constructor cannot use ASSERT,
    // so a failed load is reported with EXPECT and the item stays null.
    explicit ResolvedClass(QSize size) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmora.App\nItem { property string size: Responsive.size }",
                          QUrl(QStringLiteral("qrc:/forced_layout_test/View.qml")));
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (!item) return;
        window.resize(size);
        item->setParentItem(window.contentItem());
        window.show();
    }
    // Without an item this is an empty string, which matches no class name, so the checks fail
    // instead of crashing.
    QString shown() const { return item ? item->property("size").toString() : QString(); }

    // The item is declared last and so destroyed first, before the window it sits in and the
    // engine that created it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;
};

TEST(ForcedLayoutTest, WithoutAForcedClassADesktopWindowOfAnySizeIsDesktopAndAForcedClassReachesItsViewsAtOnce) {
    for (const QSize size : {QSize(390, 844), QSize(844, 390), QSize(1024, 768), QSize(1, 1), QSize(2560, 1440)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ResolvedClass view(size);
        EXPECT_EQ(view.shown(), QStringLiteral("desktop"));
        // The class is forced per engine, and the view is not loaded again: the same item must
        // show the new class through its binding, and the window's own class again once it is
        // cleared.
        ResponsiveResolver::setForced(view.engine, ResponsiveSize::phoneLandscape);
        EXPECT_EQ(view.shown(), QStringLiteral("phoneLandscape"));
        ResponsiveResolver::clearForced(view.engine);
        EXPECT_EQ(view.shown(), QStringLiteral("desktop"));
    }
}

#if VELMORA_DEV_HOOKS
TEST(ForcedLayoutTest, TheSwitchNamesAClassAnUnknownValueIsDesktopWithOneWarningAndEmptyForcesNothing) {
    // Names match exactly, so a capital letter or a leading space makes a value unknown. An empty
    // value is not unknown: it forces nothing and gives no warning.
    const struct {
        const char* value;
        std::optional<ResponsiveSize> size;
        bool warns;
    } cases[] = {
        {"phone", ResponsiveSize::phone, false},
        {"phoneLandscape", ResponsiveSize::phoneLandscape, false},
        {"tablet", ResponsiveSize::tablet, false},
        {"desktop", ResponsiveSize::desktop, false},
        {"", std::nullopt, false},
        {"Phone", ResponsiveSize::desktop, true},
        {"watch", ResponsiveSize::desktop, true},
        {" tablet", ResponsiveSize::desktop, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const host::ForcedLayout forced = host::parseForcedLayout(QString::fromLatin1(c.value));
        EXPECT_EQ(forced.size, c.size);
        EXPECT_EQ(!forced.warning.isEmpty(), c.warns);
        if (c.warns) {
            EXPECT_TRUE(forced.warning.startsWith(QStringLiteral("VELMORA_FORCE_LAYOUT"))) << forced.warning.toStdString();
            // The quotes around the value keep a stray space, as in " tablet", visible in the
            // warning.
            EXPECT_TRUE(forced.warning.contains(QLatin1Char('"') + QString::fromLatin1(c.value) + QLatin1Char('"')));
            EXPECT_TRUE(forced.warning.contains(QStringLiteral("\"desktop\"")));
        }
    }
}

TEST(ForcedLayoutTest, EveryWindowStartsWithTheForcedClass) {
    host::WindowStartSettings settings;
    for (const std::int64_t id : {0, 3}) {
        SCOPED_TRACE(id);
        // The settings are shared by both rounds, so the class forced in the first must be taken
        // out before the second.
        settings.forcedLayout.reset();
        EXPECT_EQ(host::windowStartOptions(id, settings).forcedLayout, std::nullopt);
        settings.forcedLayout = ResponsiveSize::phone;
        EXPECT_EQ(host::windowStartOptions(id, settings).forcedLayout, ResponsiveSize::phone);
    }
    // The window's views see it from their start on.
    QTemporaryDir dir;
    embedder::WindowRegistry registry;
    app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
    options.forcedLayout = ResponsiveSize::tablet;
    // The entry has to be set before the window is created, as it is what starts the app in it. It
    // holds `options` by reference.
    registry.setEntry([&](embedder::WindowEngine& w) { app::main(w, options); });
    embedder::WindowEngine& window = registry.createMainWindow();
    EXPECT_EQ(ResponsiveResolver::of(window.qmlEngine())->size(), ResponsiveSize::tablet);
    // `options` is destroyed before the registry, so the windows are closed here while everything
    // their entry refers to still exists.
    ASSERT_TRUE(testsupport::destroyAllWindows(registry));
}
#endif

}  // namespace
