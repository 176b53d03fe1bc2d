// The asset table and its views: every listed file is in the resources and
// readable, the ring animation has several frames, no vector picture relies
// on what Qt SVG leaves out, the generated types take the table's sizes (a
// width alone gives the picture's proportions), a tint keeps the alpha, the
// raster is made once per size and a missing asset draws nothing and warns.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QFile>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <memory>
#include <string>
#include <vector>

#include "feature/components/kit/assets/asset_pictures.h"
#include "feature/components/kit/assets/asset_vector_view.h"
#include "feature/components/view_controller.h"
#include "testsupport/captured_log.h"
#include "testsupport/paths.h"
#include "testsupport/screenshot.h"
#include "testsupport/virtual_window.h"

namespace {

// The fields stand in the order of the table's tab-separated columns, because assetTable() fills
// them by position. They all stay text: size is parsed by the test that needs numbers, and tint is
// compared with "yes".
struct AssetRow {
    QString className, path, kind, size, fit, tint;
};

// Reads the table from the source tree, not from the resources it describes. The checks here are
// EXPECT ones because gtest's ASSERT macros need a function returning void; after a failed open
// the read gives no rows.
std::vector<AssetRow> assetTable() {
    QFile file(testsupport::qtSourcePath("app/assets/asset_table.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<AssetRow> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Starts at 1 because the first line is not an asset. Empty lines are already dropped by the
    // split, so a newline at the end of the file adds no row.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList c = lines[i].split(QLatin1Char('\t'));
        EXPECT_EQ(c.size(), 6) << lines[i].toStdString();
        // Guards the indexing up to c[5]: a line with another number of columns is reported above
        // and left out. This split keeps empty parts, so an empty column still counts as one.
        if (c.size() == 6) rows.push_back({c[0], c[1], c[2], c[3], c[4], c[5]});
    }
    return rows;
}

// A QML engine that finds Velmora.App, with a captured logger for the asset warnings.
struct AssetEngine {
    AssetEngine() {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Set before any component is created, so that warnings raised while a picture is being
        // built are captured too.
        app::setAssetLogger(engine, log.logger, vw.ctx.alive());
    }
    // Builds one item from a QML snippet, or returns null with the reason in lastError, which each
    // call overwrites. Two import lines are put in front, so a line number in lastError is two
    // higher than in the snippet.
    std::unique_ptr<QQuickItem> create(const QString& qml) {
        QQmlComponent component(&engine);
        component.setData(("import QtQuick\nimport Velmora.App\n" + qml).toUtf8(),
                          QUrl(QStringLiteral("qrc:/assets_test/Item.qml")));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        lastError = component.errorString();
        return item;
    }

    // The order of these members matters: log takes its clock from vw, so vw has to be constructed
    // first, and the engine, which was given the logger, is destroyed before log and vw.
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    QQmlEngine engine;
    QString lastError;
};

// An offscreen window showing one item at a size.
struct Shown {
    Shown(QQuickItem* item, QSizeF size) {
        // The window gets whole pixels, while the item below keeps the exact size asked for.
        window.resize(size.toSize());
        // This sets only the visual parent; the item still belongs to the unique_ptr in the test.
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
    }
    // Renders a frame before returning, so tests also call it just to make the view paint before
    // they look at its raster.
    QImage grab() { return window.grabWindow(); }
    QQuickWindow window;
};

TEST(AssetsTableTest, EveryListedFileIsAResourceThatLoads) {
    const auto rows = assetTable();
    // Without a lower bound an empty or cut-off table would pass, since the loop would have little
    // or nothing to check.
    ASSERT_GE(rows.size(), 37u);
    for (const AssetRow& row : rows) {
        SCOPED_TRACE(row.className.toStdString());
        const QString resource = QStringLiteral(":/") + row.path;
        ASSERT_TRUE(QFile::exists(resource));
        // Vector pictures go through the SVG renderer, and every other kind through the image
        // reader, which decodes one image; for an animation that is its first frame.
        if (row.kind == QLatin1String("vector")) {
            QSvgRenderer renderer(resource);
            EXPECT_TRUE(renderer.isValid());
            // A document can be valid and still have an empty view box, which would leave no
            // proportions to lay it out by.
            EXPECT_FALSE(renderer.viewBoxF().isEmpty());
        } else {
            QImageReader reader(resource);
            const QImage image = reader.read();
            EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        }
    }
    // Files the native services read by path keep theirs.
    for (const char* path : {"assets/audios/device_test_tone.mp3",
                             "assets/images/jpg/teacher_tresk_camera_virtual_background.jpg",
                             "assets/images/jpg/student_tresk_camera_virtual_background.jpg",
                             "assets/images/jpg/consultant_tresk_camera_virtual_background.jpg",
                             "assets/images/jpg/tresk_camera_virtual_background.jpg"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + QLatin1String(path))) << path;
    // The loop above shows only that the files exist; this also decodes one of them, as QImage is
    // null when the data cannot be read.
    EXPECT_FALSE(QImage(QStringLiteral(":/assets/images/jpg/teacher_tresk_camera_virtual_background.jpg")).isNull());
}

TEST(AssetsTableTest, TheRingAnimationHasSeveralFramesAndLoopsForever) {
    QImageReader reader(QStringLiteral(":/assets/images/gif/classroom_ongoing_ring_avatar.gif"));
    EXPECT_GT(reader.imageCount(), 1);
    // QImageReader reports -1 for an animation that repeats without end, and 0 for one that plays
    // once.
    EXPECT_EQ(reader.loopCount(), -1);
}

TEST(AssetsTableTest, NoVectorPictureUsesFiltersClipPathsOrMasks) {
    static const QRegularExpression unsupported(QStringLiteral("<\\s*(filter|clipPath|mask)\\b|\\b(filter|clip-path|mask)\\s*="));
    for (const AssetRow& row : assetTable()) {
        // Chosen by the file's extension and not by the kind column, so an SVG listed under
        // another kind is checked as well.
        if (!row.path.endsWith(QLatin1String(".svg"))) continue;
        QFile file(QStringLiteral(":/") + row.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << row.path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_FALSE(unsupported.match(text).hasMatch()) << row.path.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("<text"))) << row.path.toStdString();
    }
}

TEST(AssetsViewsTest, GeneratedTypesTakeTheTableSizesAndAWidthAloneKeepsTheProportions) {
    AssetEngine e;
    for (const AssetRow& row : assetTable()) {
        SCOPED_TRACE(row.className.toStdString());
        // Tinted types need their colour to be created at all, as the end of this test shows; the
        // others are created without one.
        const QString colour = row.tint == QLatin1String("yes") ? QStringLiteral("color: \"#ff4cc793\"") : QString();
        auto item = e.create(row.className + " { " + colour + " }");
        ASSERT_TRUE(item) << e.lastError.toStdString();
        // Matches a fixed size such as "24x24" or "237.75x40" and captures width and height. Other
        // texts do not match and fall to the branch for the picture's own size.
        static const QRegularExpression fixed(QStringLiteral("^([0-9.]+)x([0-9.]+)$"));
        const auto m = fixed.match(row.size);
        if (m.hasMatch()) {
            EXPECT_DOUBLE_EQ(item->implicitWidth(), m.captured(1).toDouble());
            EXPECT_DOUBLE_EQ(item->implicitHeight(), m.captured(2).toDouble());
        } else if (row.kind == QLatin1String("vector")) {
            // Without arguments a vector view takes the picture's own size.
            EXPECT_GT(item->implicitWidth(), 0);
            EXPECT_GT(item->implicitHeight(), 0);
        }
    }
    // Checked before the items below are created, so it speaks for the table's types alone: none
    // of them logged anything, a missing asset included.
    EXPECT_TRUE(e.log.records.empty());

    // Width only (the side-panel titles): the height follows the picture.
    for (const auto& [type, width] : {std::pair{"ClassroomOngoingTitleZhVectorGraphic", 237.75},
                                      std::pair{"ClassroomOngoingTitleEnVectorGraphic", 213.975}}) {
        auto title = e.create(QStringLiteral("%1 { width: %2 }").arg(QLatin1String(type)).arg(width));
        ASSERT_TRUE(title) << e.lastError.toStdString();
        const QSizeF own = title->property("naturalSize").toSizeF();
        ASSERT_FALSE(own.isEmpty());
        EXPECT_DOUBLE_EQ(title->width(), width);
        // A picture of 100 by 20 at width 237.75 would have to be 237.75 * 20 / 100 = 47.55 high.
        // The tolerance only allows for floating-point rounding.
        EXPECT_NEAR(title->height(), width * own.height() / own.width(), 1e-9) << type;
    }
    // Width and height given.
    auto exit = e.create(QStringLiteral("ClassroomOngoingExitVectorGraphic { width: 32; height: 32 }"));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->size(), QSizeF(32, 32));
    // A tinted type cannot be made without its colour.
    EXPECT_FALSE(e.create(QStringLiteral("SettingsTrainingVectorGraphic {}")));
}

