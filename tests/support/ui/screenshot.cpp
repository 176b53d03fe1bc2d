/*
 * Places an item in a Qt Quick window, waits for frames and writes the rendered scene to a PNG
 * file. The two waiting helpers hand back the result of waitUntil, so a window that is never
 * exposed or drawn gives false.
 */
#include "testsupport/screenshot.h"

#include "testsupport/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtDebug>

namespace testsupport {

bool showFilling(QQuickWindow& window, QQuickItem& item) {
    item.setParentItem(window.contentItem());
    item.setSize(QSizeF(window.width(), window.height()));
    window.show();
    return waitUntil([&window] { return window.isExposed(); });
}

bool grabWindowPng(QQuickWindow& window, const QString& path) {
    const QImage image = window.grabWindow();
    if (image.isNull()) {
        qWarning("grabWindowPng: the window could not be rendered");
        return false;
    }
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        qWarning("grabWindowPng: cannot create folder %s", qPrintable(dir));
        return false;
    }
    if (!image.save(path, "PNG")) {
        qWarning("grabWindowPng: cannot write %s", qPrintable(path));
        return false;
    }
    return true;
}

bool frameShown(QQuickWindow& window) {
    bool swapped = false;
    auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.update();
    const bool ok = waitUntil([&] { return swapped; });
    // The lambda writes to a local by reference, so it is disconnected on success and timeout
    // alike; a later frame would otherwise write to a dead variable.
    QObject::disconnect(connection);
    return ok;
}

}  // namespace testsupport
