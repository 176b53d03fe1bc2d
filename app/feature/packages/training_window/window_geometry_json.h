#pragma once
// Rectangles and sizes as they travel between windows: maps of reals in the
// main window's logical coordinates.
#include <QRectF>
#include <QSizeF>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

using ordered_json = nlohmann::ordered_json;

// {x, y, width, height}, in that order.
ordered_json trainingWindowRectToJson(const QRectF& r);
// A map whose four keys are present numbers (integers are widened); anything
// else gives none. Sign and size are not checked.
std::optional<QRectF> trainingWindowRectFromObject(const ordered_json& v);
ordered_json trainingWindowSizeToJson(const QSizeF& s);
std::optional<QSizeF> trainingWindowSizeFromObject(const ordered_json& v);

// The settings window uses the same wire form.
inline ordered_json settingsWindowRectToJson(const QRectF& r) { return trainingWindowRectToJson(r); }
inline std::optional<QRectF> settingsWindowRectFromObject(const ordered_json& v) {
    return trainingWindowRectFromObject(v);
}

}  // namespace app
