// The transport bar as drawn over a loaded review on virtual time: a seek
// started by the pointer (the released time shown, input ignored, the thumb's
// spinner), a failed one, and times whose width does not follow their digits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

#include "core/i18n/translation_provider.h"
#include "feature/parts/recording/controls/recording_controls_view.h"
#include "testsupport/quick_items.h"
#include "testsupport/recording_ready_fixture.h"
#include "testsupport/screenshot.h"

namespace {

using namespace std::chrono_literals;

class RecordingControlsBarTest : public recording_ready::RecordingReadyFixture {
protected:
    RecordingControlsBarTest() {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, w.locale);
        app::ViewServices::install(engine, view());
        quick.resize(960, 96);
    }
    ~RecordingControlsBarTest() override {
        root.reset();
        controls.reset();
    }

    // Shows the bar for the loaded review.
    void show() {
        controls = std::make_unique<app::RecordingControlsController>(view(), w.cubit, texts());
        controls->mount();
        engine.rootContext()->setContextProperty(QStringLiteral("controlsView"), controls.get());
        root = make("RecordingControlsView { width: 960; height: 96; controls: controlsView }");
        ASSERT_TRUE(root);
        ASSERT_TRUE(testsupport::showFilling(quick, *root));
        settle();
    }
    std::unique_ptr<QQuickItem> make(const char* body) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Velmora.App\n") + body,
                          QUrl(QStringLiteral("qrc:/recording_controls_test/Bar.qml")));
        std::unique_ptr<QQuickItem> made(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(made) << component.errorString().toStdString();
        return made;
    }
    void settle() { w.settleEvents(); }
    void advance(std::chrono::milliseconds by) { w.advanceAndSettle(by); }
    QQuickItem* item(const char* name) const { return testsupport::findItem(root.get(), QString::fromLatin1(name)); }
    QString positionText() const { return item("recordingPositionText")->property("text").toString(); }
    // The point of the seek slider's track at `fraction` of its length.
    QPoint trackAt(double fraction) const {
        QQuickItem* slider = item("recordingSeekSlider");
        const qreal x = 9 + (slider->width() - 18) * fraction;
        return slider->mapToScene(QPointF(x, slider->height() / 2)).toPoint();
    }
    double spinnerOpacity() const {
        QQuickItem* spinner = item("recordingSliderSpinner");
        return spinner && spinner->isVisible() ? spinner->opacity() : 0.0;
    }

    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<app::RecordingControlsController> controls;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(RecordingControlsBarTest, APointerSeekShowsItsTimeAndSpinnerIgnoresInputAndAFailureGoesBack) {
    serve({{"r1", "learner", 0, 60}});
    load();
    show();
    QQuickItem* thumb = item("recordingSliderThumb");
    ASSERT_NE(thumb, nullptr);
    const qreal thumbAtStart = thumb->x();
    EXPECT_EQ(spinnerOpacity(), 0.0);

    // The player never settles: the seek runs until its 8 s wait ends.
    players["r1"]->seekOutcome = testsupport::SeekOutcome::stall;
    const auto before = seeksOf("r1").size();
    QTest::mouseClick(&quick, Qt::LeftButton, {}, trackAt(0.5));
    settle();
    ASSERT_EQ(seeksOf("r1").size(), before + 1);
    EXPECT_TRUE(controls->seeking());
    EXPECT_EQ(positionText(), "00:00:30");
    EXPECT_GT(thumb->x(), thumbAtStart);
    // The spinner fades in over 180 ms.
    advance(90ms);
    EXPECT_GT(spinnerOpacity(), 0.0);
    EXPECT_LT(spinnerOpacity(), 1.0);
    advance(110ms);
    EXPECT_DOUBLE_EQ(spinnerOpacity(), 1.0);

    // While it runs a click and a drag elsewhere change nothing.
    QTest::mouseClick(&quick, Qt::LeftButton, {}, trackAt(0.1));
    QTest::mousePress(&quick, Qt::LeftButton, {}, trackAt(0.2));
    QTest::mouseMove(&quick, trackAt(0.8));
    QTest::mouseRelease(&quick, Qt::LeftButton, {}, trackAt(0.8));
    settle();
    EXPECT_EQ(seeksOf("r1").size(), before + 1);
    EXPECT_EQ(positionText(), "00:00:30");

    advance(8s - 200ms);  // the seek's 8 s wait ends
    EXPECT_FALSE(controls->seeking());
    // ... and out over 180 ms.
    advance(90ms);
    EXPECT_GT(spinnerOpacity(), 0.0);
    EXPECT_LT(spinnerOpacity(), 1.0);
    advance(110ms);
    EXPECT_EQ(toasts(), std::vector<QString>{"Failed to seek playback time. Please try again."});
    EXPECT_EQ(positionText(), "00:00:00");
    EXPECT_DOUBLE_EQ(thumb->x(), thumbAtStart);
    EXPECT_EQ(spinnerOpacity(), 0.0);
}

