/*
 * Converts rectangles and sizes to JSON maps and back, where one missing or non-numeric field
 * rejects the whole value instead of being filled with a default.
 */
#include "window_geometry_json.h"

namespace app {

namespace {
std::optional<double> numberAt(const ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}
}  // namespace

// The right edge of a QRectF is x plus width, so the differences give the extent: x 10 and width
// 300 make right 310, and 310 - 10 writes 300.
ordered_json trainingWindowRectToJson(const QRectF& r) {
    ordered_json j = ordered_json::object();
    j["x"] = r.left();
    j["y"] = r.top();
    j["width"] = r.right() - r.left();
    j["height"] = r.bottom() - r.top();
    return j;
}

std::optional<QRectF> trainingWindowRectFromObject(const ordered_json& v) {
    if (!v.is_object()) return std::nullopt;
    auto x = numberAt(v, "x"), y = numberAt(v, "y"), w = numberAt(v, "width"), h = numberAt(v, "height");
    if (!x || !y || !w || !h) return std::nullopt;
    // The last two arguments are width and height, not the far corner.
    return QRectF(*x, *y, *w, *h);
}

ordered_json trainingWindowSizeToJson(const QSizeF& s) {
    ordered_json j = ordered_json::object();
    j["width"] = s.width();
    j["height"] = s.height();
    return j;
}

std::optional<QSizeF> trainingWindowSizeFromObject(const ordered_json& v) {
    if (!v.is_object()) return std::nullopt;
    auto w = numberAt(v, "width"), h = numberAt(v, "height");
    if (!w || !h) return std::nullopt;
    return QSizeF(*w, *h);
}

}  // namespace app
