/*
 * Chooses text sizes and spacing for the member-left box by measuring its texts in the given font.
 * The title and message at full size decide whether the layout is compact, then the body text is
 * shrunk if the message or footer is still too wide. QML receives the result as a map.
 */
#include "feature/components/kit/classroom/member_left_measure.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

qreal textWidth(const QString& text, QFont font, qreal pixelSize, QFont::Weight weight) {
    // QFont accepts only pixel sizes above zero, hence the minimum of 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

MemberLeftSizes measureMemberLeft(const QString& title, const QString& message, const QString& footer, bool phone,
                                  qreal maximumBoxWidth, const QFont& base) {
    MemberLeftSizes s;
    const qreal widest =
        std::max(textWidth(title, base, 28, QFont::Bold), textWidth(message, base, 18, QFont::Normal));
    // With texts 350 wide, 350 + 40 + 20 = 410 exceeds a maximum of 400 and gives the compact
    // layout. Phones are never compact.
    s.compact = !phone && widest + 40 + 20 > maximumBoxWidth;
    s.titleSize = s.compact ? 15 : phone ? 14 : 28;
    s.padding = s.compact ? 8 : phone ? 4 : 20;
    s.bodySize = s.compact || phone ? 14 : 18;
    s.edgeGap = s.compact || phone ? 0 : 32;
    const qreal available = maximumBoxWidth - 2 * s.padding;
    // Skips fitting when the padding leaves no usable width.
    if (available > 1) {
        const qreal wider = std::max(textWidth(message, base, s.bodySize, QFont::Normal),
                                     textWidth(footer, base, s.bodySize, QFont::Normal));
        // Whole pixels, rounded down so that the texts fit.
        if (wider > available) s.bodySize = std::max<qreal>(12, std::floor(s.bodySize * (available - 2) / wider));
    }
    return s;
}

QVariantMap ClassroomMemberLeftMeasure::measure(const QString& title, const QString& message, const QString& footer,
                                                bool phone, qreal maximumBoxWidth, const QFont& font) const {
    const MemberLeftSizes s = measureMemberLeft(title, message, footer, phone, maximumBoxWidth, font);
    return {{QStringLiteral("compact"), s.compact},   {QStringLiteral("titleSize"), s.titleSize},
            {QStringLiteral("padding"), s.padding},   {QStringLiteral("bodySize"), s.bodySize},
            {QStringLiteral("edgeGap"), s.edgeGap}};
}

}  // namespace app
