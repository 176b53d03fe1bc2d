// The floor of the start-up benchmark: the smallest Qt host of one
// WebEngineView that loads a page (the address given as its argument) in a
// 1280x800 window. Prints the monotonic time of its first frame as the
// client does under VELMORA_REPORT_FIRST_FRAME.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    const QString url = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("http://127.0.0.1:18080/");
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("address"), url}});
    engine.loadData(R"(import QtQuick
import QtWebEngine
Window {
    required property string address
    width: 1280; height: 800; visible: true
    WebEngineView { anchors.fill: parent; url: address }
})");
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::fprintf(stderr, "bare host: first frame at %lld.%09ld\n", static_cast<long long>(ts.tv_sec), ts.tv_nsec);
        std::fflush(stderr);
        QObject::disconnect(window, &QQuickWindow::frameSwapped, nullptr, nullptr);
    });
    return app.exec();
}
