#pragma once
// Synthetic video: frames of a moving pattern with a label, produced on the
// scheduler at a stream's frame rate and drawn into the view the stream is
// bound to.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QImage>

#include "async/async.h"

namespace trtc::detail {

// One frame: a background of the label's colour, diagonal bars moving with
// frameIndex, and the label in the middle.
QImage renderSyntheticFrame(const QSize& size, const QImage& labelImage, const QColor& base,
                            int frameIndex);
// The label drawn once, to be reused by every frame of a stream.
QImage renderLabel(const std::string& text, const QSize& frameSize);
QColor colourFor(const std::string& text);

class FrameStream {
public:
    // firstFrame runs once, at the first tick (with the frame size).
    FrameStream(async::Scheduler& scheduler, std::int64_t viewId, std::string label, QSize size,
                int fps, std::function<void(QSize)> firstFrame);
    ~FrameStream();  // clears the view
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    std::int64_t viewId() const { return viewId_; }
    void setView(std::int64_t viewId);
    void setFps(int fps);

private:
    void schedule();
    void tick();

    async::Scheduler& scheduler_;
    std::int64_t viewId_;
    std::string label_;
    QSize size_;
    int fps_;
    std::function<void(QSize)> firstFrame_;
    QImage labelImage_;
    QColor base_;
    int frameIndex_ = 0;
    async::TimerId timer_ = 0;
    bool timerPending_ = false;
};

}  // namespace trtc::detail
