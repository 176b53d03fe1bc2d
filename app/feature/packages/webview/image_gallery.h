#pragma once
// Saving a picture of the training web app to the system's photo library.
#include <string>
#include <string_view>

namespace app {

class Logger;

// The address as logs may show it: an inline image ("data:image/...") as
// "data:image/*;base64,length=<its length>", so that no image data reaches a
// log; any other address unchanged.
std::string imageUrlForLogs(std::string_view url);

// This platform gives the app no access to the photo library: logs the
// attempt and the refused permission and answers false. Saves and downloads
// nothing; never throws.
bool saveImageToGallery(Logger& logger, std::string_view imageUrl) noexcept;

}  // namespace app
