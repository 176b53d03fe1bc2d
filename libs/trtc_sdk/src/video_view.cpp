#include "trtc_sdk/video_view.h"

#include <atomic>
#include <unordered_map>

namespace trtc {
namespace {

std::unordered_map<std::int64_t, VideoSink*>& registry() {
    static std::unordered_map<std::int64_t, VideoSink*> views;
    return views;
}

}  // namespace

void registerVideoView(std::int64_t viewId, VideoSink* sink) {
    if (viewId == 0 || sink == nullptr) {
        return;
    }
    registry()[viewId] = sink;
}

void unregisterVideoView(std::int64_t viewId, VideoSink* sink) {
    auto it = registry().find(viewId);
    if (it != registry().end() && it->second == sink) {
        registry().erase(it);
    }
}

VideoSink* findVideoView(std::int64_t viewId) {
    auto it = registry().find(viewId);
    return it == registry().end() ? nullptr : it->second;
}

std::int64_t newVideoViewId() {
    // Start far from small numbers so that ids a caller picks by hand do not collide.
    static std::atomic<std::int64_t> next{1'000'001};
    return next++;
}

}  // namespace trtc
