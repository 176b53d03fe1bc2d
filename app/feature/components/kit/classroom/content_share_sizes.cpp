/*
 * Picks one of three fixed size sets for the screen-share card and hands it to QML as a map.
 */
#include "feature/components/kit/classroom/content_share_sizes.h"

namespace app {

ContentShareSizes contentShareSizes(double cardWidth, bool phone) {
    // The values are positional, in the order of the struct's fields. Phone is tested first, so a
    // phone card ignores its width.
    if (phone) return {16, 12, 12, 0.35, 12, 280, 30, 220};
    // The limit is exclusive: a card exactly 420 wide gets the wide set.
    if (cardWidth < kContentShareNarrowWidth) return {16, 12, 12, 0.42, 8, 240, 16, 220};
    return {20, 16, 14, 0.5, 12, 280, 40, 285};
}

QVariantMap ClassroomOngoingContentShareSizes::of(double cardWidth, bool phone) const {
    const ContentShareSizes s = contentShareSizes(cardWidth, phone);
    return {{QStringLiteral("titleSize"), s.titleSize},
            {QStringLiteral("textSize"), s.textSize},
            {QStringLiteral("buttonTextSize"), s.buttonTextSize},
            {QStringLiteral("pictureWidthFraction"), s.pictureWidthFraction},
            {QStringLiteral("gapPictureTitleText"), s.gapPictureTitleText},
            {QStringLiteral("textMaxWidth"), s.textMaxWidth},
            {QStringLiteral("gapTextButton"), s.gapTextButton},
            {QStringLiteral("buttonWidth"), s.buttonWidth}};
}

}  // namespace app
