/*
 * Maps layout classes to and from their names and keeps one resolver per QML engine, as the
 * engine's child. C++ callers and the QML singleton both reach it through of(), so a class forced
 * from C++ shows up in QML bindings through sizeChanged. Without a forced class the resolver
 * answers desktop.
 */
#include "feature/components/kit/responsive/responsive.h"

#include <QQmlEngine>

namespace app {

namespace {

// QML's undefined arrives as an invalid QVariant and null as a null one.
bool absent(const QVariant& value) { return !value.isValid() || value.isNull(); }

}  // namespace

QString responsiveSizeName(ResponsiveSize size) {
    switch (size) {
    case ResponsiveSize::phone:
        return QStringLiteral("phone");
    case ResponsiveSize::phoneLandscape:
        return QStringLiteral("phoneLandscape");
    case ResponsiveSize::tablet:
        return QStringLiteral("tablet");
    case ResponsiveSize::desktop:
        break;
    }
    return QStringLiteral("desktop");
}

// Compares against responsiveSizeName(), so the spellings live in one place. The match is exact:
// "Tablet" gives none.
std::optional<ResponsiveSize> responsiveSizeFromName(const QString& name) {
    for (const ResponsiveSize size : {ResponsiveSize::phone, ResponsiveSize::phoneLandscape, ResponsiveSize::tablet,
                                      ResponsiveSize::desktop})
        if (responsiveSizeName(size) == name) return size;
    return std::nullopt;
}

QString responsiveSizeText(ResponsiveSize size) { return QStringLiteral("ResponsiveSize.") + responsiveSizeName(size); }

ResponsiveResolver::ResponsiveResolver(QQmlEngine& engine) : QObject(&engine) {}

QVariant ResponsiveResolver::pick(const QString& size, const QVariant& phone, const QVariant& phoneLandscape,
                                  const QVariant& tablet, const QVariant& desktop) const {
    // An unknown name with a null desktop value falls back twice: to desktop, then to the tablet
    // value.
    return responsivePick<QVariant>(responsiveSizeFromName(size).value_or(ResponsiveSize::desktop), phone,
                                    absent(phoneLandscape) ? std::nullopt : std::optional<QVariant>(phoneLandscape),
                                    tablet, absent(desktop) ? std::nullopt : std::optional<QVariant>(desktop));
}

ResponsiveResolver* ResponsiveResolver::of(QQmlEngine& engine) {
    if (auto* existing = engine.findChild<ResponsiveResolver*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    auto* resolver = new ResponsiveResolver(engine);
    // The engine already owns the resolver as its parent, so QML must not delete it as well.
    QQmlEngine::setObjectOwnership(resolver, QQmlEngine::CppOwnership);
    return resolver;
}

void ResponsiveResolver::setForced(QQmlEngine& engine, ResponsiveSize size) { of(engine)->setForcedSize(size); }

void ResponsiveResolver::clearForced(QQmlEngine& engine) { of(engine)->setForcedSize(std::nullopt); }

ResponsiveResolver* ResponsiveResolver::create(QQmlEngine* qmlEngine, QJSEngine*) { return of(*qmlEngine); }

void ResponsiveResolver::setForcedSize(std::optional<ResponsiveSize> size) {
    const ResponsiveSize before = this->size();
    forced_ = size;
    // Compares resolved classes, so forcing desktop on an unforced resolver emits nothing.
    if (this->size() != before) Q_EMIT sizeChanged();
}

}  // namespace app
