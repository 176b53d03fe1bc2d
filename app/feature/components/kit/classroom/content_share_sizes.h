#pragma once
// The sizes inside the screen-share card (ClassroomOngoingContentShareView)
// by the card's width: "narrow" under 420 px on a non-phone size; phone sizes
// have their own column.
//
//     value                           wide   narrow  phone
//     title size                      20     16      16
//     text size                       16     12      12
//     button text size                14     12      12
//     picture width (of card width)   0.5    0.42    0.35
//     gap picture - title - text      12     8       12
//     text maximum width              280    240     280
//     gap text - button               40     16      30
//     button width                    285    220     220
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace app {

struct ContentShareSizes {
    double titleSize = 0;
    double textSize = 0;
    double buttonTextSize = 0;
    double pictureWidthFraction = 0;  // of the card's width
    double gapPictureTitleText = 0;
    double textMaxWidth = 0;
    double gapTextButton = 0;
    double buttonWidth = 0;

    bool operator==(const ContentShareSizes&) const = default;
};
inline constexpr double kContentShareNarrowWidth = 420;
ContentShareSizes contentShareSizes(double cardWidth, bool phone);

// QML: ClassroomOngoingContentShareSizes.of(cardWidth, phone) → {titleSize,
// textSize, buttonTextSize, pictureWidthFraction, gapPictureTitleText,
// textMaxWidth, gapTextButton, buttonWidth}.
class ClassroomOngoingContentShareSizes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap of(double cardWidth, bool phone) const;
};

}  // namespace app
