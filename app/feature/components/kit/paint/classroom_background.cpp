#include "feature/components/kit/paint/classroom_background.h"

#include <QCache>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "feature/components/kit/paint/blur.h"

namespace app {

namespace {

// Blur sigmas are blur × 1.15 × scale (canvas pixels).
constexpr qreal kSigmaPerBlur = 1.15;
// The smallest blur among the layers, and the sigma (pixels of the reduced
// rendering) it gets there: the reduced scale follows from both.
constexpr qreal kSmallestBlur = 56.7;
constexpr qreal kReducedSmallestSigma = 20;
constexpr qreal kMaxReduction = 0.5;
// Pixels of the rendering beyond each edge of the canvas.
constexpr int kBorder = 2;
// The fewest pixels a rendering has across.
constexpr int kMinRenderedSide = 16;
// The cache holds renderings up to this many bytes (each a few tens of KiB).
constexpr qsizetype kCacheBytes = 8 * 1024 * 1024;

constexpr QRgb kBase = 0xFF05122E;

// Canvas pixels → pixels of the reduced rendering.
qreal reductionFor(const QSizeF& canvas) {
    const auto g = ClassroomBackgroundDecor::geometry(canvas);
    if (!(g.scale > 0)) return 0;
    return std::min(kMaxReduction, kReducedSmallestSigma / (kSmallestBlur * kSigmaPerBlur * g.scale));
}

// The rendering's size without its border.
QSize renderedSize(const QSize& canvas) {
    const qreal r = reductionFor(QSizeF(canvas));
    return QSize(std::max(kMinRenderedSide, int(std::ceil(canvas.width() * r))),
                 std::max(kMinRenderedSide, int(std::ceil(canvas.height() * r))));
}

struct Cache {
    QMutex mutex;
    QCache<QPair<int, int>, QImage> images{kCacheBytes};
    std::atomic<int> renders{0};
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

const std::array<ClassroomBackgroundLayer, 4>& ClassroomBackgroundDecor::layers() {
    static const std::array<ClassroomBackgroundLayer, 4> table{{
        {QRectF(0.0, 0.0, 0.355848, 0.177941), QColor::fromRgba(0x1F1247BF), std::nullopt, 121.08, 56.7},
        {QRectF(0.38, 0.57, 0.645, 0.28), QColor::fromRgba(0x3312BF80), QColor::fromRgba(0x4D0A593D), 140.28, 160.0},
        {QRectF(0.3, 0.9, 0.6, 0.28), QColor::fromRgba(0x1A12BF80), std::nullopt, 150.0, 58.1},
        {QRectF(0.6, 0.6, 0.7, 0.28), QColor::fromRgba(0x1A12BF80), std::nullopt, 130.0, 66.2},
    }};
    return table;
}

ClassroomBackgroundDecor::Geometry ClassroomBackgroundDecor::geometry(const QSizeF& canvas) {
    Geometry g;
    if (!(canvas.width() > 0) || !(canvas.height() > 0)) return g;
    g.scale = std::max(canvas.width() / kReferenceWidth, canvas.height() / kReferenceHeight);
    g.origin = QPointF((canvas.width() - kReferenceWidth * g.scale) / 2,
                       (canvas.height() - kReferenceHeight * g.scale) / 2);
    const auto& table = layers();
    for (size_t i = 0; i < table.size(); ++i) {
        const QRectF& f = table[i].fraction;
        g.rects[i] = QRectF(g.origin.x() + f.left() * kReferenceWidth * g.scale,
                            g.origin.y() + f.top() * kReferenceHeight * g.scale,
                            f.width() * kReferenceWidth * g.scale, f.height() * kReferenceHeight * g.scale);
    }
    return g;
}

QImage ClassroomBackgroundDecor::render(const QSize& canvas) {
    const Geometry g = geometry(QSizeF(canvas));
    const qreal r = reductionFor(QSizeF(canvas));
    // Opaque, base included: the faint patches are composited once onto the
    // final colours, and scaling up interpolates final colours. A border of
    // kBorder pixels beyond the canvas keeps its edges sharp when scaled up.
    const QSize inner = renderedSize(canvas);
    const QSize size = inner + QSize(2 * kBorder, 2 * kBorder);
    const qreal sx = inner.width() / qreal(canvas.width());
    const qreal sy = inner.height() / qreal(canvas.height());
    QImage out(size, QImage::Format_RGB32);
    out.fill(QColor::fromRgba(kBase));
    QPainter onto(&out);
    onto.translate(kBorder, kBorder);
    onto.scale(sx, sy);
    paintBase(onto, QSizeF(canvas));
    onto.resetTransform();
    const auto& table = layers();
    for (size_t i = 0; i < table.size(); ++i) {
        const ClassroomBackgroundLayer& layer = table[i];
        const QRectF& rect = g.rects[i];
        const qreal sigma = layer.blur * kSigmaPerBlur * g.scale * r;  // reduced pixels
        // Room for the blur beyond the canvas, so patches running off an edge
        // stay full up to it.
        const int margin = int(std::ceil(3 * sigma));
        QImage patch(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        patch.fill(Qt::transparent);
        QTransform local;
        local.translate(rect.center().x(), rect.center().y());
        local.rotate(-layer.angleDegrees);
        const QTransform toPatch =
            QTransform::fromScale(sx, sy) * QTransform::fromTranslate(margin + kBorder, margin + kBorder);
        {
            // The patch's coverage, opaque, blurred at full precision ...
            QPainter p(&patch);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(local * toPatch);
            p.fillRect(QRectF(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height()), Qt::white);
        }
        kit::boxBlur(patch, sigma);
        {
            // ... then coloured by the layer's fill.
            QPainter p(&patch);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.setTransform(toPatch);
            QBrush brush(layer.color);
            if (layer.gradientTo) {
                // Laid out in unrotated canvas coordinates while the patch
                // itself is drawn rotated.
                QLinearGradient gradient(QPointF(rect.left(), rect.center().y()), rect.center());
                gradient.setColorAt(0, layer.color);
                gradient.setColorAt(1, *layer.gradientTo);
                brush = QBrush(gradient);
            }
            p.fillRect(toPatch.inverted().mapRect(QRectF(patch.rect())), brush);
        }
        onto.drawImage(QPoint(-margin, -margin), patch);
    }
    onto.end();
    ++cache().renders;
    return out;
}

QImage ClassroomBackgroundDecor::cached(const QSize& canvas) {
    if (canvas.width() <= 0 || canvas.height() <= 0) return {};
    Cache& c = cache();
    const QPair<int, int> key(canvas.width(), canvas.height());
    QMutexLocker lock(&c.mutex);
    if (const QImage* hit = c.images.object(key)) return *hit;
    QImage image = render(canvas);
    c.images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
}

int ClassroomBackgroundDecor::renderCount() { return cache().renders.load(); }

void ClassroomBackgroundDecor::clearCache() {
    QMutexLocker lock(&cache().mutex);
    cache().images.clear();
}

void ClassroomBackgroundDecor::paintBase(QPainter& painter, const QSizeF& size) {
    const QRectF area(QPointF(0, 0), size);
    painter.fillRect(area, QColor::fromRgba(kBase));
    // From alignment (0.92, −0.8) to the bottom-right corner.
    QLinearGradient gradient(QPointF(size.width() * (1 + 0.92) / 2, size.height() * (1 - 0.8) / 2),
                             QPointF(size.width(), size.height()));
    gradient.setColorAt(0.17, QColor::fromRgba(kBase));
    gradient.setColorAt(0.57, QColor::fromRgba(0xBF05122E));
    gradient.setColorAt(1.0, QColor::fromRgba(kBase));
    painter.fillRect(area, gradient);
}

void ClassroomBackgroundDecor::paint(QPainter& painter, const QSizeF& canvas) {
    const QSize key(int(std::ceil(canvas.width())), int(std::ceil(canvas.height())));
    if (!(canvas.width() > 0) || !(canvas.height() > 0) || key.isEmpty()) return;
    const QImage image = cached(key);
    if (image.isNull()) return;
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), canvas), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize inner = renderedSize(key);
    painter.drawImage(QRectF(0, 0, key.width(), key.height()), image,
                      QRectF(kBorder, kBorder, inner.width(), inner.height()));
    painter.restore();
}

ClassroomBackgroundCanvas::ClassroomBackgroundCanvas(QQuickItem* parent) : kit::PaintedItem(parent) {
    setOpaquePainting(true);
}

void ClassroomBackgroundCanvas::paint(QPainter* painter) { paintBackground(*painter, size()); }

void ClassroomBackgroundCanvas::paintBackground(QPainter& painter, const QSizeF& size) {
    ClassroomBackgroundDecor::paint(painter, size);
}

BackgroundScrimCanvas::BackgroundScrimCanvas(QQuickItem* parent) : kit::PaintedItem(parent) {}

void BackgroundScrimCanvas::paint(QPainter* painter) { paintScrim(*painter, size()); }

void BackgroundScrimCanvas::paintScrim(QPainter& painter, const QSizeF& size) {
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    const QRectF area(QPointF(0, 0), size);
    painter.fillRect(area, QColor::fromRgba(0x80011234));
    const qreal radius = 0.8 * std::min(size.width(), size.height());
    QRadialGradient vignette(area.center(), radius);
    vignette.setColorAt(0, QColor::fromRgba(0x00010205));
    vignette.setColorAt(0.5288, QColor::fromRgba(0x00010205));
    vignette.setColorAt(1, QColor::fromRgba(0x80000A28));
    vignette.setSpread(QGradient::PadSpread);
    painter.fillRect(area, vignette);
}

}  // namespace app