TEST(AssetsViewsTest, ATintPaintsEveryPaintedPixelInTheColourAndKeepsTheAlpha) {
    auto renderer = app::loadVectorAsset(QStringLiteral("assets/icons/svg/icon_tick_circle.svg"));
    ASSERT_TRUE(renderer);
    const QColor green(0xFF4CC793);
    // An invalid colour means no tint. ARGB32 is not premultiplied, so channels can be compared
    // with the colour directly; premultiplied, a green of 199 at alpha 128 would read as about
    // 100.
    const QImage plain = app::renderVectorAsset(*renderer, QSize(48, 48), app::AssetFit::contain, QColor())
                             .convertToFormat(QImage::Format_ARGB32);
    const QImage tinted = app::renderVectorAsset(*renderer, QSize(48, 48), app::AssetFit::contain, green)
                              .convertToFormat(QImage::Format_ARGB32);
    int painted = 0, clear = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const QRgb p = plain.pixel(x, y), t = tinted.pixel(x, y);
            ASSERT_NEAR(qAlpha(t), qAlpha(p), 1) << x << "," << y;
            // Colours are compared only above alpha 128. Converting back from premultiplied loses
            // precision at low alpha: at alpha 10 one step of a channel is worth about 25. Pixels
            // in between have only their alpha checked.
            if (qAlpha(t) == 0) {
                ++clear;
            } else if (qAlpha(t) > 128) {
                ++painted;
                ASSERT_NEAR(qRed(t), green.red(), 2);
                ASSERT_NEAR(qGreen(t), green.green(), 2);
                ASSERT_NEAR(qBlue(t), green.blue(), 2);
            }
        }
    }
    // Both counts guard against a picture that is blank or filled all over, for which the loop
    // would prove little.
    EXPECT_GT(painted, 100);
    EXPECT_GT(clear, 100);

    // The same through the view and through the tint image provider.
    AssetEngine e;
    auto view = e.create(QStringLiteral("IconTickCircleVectorGraphic { color: \"#ff4cc793\" }"));
    ASSERT_TRUE(view) << e.lastError.toStdString();
    Shown shown(view.get(), QSizeF(48, 48));
    const QImage grabbed = shown.grab().convertToFormat(QImage::Format_ARGB32);
    // A window grab has the background blended in, so this looks at one pixel that the picture has
    // to cover.
    EXPECT_NEAR(qGreen(grabbed.pixel(24, 4)), green.green(), 3);
    app::AssetTintImageProvider provider(&e.engine);
    QSize size;
    // The id is the colour as eight hex digits, alpha first and without the number sign, then a
    // slash and the asset's path.
    const QImage served =
        provider.requestImage(QStringLiteral("ff4cc793/assets/icons/svg/icon_tick_circle.svg"), &size, QSize(48, 48))
            .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(size, QSize(48, 48));
    // Compared pixel for pixel: the provider has to give what renderVectorAsset gives for the same
    // size and colour with the contain fit.
    EXPECT_EQ(served, tinted);
}

