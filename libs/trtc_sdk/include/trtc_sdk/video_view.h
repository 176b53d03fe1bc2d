#pragma once
// Native video views of the media SDK stand-in: a process-wide registry from a
// native view id to the sink that shows frames. The SDK draws every published
// camera or screen stream that is bound to a view id (local preview, remote
// view, camera test) into the sink registered under that id; frames for an id
// without a sink are dropped.
#include <cstdint>

#include <QImage>

namespace trtc {

class VideoSink {
public:
    virtual ~VideoSink() = default;
    // The latest frame; a null image clears the view (the stream stopped).
    virtual void presentFrame(const QImage& frame) = 0;
};

// Registers sink under viewId, replacing an earlier one. viewId 0 is not a view.
void registerVideoView(std::int64_t viewId, VideoSink* sink);
// Removes the registration when it is still this sink.
void unregisterVideoView(std::int64_t viewId, VideoSink* sink);
// The sink of a view id, or null.
VideoSink* findVideoView(std::int64_t viewId);
// A new process-unique view id (never 0).
std::int64_t newVideoViewId();

}  // namespace trtc
