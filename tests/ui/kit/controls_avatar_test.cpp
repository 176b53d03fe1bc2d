// Avatars against the local back end's pictures: the photo when it comes,
// the person's letter when there is no URL (or only spaces), while the
// photo is on its way (a stalled answer), when it fails (404) or when the URL
// is not http(s); "?" for an empty name.
#include <gtest/gtest.h>

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

#include "backend.h"
#include "testsupport/qml_item_window.h"
#include "testsupport/test_main.h"

namespace {

using ControlsWindow = testsupport::QmlItemWindow;

// Gives each test its own back end and network manager, so the list of requests and the faults set
// in one test do not carry over to the next.
class ControlsAvatarTest : public testing::Test {
protected:
    // Port 0 lets the system choose a free port. url() asks for the chosen one, so it can be used
    // once this has succeeded.
    void SetUp() override { ASSERT_TRUE(backend.listen(0)); }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(backend.port()).arg(path);
    }
    // Sends a request to the back end and waits for its answer (loopback I/O).
    QNetworkReply* send(const QString& method, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request{QUrl(url(path))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network.sendCustomRequest(request, method.toLatin1(), body);
        // The manager owns the reply, so callers can use it until the end of the test and need not
        // delete it. If the wait fails, the test is marked failed but the unfinished reply is
        // still returned.
        reply->setParent(&network);
        EXPECT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        return reply;
    }
    // Tells the back end how to answer later requests for a path. The mode is spliced in as bare
    // JSON members without braces: "mode": "stall" becomes {"path": "/images/stalled.png", "mode":
    // "stall"}. A failed check ends this helper, not the calling test.
    void fault(const QString& path, const QByteArray& mode) {
        QNetworkReply* reply =
            send(QStringLiteral("POST"), QStringLiteral("/__control/fault"),
                 QByteArray(R"({"path": ")") + path.toUtf8() + R"(", )" + mode + "}");
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << reply->readAll().data();
    }
    // Compares the whole path, so it must be given without host and port, as for url().
    bool requested(const QString& path) {
        for (const auto& request : backend.server().requests())
            if (request.path == path) return true;
        return false;
    }

    // Declared before the network manager, so it is destroyed after it: the replies go while the
    // server still exists.
    backend::Backend backend;
    QNetworkAccessManager network;
};

// One avatar of 64 px with the given URL and name.
QByteArray avatarPage(const QString& photoUrl, const QString& name) {
    // Both values go in with one arg() call, so a percent sequence inside the URL is not taken for
    // the second placeholder. They land inside QML string literals unescaped and must not hold
    // quotes or backslashes.
    return QStringLiteral(R"(
import QtQuick
import Velmora.App
Item {
    AvatarImage { objectName: "avatar"; x: 20; y: 20; size: 64; photoUrl: "%1"; name: "%2" }
}
)").arg(photoUrl, name).toUtf8();
}

// The letter on display, or an empty string when the fallback is hidden or an item was not found.
// The letter item may keep its text while hidden, so the visibility of the fallback decides.
QString letterOf(ControlsWindow& w) {
    QQuickItem* fallback = w.item("avatarFallback");
    QQuickItem* letter = w.item("avatarLetter");
    if (!fallback || !letter || !fallback->isVisible()) return {};
    return letter->property("text").toString();
}

TEST_F(ControlsAvatarTest, TheBackEndDrawsOnePicturePerNameAndRefusesOtherPaths) {
    const auto picture = [&](const QString& path) {
        QNetworkReply* reply = send(QStringLiteral("GET"), path);
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << path.toStdString();
        EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
        return reply->readAll();
    };
    // The bytes are kept to compare later answers with: the same name must give exactly the same
    // file, another name a different one.
    const QByteArray a = picture(QStringLiteral("/images/a.png"));
    const QImage decoded = QImage::fromData(a, "PNG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(96, 96));
    // Opposite corners of the 96 by 96 picture must differ, which a picture of one flat colour
    // would fail.
    EXPECT_NE(decoded.pixelColor(0, 0), decoded.pixelColor(95, 95)) << "a gradient";
    EXPECT_EQ(picture(QStringLiteral("/images/a.png")), a);
    EXPECT_NE(picture(QStringLiteral("/images/coach_01.png")), a);

    // Each path departs from a plain name with .png: another suffix, no name, an escaped space, a
    // subdirectory, escaped dots and slash, and a second dot.
    for (const char* path : {"/images/a.jpg", "/images/.png", "/images/a%20b.png", "/images/x/a.png",
                             "/images/%2E%2E%2Fa.png", "/images/a.png.png"}) {
        SCOPED_TRACE(path);
        // Strict parsing does not repair a malformed URL, unlike the tolerant default, so these
        // requests are built here and not through send().
        QNetworkRequest request{QUrl(url(QString::fromLatin1(path)), QUrl::StrictMode)};
        QNetworkReply* reply = network.get(request);
        reply->setParent(&network);
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    }
}

TEST_F(ControlsAvatarTest, WithoutAPhotoItShowsTheFirstCharacterOfTheNameOrAQuestionMark) {
    // Blank URLs count as none, and the last two rows have a URL with a scheme that is not
    // fetched. The emoji takes two UTF-16 units in a QString, so a letter cut after the first unit
    // would be half a character and fail its row.
    const struct {
        QString photoUrl;
        QString name;
        QString letter;
    } cases[] = {
        {QString(), QStringLiteral("Mira"), QStringLiteral("M")},
        {QStringLiteral("   "), QStringLiteral("Mira"), QStringLiteral("M")},
        {QStringLiteral("   "), QString(), QStringLiteral("?")},
        {QString(), QString(), QStringLiteral("?")},
        {QString(), QStringLiteral("林小雨"), QStringLiteral("林")},
        {QString(), QString::fromUtf8("\xF0\x9F\x98\x80 Joy"), QString::fromUtf8("\xF0\x9F\x98\x80")},
        {QStringLiteral("ftp://127.0.0.1/images/a.png"), QStringLiteral("Mira"), QStringLiteral("M")},
        {QStringLiteral("file:///etc/hostname"), QStringLiteral("Mira"), QStringLiteral("M")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(("url \"" + c.photoUrl + "\", name \"" + c.name + "\"").toStdString());
        ControlsWindow w;
        ASSERT_TRUE(w.load(avatarPage(c.photoUrl, c.name)));
        EXPECT_EQ(letterOf(w), c.letter);
        EXPECT_FALSE(w.item("avatar")->property("showsPhoto").toBool());
    }
}

TEST_F(ControlsAvatarTest, ThePhotoReplacesTheLetterOnceItCameAndFillsTheCircle) {
    ControlsWindow w;
    ASSERT_TRUE(w.load(avatarPage(url(QStringLiteral("/images/mira.png")), QStringLiteral("Mira"))));
    QQuickItem* avatar = w.item("avatar");
    // The fetch is asynchronous, so the letter may still be there right after loading.
    ASSERT_TRUE(testsupport::waitUntil([&] { return avatar->property("showsPhoto").toBool(); }));
    // The property can change before the picture is drawn; the pixels below need a frame after it.
    w.settle();
    EXPECT_EQ(letterOf(w), QString());

    // The route's picture, drawn to cover the circle: its centre in the
    // avatar's centre, the window's background outside the circle's corner.
    QNetworkReply* reply = send(QStringLiteral("GET"), QStringLiteral("/images/mira.png"));
    const QImage picture = QImage::fromData(reply->readAll());
    ASSERT_FALSE(picture.isNull());
    const QImage shot = w.quick.grabWindow();
    // The avatar starts at 20 and is 64 wide, so its centre is at 20 + 32 = 52 both ways.
    const QColor centre = shot.pixelColor(20 + 32, 20 + 32);
    // Scaling to cover and cropping evenly leaves the middle in place, so pixel (48, 48) of the 96
    // by 96 picture belongs at the avatar's centre. Scaling mixes neighbouring pixels, hence the
    // tolerance of 8 per channel.
    const QColor expected = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_NEAR(centre.red(), expected.red(), 8);
    EXPECT_NEAR(centre.green(), expected.green(), 8);
    EXPECT_NEAR(centre.blue(), expected.blue(), 8);
    // Pixel (21, 21) is inside the avatar's box but about 44 px from its centre, beyond the radius
    // of 32.
    EXPECT_EQ(shot.pixelColor(21, 21), QColor(0xFF05122E)) << "nothing outside the circle";

    // Shown again in the same window: at once, without a new fetch.
    const auto fetches = [&] {
        int n = 0;
        // Each comparison adds 1 for a match and 0 otherwise.
        for (const auto& request : backend.server().requests()) n += request.path == QStringLiteral("/images/mira.png");
        return n;
    };
    // Counted after the test's own GET of the same path, which is in the list too, so just the
    // difference from here on matters.
    const int before = fetches();
    avatar->setProperty("photoUrl", QString());
    EXPECT_FALSE(avatar->property("showsPhoto").toBool());
    avatar->setProperty("photoUrl", url(QStringLiteral("/images/mira.png")));
    // Checked without running the event loop in between: a photo that had to be fetched again
    // could not be there yet.
    EXPECT_TRUE(avatar->property("showsPhoto").toBool());
    // Lets a request that was wrongly started reach the back end before the count is compared.
    EXPECT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(fetches(), before);
}

TEST_F(ControlsAvatarTest, AMissingOrStalledPhotoLeavesTheLetter) {
    // The faults are set before a window loads, because loading the page starts the fetch.
    fault(QStringLiteral("/images/missing.png"), R"("mode": "status", "status": 404)");
    fault(QStringLiteral("/images/stalled.png"), R"("mode": "stall")");
    {
        SCOPED_TRACE("404");
        ControlsWindow w;
        ASSERT_TRUE(w.load(avatarPage(url(QStringLiteral("/images/missing.png")), QStringLiteral("Mira"))));
        QQuickItem* photo = w.item("avatarPhoto");
        // Waits for the failed status, not for the letter: the letter is also there while loading
        // and would not show that the 404 had arrived.
        ASSERT_TRUE(testsupport::waitUntil([&] { return photo->property("status").toString() == "failed"; }));
        w.settle();
        EXPECT_EQ(letterOf(w), QStringLiteral("M"));
    }
    {
        SCOPED_TRACE("stall");
        // Held by pointer so that the window can be destroyed in the middle of the test.
        auto w = std::make_unique<ControlsWindow>();
        ASSERT_TRUE(w->load(avatarPage(url(QStringLiteral("/images/stalled.png")), QStringLiteral("Mira"))));
        // Once the back end has seen the request, the fetch is truly under way and the loading
        // status below is not just the initial state.
        ASSERT_TRUE(testsupport::waitUntil([&] { return requested(QStringLiteral("/images/stalled.png")); }));
        w->settle();
        EXPECT_EQ(w->item("avatarPhoto")->property("status").toString(), QStringLiteral("loading"));
        EXPECT_EQ(letterOf(*w), QStringLiteral("M"));
        // The view goes while its photo is still on the way: the fetch ends
        // with it.
        w.reset();
        // Runs whatever the ended fetch left in the event queue, now that the view is gone.
        EXPECT_TRUE(testsupport::drainEvents());
    }
}

// Blurred, the photo covers the whole box (a card's background), to its
// corners without fading out at the edges; unblurred, only the circle.
TEST_F(ControlsAvatarTest, ABlurredPhotoCoversTheWholeBoxToItsEdges) {
    for (const qreal blur : {0.0, 8.0}) {
        SCOPED_TRACE(blur);
        ControlsWindow w;
        ASSERT_TRUE(w.load(QStringLiteral(R"(
import QtQuick
import Velmora.App
Item {
    AvatarPhoto { objectName: "photo"; x: 20; y: 20; width: 160; height: 100; source: "%1"; blur: %2 }
}
)").arg(url(QStringLiteral("/images/mira.png")))
                                .arg(blur)
                                .toUtf8()));
        QQuickItem* photo = w.item("photo");
        ASSERT_TRUE(testsupport::waitUntil([&] { return photo->property("status").toString() == "ready"; }));
        w.settle();
        const QImage shot = w.quick.grabWindow();
        // The box starts at (20, 20) and is 160 by 100, so this is its first pixel, and (179, 119)
        // further down is its last.
        const QColor corner = shot.pixelColor(20, 20);
        const QColor inside = shot.pixelColor(30, 30);
        if (blur == 0) {
            EXPECT_EQ(corner, QColor(0xFF05122E)) << "outside the circle";
            continue;
        }
        // A blur that mixed in transparency at the edge would pull the corner towards the dark
        // ground. The corner must therefore stay close to a pixel 10 px further in, with 20 per
        // channel left for the picture's own gradient.
        EXPECT_NE(corner, QColor(0xFF05122E));
        EXPECT_NEAR(corner.red(), inside.red(), 20);
        EXPECT_NEAR(corner.green(), inside.green(), 20);
        EXPECT_NEAR(corner.blue(), inside.blue(), 20);
        const QColor opposite = shot.pixelColor(179, 119);
        EXPECT_NEAR(opposite.red(), shot.pixelColor(169, 109).red(), 20);
    }
}

}  // namespace