TEST(AssetsViewsTest, ADesaturatedPictureIsDrawnInGreysWithItsAlphaAndColouredAgainWhenNotDesaturated) {
    AssetEngine e;
    auto item = e.create(QStringLiteral("ClassroomDeviceCameraVectorGraphic {}"));
    ASSERT_TRUE(item) << e.lastError.toStdString();
    auto* view = qobject_cast<app::AssetVectorView*>(item.get());
    ASSERT_TRUE(view);
    Shown shown(view, QSizeF(46, 46));
    // The raster is read only after a grab, here and after each change below, so that the view has
    // painted in its current state.
    shown.grab();
    const QImage coloured = view->raster().convertToFormat(QImage::Format_ARGB32);
    view->setDesaturated(true);
    shown.grab();
    const QImage grey = view->raster().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(grey.size(), coloured.size());
    int colourful = 0;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = coloured.pixel(x, y), g = grey.pixel(x, y);
            ASSERT_EQ(qAlpha(g), qAlpha(c)) << x << "," << y;
            ASSERT_NEAR(qRed(g), qGreen(g), 1) << x << "," << y;
            ASSERT_NEAR(qGreen(g), qBlue(g), 1) << x << "," << y;
            // Counts mostly opaque pixels whose red and blue lie more than 30 apart, such as 76
            // and 147. If there were none, the grey checks would pass even with desaturation doing
            // nothing.
            if (qAlpha(c) > 128 && std::abs(qRed(c) - qBlue(c)) > 30) ++colourful;
        }
    }
    EXPECT_GT(colourful, 10) << "the picture has colours to lose";
    view->setDesaturated(false);
    shown.grab();
    // Equality to the last pixel means the colours come from the picture again, since they cannot
    // be recovered from the greys.
    EXPECT_EQ(view->raster().convertToFormat(QImage::Format_ARGB32), coloured);
}

