// The member-left dialog's sizes from its texts' widths: compact when the
// title at 28 px or the message at 18 px does not fit the box (never on a
// phone), the body scaled down to fit but never below 12 px.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include "feature/components/kit/classroom/member_left_measure.h"

namespace {

qreal widthAt(const QString& text, qreal px, QFont::Weight weight = QFont::Normal) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(qRound(px));
    f.setWeight(weight);
    return QFontMetricsF(f).horizontalAdvance(text);
}

const QString kFooter = QStringLiteral("The session has ended, you can leave now");

TEST(ClassroomMemberLeftMeasureTest, ShortTextsKeepTheNormalSizesAndATooWideTitleSwitchesToCompact) {
    const QFont base = QGuiApplication::font();
    const app::MemberLeftSizes normal =
        app::measureMemberLeft(QStringLiteral("Left"), QStringLiteral("Wait."), kFooter, false, 520, base);
    EXPECT_FALSE(normal.compact);
    EXPECT_EQ(normal.titleSize, 28);
    EXPECT_EQ(normal.padding, 20);
    EXPECT_EQ(normal.bodySize, 18);
    EXPECT_EQ(normal.edgeGap, 32);

    // At the edge: a box wider than w + 60 is not compact, a narrower one is.
    const QString title = QStringLiteral("User Has Left the Focus Practice Pod");
    const qreal w = widthAt(title, 28, QFont::Bold);
    EXPECT_FALSE(app::measureMemberLeft(title, QStringLiteral("x"), QStringLiteral("x"), false, w + 60.5, base).compact);
    const app::MemberLeftSizes compact =
        app::measureMemberLeft(title, QStringLiteral("x"), QStringLiteral("x"), false, w + 59.5, base);
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.titleSize, 15);
    EXPECT_EQ(compact.padding, 8);
    EXPECT_EQ(compact.bodySize, 14);
    EXPECT_EQ(compact.edgeGap, 0);

    // A phone is never compact, whatever the widths.
    const app::MemberLeftSizes phone = app::measureMemberLeft(title, title, kFooter, true, 100, base);
    EXPECT_FALSE(phone.compact);
    EXPECT_EQ(phone.titleSize, 14);
    EXPECT_EQ(phone.padding, 4);
    EXPECT_EQ(phone.edgeGap, 0);
}

TEST(ClassroomMemberLeftMeasureTest, ALongMessageIsScaledDownToFitButNeverBelowTwelve) {
    const QFont base = QGuiApplication::font();
    const QString message = QStringLiteral("The training is not over yet. Please stay on this page and wait for the user to reconnect.");
    // Compact at 400: available 400 - 16; the message at 14 px is wider.
    const app::MemberLeftSizes s = app::measureMemberLeft(QStringLiteral("Left"), message, kFooter, false, 400, base);
    ASSERT_TRUE(s.compact);
    ASSERT_GT(widthAt(message, 14), 384);
    EXPECT_LT(s.bodySize, 14);
    EXPECT_GE(s.bodySize, 12);
    EXPECT_DOUBLE_EQ(s.bodySize, std::max(12.0, std::floor(14 * (384 - 2) / widthAt(message, 14))));

    const QString longer = message + message + message;
    EXPECT_EQ(app::measureMemberLeft(QStringLiteral("Left"), longer, kFooter, false, 400, base).bodySize, 12);
    // The footer counts too.
    EXPECT_EQ(app::measureMemberLeft(QStringLiteral("Left"), QStringLiteral("x"), longer, false, 400, base).bodySize, 12);
    // No room at all: no scaling.
    EXPECT_EQ(app::measureMemberLeft(QStringLiteral("Left"), longer, kFooter, false, 0, base).bodySize, 14);
}

}  // namespace
