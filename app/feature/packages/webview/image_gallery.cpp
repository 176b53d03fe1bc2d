#include "feature/packages/webview/image_gallery.h"

#include <QString>

#include "core/logger/logger.h"

namespace app {

namespace {

// The length in characters (UTF-16 units, as the page counts them).
std::string lengthOf(std::string_view url) {
    const auto size = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())).size();
    return std::to_string(size);
}

}  // namespace

std::string imageUrlForLogs(std::string_view url) {
    if (url.substr(0, 11) == "data:image/") return "data:image/*;base64,length=" + lengthOf(url);
    return std::string(url);
}

bool saveImageToGallery(Logger& logger, std::string_view imageUrl) noexcept {
    try {
        const std::string shown = imageUrlForLogs(imageUrl);
        logger.debug("[saveImageToGallery] started url=" + shown + " length=" + lengthOf(imageUrl));
        logger.info("gallery.save_image.started imageUrl=" + shown);
        logger.debug("[saveImageToGallery] requesting permission");
        // The photo-library permission: never granted on this platform.
        const bool granted = false;
        logger.debug(std::string("[saveImageToGallery] permission granted=") + (granted ? "true" : "false"));
        logger.info("gallery.save_image.permission_denied imageUrl=" + shown);
    } catch (...) {
        // Logging only; the answer stays false.
    }
    return false;
}

}  // namespace app