TEST(AssetsViewsTest, TheRasterIsMadeAtTheLaidOutSizeOnceAndAgainOnlyWhenTheSizeChanges) {
    AssetEngine e;
    auto item = e.create(QStringLiteral("ClassroomOngoingDialogBox1VectorGraphic {}"));
    ASSERT_TRUE(item) << e.lastError.toStdString();
    auto* view = qobject_cast<app::AssetVectorView*>(item.get());
    ASSERT_TRUE(view);
    Shown shown(view, QSizeF(300, 200));
    shown.grab();
    shown.grab();
    // Two frames were rendered at one size, so the second must have reused the first one's raster.
    EXPECT_EQ(view->rasterCount(), 1);
    const qreal dpr = shown.window.effectiveDevicePixelRatio();
    // The raster is in device pixels, rounded up so that a partly covered last pixel is kept. At a
    // ratio of 1.5, 300 by 200 becomes 450 by 300.
    EXPECT_EQ(view->raster().size(), QSize(qCeil(300 * dpr), qCeil(200 * dpr)));
    // Cover: the picture fills the whole raster's width and height (its centre row and column are painted).
    const QImage raster = view->raster().convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(qAlpha(raster.pixel(raster.width() / 2, 20)), 0);
    EXPECT_GT(qAlpha(raster.pixel(20, raster.height() / 2)), 0);

    view->setSize(QSizeF(320, 200));
    shown.grab();
    EXPECT_EQ(view->rasterCount(), 2);
    EXPECT_EQ(view->raster().size(), QSize(qCeil(320 * dpr), qCeil(200 * dpr)));

    // Zero or huge sizes: nothing drawn, or a bounded raster.
    view->setSize(QSizeF(0, 200));
    shown.grab();
    // The count stays at 2 because a view without width renders a frame but makes no raster.
    EXPECT_EQ(view->rasterCount(), 2);
    auto renderer = app::loadVectorAsset(view->asset());
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(app::renderVectorAsset(*renderer, QSize(0, 10), app::AssetFit::fill, QColor()).isNull());
    // Each side is limited by itself: the width is cut to the maximum while the height stays 50
    // and is not scaled down with it.
    EXPECT_EQ(app::renderVectorAsset(*renderer, QSize(100000, 50), app::AssetFit::fill, QColor()).size(),
              QSize(app::kMaxAssetRasterSide, 50));
}

