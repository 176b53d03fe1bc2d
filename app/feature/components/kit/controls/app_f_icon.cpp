/*
 * Turns a tree of named elements into SVG text, parses that text once and paints it as a tinted
 * raster. setIcon() serialises the description through appFIconSvg() and keeps a renderer for the
 * result; paint() makes the raster when it is first needed and reuses it while pixel size and
 * colour hold. Setters only store values and ask for a repaint, so several changes before a frame
 * cost one raster.
 */
#include "feature/components/kit/controls/app_f_icon.h"

#include <QJSValue>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QXmlStreamWriter>

#include "feature/components/kit/assets/asset_pictures.h"

namespace app {

namespace {

constexpr int kMaxDepth = 32;

QString svgAttributeName(const QString& name) {
    if (name == QLatin1String("strokeWidth")) return QStringLiteral("stroke-width");
    if (name == QLatin1String("strokeLinecap")) return QStringLiteral("stroke-linecap");
    if (name == QLatin1String("strokeLinejoin")) return QStringLiteral("stroke-linejoin");
    return name;
}

// Objects and arrays set from QML can arrive wrapped in a QJSValue, which toMap() and toList()
// would not open; each level is unwrapped before it is read.
QVariant plain(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QJSValue>()) return value.value<QJSValue>().toVariant();
    return value;
}

// Writes node and its subtree, depth first. The root has depth 0, so elements down to depth
// kMaxDepth are written and a deeper one is dropped with its children. The check precedes
// writeStartElement(), so a refused node leaves no half-open tag.
bool writeElement(QXmlStreamWriter& out, const QVariant& node, int depth) {
    const QVariantMap element = plain(node).toMap();
    const QString name = element.value(QStringLiteral("name")).toString();
    if (name.isEmpty() || depth > kMaxDepth) return false;
    out.writeStartElement(name);
    // Attributes must follow the start tag directly, before any child. The map iterates in key
    // order, so equal descriptions give equal text, which setIcon() relies on.
    const QVariantMap attributes = plain(element.value(QStringLiteral("attributes"))).toMap();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        out.writeAttribute(svgAttributeName(it.key()), plain(it.value()).toString());
    // The result is ignored: a nameless child is left out with its subtree while its siblings are
    // still written.
    for (const QVariant& child : plain(element.value(QStringLiteral("children"))).toList())
        writeElement(out, child, depth + 1);
    out.writeEndElement();
    return true;
}

}  // namespace

QString appFIconSvg(const QVariant& icon) {
    QString text;
    QXmlStreamWriter out(&text);
    if (!writeElement(out, icon, 0)) return {};
    return text;
}

AppFIcon::AppFIcon(QQuickItem* parent) : kit::PaintedItem(parent) {
    setImplicitSize(size_, size_);
}

// Defined here because unique_ptr needs the complete QSvgRenderer, which the header only
// forward-declares.
AppFIcon::~AppFIcon() = default;

void AppFIcon::setIcon(const QVariant& icon) {
    QByteArray svg = appFIconSvg(icon).toUtf8();
    icon_ = icon;
    // Descriptions that serialise alike count as one icon: renderer and raster are kept.
    if (svg == svg_) return;
    svg_ = std::move(svg);
    renderer_ = svg_.isEmpty() ? nullptr : std::make_unique<QSvgRenderer>(svg_);
    if (renderer_ && !renderer_->isValid()) renderer_.reset();
    raster_ = QImage();
    Q_EMIT iconChanged();
    update();
}

void AppFIcon::setSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    // A negative size stays in size_ but gives an implicit size of 0, and paint() draws nothing
    // for it.
    setImplicitSize(qMax<qreal>(size, 0), qMax<qreal>(size, 0));
    Q_EMIT sizeChanged();
    update();
}

void AppFIcon::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void AppFIcon::paint(QPainter* painter) {
    const qreal side = qMin<qreal>(size_, qMin(width(), height()));
    if (!renderer_ || !(side > 0)) return;
    // Drawn as the asset views draw a tinted picture: rasterised at the
    // window's pixel density, the colour replacing every painted colour.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Device pixels: a side of 24 at a ratio of 1.5 gives 36 × 36.
    const QSize pixels = QSizeF(side * dpr, side * dpr).toSize();
    // The wanted size is capped before comparing; otherwise a raster held to the cap would never
    // match and would be made again on every paint.
    if (raster_.isNull() || raster_.size() != pixels.boundedTo(QSize(kMaxAssetRasterSide, kMaxAssetRasterSide)) ||
        rasterColor_ != color_) {
        raster_ = renderVectorAsset(*renderer_, pixels, AssetFit::contain, color_);
        rasterColor_ = color_;
    }
    if (raster_.isNull()) return;
    raster_.setDevicePixelRatio(dpr);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), raster_);
}

}  // namespace app
