/*
 * Produces synthetic video on a scheduler. A FrameStream renders its label image and picks its
 * background colour once; each tick then draws a frame from them and the growing frame index,
 * presents it in the view found under its id, and arms the next one-shot timer. Without a view the
 * ticks go on but nothing is drawn. Destruction cancels the pending timer, whose callback holds a
 * bare this, and clears the view.
 */
#include "frame_source.h"

#include <QFont>
#include <QPainter>

#include "trtc_sdk/video_view.h"

namespace trtc::detail {

QColor colourFor(const std::string& text) {
    // Unsigned 32-bit arithmetic wraps on overflow, so a text maps to the same hue, 0 to 359, in
    // every run.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h = (h ^ c) * 16777619u;
    }
    return QColor::fromHsv(static_cast<int>(h % 360), 150, 120);
}

QImage renderLabel(const std::string& text, const QSize& frameSize) {
    const QString shown = QString::fromStdString(text.empty() ? std::string("(local)") : text);
    QFont font;
    font.setPixelSize(std::max(12, frameSize.height() / 8));
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width = std::min(frameSize.width(), metrics.horizontalAdvance(shown) + 24);
    QImage label(QSize(std::max(1, width), metrics.height() + 12), QImage::Format_ARGB32_Premultiplied);
    label.fill(QColor(0, 0, 0, 160));
    QPainter p(&label);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(label.rect(), Qt::AlignCenter, shown);
    return label;
}

QImage renderSyntheticFrame(const QSize& size, const QImage& labelImage, const QColor& base,
                            int frameIndex) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(base);
    QPainter p(&frame);
    // Vertical bars sliding to the right, one stripe width every eight frames.
    const int stripe = std::max(8, size.width() / 12);
    // For a width of 1280 the stripe is 106 pixels, so the pattern repeats every 212 / 4 = 53
    // frames.
    const int offset = (frameIndex * 4) % (2 * stripe);
    const QColor bar = base.lighter(150);
    for (int x = -2 * stripe + offset; x < size.width(); x += 2 * stripe) {
        p.fillRect(x, 0, stripe, size.height(), bar);
    }
    // A square bouncing along the bottom edge shows motion at a glance.
    const int square = std::max(8, size.height() / 10);
    const int span = std::max(1, size.width() - square);
    const int pos = (frameIndex * 6) % (2 * span);
    // Folds the position back for the way left: at 1280 x 720 span is 1208, and frame 250 gives
    // pos 1500, so sx is 2416 - 1500 = 916.
    const int sx = pos < span ? pos : 2 * span - pos;
    p.fillRect(sx, size.height() - square - 4, square, square, Qt::white);
    p.drawImage((size.width() - labelImage.width()) / 2, (size.height() - labelImage.height()) / 2,
                labelImage);
    return frame;
}

FrameStream::FrameStream(async::Scheduler& scheduler, std::int64_t viewId, std::string label,
                         QSize size, int fps, std::function<void(QSize)> firstFrame)
    : scheduler_(scheduler),
      viewId_(viewId),
      label_(std::move(label)),
      size_(size),
      fps_(std::clamp(fps, 1, 60)),
      firstFrame_(std::move(firstFrame)),
      labelImage_(renderLabel(label_, size_)),
      base_(colourFor(label_)) {
    schedule();
}

FrameStream::~FrameStream() {
    if (timerPending_) {
        scheduler_.cancel(timer_);
    }
    if (VideoSink* sink = findVideoView(viewId_)) {
        sink->presentFrame(QImage());
    }
}

void FrameStream::setView(std::int64_t viewId) {
    if (viewId == viewId_) {
        return;
    }
    if (VideoSink* sink = findVideoView(viewId_)) {
        sink->presentFrame(QImage());
    }
    viewId_ = viewId;
}

// The lower limit keeps schedule() from dividing by zero. A timer already pending keeps its old
// delay.
void FrameStream::setFps(int fps) { fps_ = std::clamp(fps, 1, 60); }

void FrameStream::schedule() {
    timerPending_ = true;
    timer_ = scheduler_.callAfter(async::Micros(1'000'000 / fps_), [this] {
        timerPending_ = false;
        tick();
    });
}

void FrameStream::tick() {
    ++frameIndex_;
    if (VideoSink* sink = findVideoView(viewId_)) {
        sink->presentFrame(renderSyntheticFrame(size_, labelImage_, base_, frameIndex_));
    }
    schedule();
    // Comes last and runs from a local, so no member is touched once the callback has returned.
    if (firstFrame_) {
        auto first = std::move(firstFrame_);
        firstFrame_ = nullptr;
        first(size_);
    }
}

}  // namespace trtc::detail