TEST(AssetsViewsTest, AMissingAssetDrawsNothingAndWarnsThroughTheWindowsLogger) {
    AssetEngine e;
    auto vector = e.create(QStringLiteral("AssetVectorView { asset: \"assets/icons/svg/gone.svg\" }"));
    ASSERT_TRUE(vector) << e.lastError.toStdString();
    // A missing asset does not stop the item from being created; it only stays unloaded, with an
    // empty natural size.
    EXPECT_FALSE(vector->property("loaded").toBool());
    EXPECT_TRUE(vector->property("naturalSize").toSizeF().isEmpty());
    Shown shown(vector.get(), QSizeF(40, 40));
    const QImage picture = shown.grab().convertToFormat(QImage::Format_ARGB32);
    // The centre is compared with a corner, so the test need not know the window's background
    // colour.
    EXPECT_EQ(picture.pixel(20, 20), shown.grab().convertToFormat(QImage::Format_ARGB32).pixel(0, 0));
    EXPECT_EQ(static_cast<app::AssetVectorView*>(vector.get())->rasterCount(), 0);

    // This item is never put in a window, so its warning has to come without a frame being
    // rendered.
    auto bitmap = e.create(QStringLiteral("AssetImage { asset: \"assets/images/png/gone.png\" }"));
    ASSERT_TRUE(bitmap) << e.lastError.toStdString();

    // The provider is handed the engine, and its warning is expected in the log that was set on
    // that engine.
    app::AssetTintImageProvider provider(&e.engine);
    QSize size;
    const QImage served =
        provider.requestImage(QStringLiteral("ff000000/assets/icons/svg/gone_too.svg"), &size, QSize(20, 20));
    EXPECT_EQ(size, QSize(20, 20));
    EXPECT_EQ(qAlpha(served.pixel(10, 10)), 0);

    // The whole list is compared, so the order counts and each asset warns exactly once, even
    // though the first view was rendered twice.
    EXPECT_EQ(e.log.messagesAt(app::LogLevel::warning),
              (std::vector<std::string>{"Asset missing: assets/icons/svg/gone.svg",
                                        "Asset missing: assets/images/png/gone.png",
                                        "Asset missing: assets/icons/svg/gone_too.svg"}));
}

}  // namespace

namespace {

TEST(AssetsViewsTest, TheRingAnimationStepsItsFramesOnTheWindowsClockAndLoops) {
    AssetEngine e;
    // Installed before the view is created; from then on the frames move only when the test
    // advances this window's scheduler.
    app::ViewServices::install(e.engine, app::ViewServices(e.vw.ctx, nullptr, nullptr, nullptr));
    auto ring = e.create(QStringLiteral("ClassroomOngoingRingAvatarAnimatedGifView { width: 54; height: 54 }"));
    ASSERT_TRUE(ring) << e.lastError.toStdString();
    const int frames = ring->property("frameCount").toInt();
    ASSERT_GT(frames, 1);
    // 60 ms a frame, shown at the window animation's next tick (every 16 ms).
    EXPECT_EQ(ring->property("currentFrame").toInt(), 0);
    e.vw.scheduler.advance(std::chrono::milliseconds(48));
    EXPECT_EQ(ring->property("currentFrame").toInt(), 0) << "frozen time, frozen picture";
    // Brings the time to 48 + 16 = 64 ms, the first tick past the 60 ms of frame 0.
    e.vw.scheduler.advance(std::chrono::milliseconds(16));
    EXPECT_EQ(ring->property("currentFrame").toInt(), 1);
    // The next loop starts again from the first frame.
    e.vw.scheduler.advance(std::chrono::milliseconds(60 * frames + 128 - 64));
    // With the 64 ms from before, 60 * frames + 128 ms have passed. Taking off one whole loop
    // leaves 128 ms, which is past two frames of 60 ms and so inside frame 2.
    EXPECT_EQ(ring->property("currentFrame").toInt(), 2);
}

}  // namespace