// A button's tooltip shows once the pointer has rested on it for a moment,
// says what the button shows, and goes on a press or when the pointer leaves.
TEST_F(RecordingControlsBarTest, AButtonsTooltipFollowsTheRestingPointer) {
    serve({{"r1", "learner", 0, 60}});
    load();
    show();
    QQuickItem* play = item("recordingPlayButton");
    ASSERT_NE(play, nullptr);
    const auto tip = [&]() -> QString {
        for (QObject* child : play->findChildren<QObject*>())
            if (child->inherits("QQuickToolTip")) return child->property("visible").toBool() ? child->property("text").toString() : QString();
        return QStringLiteral("<no tooltip>");
    };
    const QPoint middle = play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint();
    QTest::mouseMove(&quick, QPoint(480, 5));
    QTest::mouseMove(&quick, middle);
    settle();
    advance(300ms);
    EXPECT_EQ(tip(), "");
    advance(300ms);
    EXPECT_EQ(tip(), "Play");

    QTest::mousePress(&quick, Qt::LeftButton, {}, middle);
    settle();
    EXPECT_EQ(tip(), "");
    QTest::mouseRelease(&quick, Qt::LeftButton, {}, middle);
    settle();
    ASSERT_TRUE(controls->playing());
    // Left and rested on again: now it names what the button does next.
    QTest::mouseMove(&quick, QPoint(480, 5));
    settle();
    QTest::mouseMove(&quick, middle);
    advance(600ms);
    EXPECT_EQ(tip(), "Pause");

    QTest::mouseMove(&quick, QPoint(480, 5));
    settle();
    EXPECT_EQ(tip(), "");
}

// The times' digits each take the widest digit's width: the columns keep
// their width while the digits change.
TEST_F(RecordingControlsBarTest, TimesKeepTheirWidthWhateverTheDigits) {
    root = make("Item { TabularDigitsText { objectName: \"time\"; font.pixelSize: 12; text: \"11:11\" } }");
    ASSERT_TRUE(root);
    ASSERT_TRUE(testsupport::showFilling(quick, *root));
    QQuickItem* time = item("time");
    ASSERT_NE(time, nullptr);
    // Laid out as the window draws it.
    const auto widthOf = [&](const char* text) {
        time->setProperty("text", QString::fromLatin1(text));
        settle();
        EXPECT_TRUE(testsupport::frameShown(quick));
        return time->width();
    };
    const qreal ones = widthOf("11:11");
    EXPECT_GT(ones, 0);
    for (const char* text : {"00:00", "88:88", "47:59"}) EXPECT_DOUBLE_EQ(widthOf(text), ones) << text;
    EXPECT_GT(widthOf("100:00:00"), ones);
    EXPECT_EQ(time->property("text").toString(), "100:00:00");
}

}  // namespace
