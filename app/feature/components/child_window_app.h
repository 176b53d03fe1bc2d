#pragma once
// What the frame of a child window (ChildWindowFrame.qml) reads from the
// window's application: the application's font and the languages the window
// can show. The training and settings windows' applications derive from it.
#include <QObject>
#include <QString>
#include <QStringList>

namespace app {

class ChildWindowApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)

public:
    ChildWindowApp();
    QString fontFamily() const { return fontFamily_; }
    // The language tags of the supported locales.
    static QStringList supportedLocales();

private:
    QString fontFamily_;
};

}  // namespace app
