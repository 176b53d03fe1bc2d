#pragma once
// The layout switch: which of up to four layouts (phone, phone landscape,
// tablet, desktop) a view shows. Each window resolves its own layout class;
// the desktop client's windows are always `desktop`, whatever their size,
// unless a test forces another class on the window's engine.
//
// QML reads its window's class from the singleton `Responsive` of
// "Velmora.App":
//     Responsive.size       // "phone", "phoneLandscape", "tablet" or "desktop"
//     Responsive.isPhone    // phone or phone landscape
//     Responsive.pick(Responsive.size, phoneValue, phoneLandscapeValue, tabletValue, desktopValue)
// and builds the matching layout with ResponsiveBuilder (ResponsiveBuilder.qml).
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

class QJSEngine;
class QQmlEngine;

namespace app {

// In this order: classes are compared by position.
enum class ResponsiveSize { phone, phoneLandscape, tablet, desktop };

// "phone", "phoneLandscape", "tablet", "desktop".
QString responsiveSizeName(ResponsiveSize size);
// The class of a name; none for any other text.
std::optional<ResponsiveSize> responsiveSizeFromName(const QString& name);
// The text form: "ResponsiveSize." followed by the name.
QString responsiveSizeText(ResponsiveSize size);

// The value for a class. The desktop value falls back to the tablet one and
// the phone-landscape value to the phone one when absent.
template <typename T>
T responsivePick(ResponsiveSize size, T phone, std::optional<T> phoneLandscape, T tablet, std::optional<T> desktop) {
    switch (size) {
    case ResponsiveSize::phone:
        return phone;
    case ResponsiveSize::phoneLandscape:
        return phoneLandscape ? std::move(*phoneLandscape) : std::move(phone);
    case ResponsiveSize::tablet:
        return tablet;
    case ResponsiveSize::desktop:
        break;
    }
    return desktop ? std::move(*desktop) : std::move(tablet);
}

// One window's layout class, kept on its QML engine.
class ResponsiveResolver : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Responsive)
    QML_SINGLETON
    Q_PROPERTY(QString size READ sizeName NOTIFY sizeChanged)
    Q_PROPERTY(bool isPhone READ isPhone NOTIFY sizeChanged)

public:
    // No default constructor on purpose: Qt 6.4 would build the QML
    // singleton with it instead of calling create().
    explicit ResponsiveResolver(QQmlEngine& engine);

    ResponsiveSize size() const { return forced_.value_or(ResponsiveSize::desktop); }
    QString sizeName() const { return responsiveSizeName(size()); }
    bool isPhone() const { return size() == ResponsiveSize::phone || size() == ResponsiveSize::phoneLandscape; }

    // responsivePick for QML: the value for the class named `size` (an
    // unknown name counts as desktop); an undefined or null value counts as
    // absent. Pass Responsive.size so that a binding follows the class.
    Q_INVOKABLE QVariant pick(const QString& size, const QVariant& phone, const QVariant& phoneLandscape,
                              const QVariant& tablet, const QVariant& desktop) const;

    // The resolver of `engine`: created as the engine's child on the first
    // call, the existing one afterwards.
    static ResponsiveResolver* of(QQmlEngine& engine);
    // Makes every view of the engine's window use `size` (tests); the
    // window's own resolution (always desktop) otherwise.
    static void setForced(QQmlEngine& engine, ResponsiveSize size);
    static void clearForced(QQmlEngine& engine);
    // The QML singleton of an engine: its resolver.
    static ResponsiveResolver* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

Q_SIGNALS:
    void sizeChanged();

private:
    void setForcedSize(std::optional<ResponsiveSize> size);

    std::optional<ResponsiveSize> forced_;
};

}  // namespace app
