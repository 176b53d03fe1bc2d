#pragma once
// The texts of one catalog, offered to the QML of one engine.
//
// `t` is the text tree as plain JavaScript objects: constant texts are
// strings, templates are functions taking an object of named parameters
//   Text { text: Provider.t.common.cancel }
//   Text { text: Provider.t.recording.duration.hours({ hours: 2 }) }
// `tr` is a function giving the value at a dotted path (a text, the composed
// text when parameters are passed, undefined for a path that is no key)
//   Text { text: Provider.tr("recording.duration.hours", { hours: 2 }) }
// Both are properties with the notify signal `changed`, so every binding that
// reads them re-evaluates when provide() switches to another catalog, and
// only then. A template called without a parameter throws a TypeError naming
// the key and the parameter.
//
// The JavaScript objects of a catalog are built once per provider, on first
// use, and kept.
#include <QJSValue>
#include <QObject>
#include <QString>

#include <map>

#include "i18n/catalog.h"

class QJSEngine;

namespace i18n {

class QmlTextProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QJSValue t READ tree NOTIFY changed)
    Q_PROPERTY(QJSValue tr READ lookupFunction NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QString languageTag READ languageTag NOTIFY changed)

public:
    // The provider may be a child of `engine`. Throws std::runtime_error if
    // the engine cannot evaluate the provider's helper scripts.
    QmlTextProvider(QJSEngine& engine, const Catalog& initial, QString languageTag, QObject* parent = nullptr);
    ~QmlTextProvider() override;

    // Provides `catalog` (whose locale has the tag `languageTag`) from now
    // on. Emits `changed` (and bumps `revision`) only when it differs from the
    // catalog provided so far.
    void provide(const Catalog& catalog, const QString& languageTag);
    const Catalog& catalog() const { return *catalog_; }
    const QString& languageTag() const { return languageTag_; }

    QJSValue tree();
    QJSValue lookupFunction();
    // Counts the switches to another catalog.
    int revision() const { return revision_; }

signals:
    void changed();

private:
    struct Built {
        QJSValue tree;
        QJSValue lookup;
    };
    const Built& built();

    QJSEngine& engine_;
    const Catalog* catalog_;
    QString languageTag_;
    int revision_ = 0;
    QJSValue builder_;
    std::map<const Catalog*, Built> cache_;
};

}  // namespace i18n
