/*
 * Offers named values to QML as properties that only C++ can change. A field must first be added
 * with define, which vets its name; publish then replaces the value and throws for a name never
 * defined. Subscriptions handed to keep stay here until unbind, or until a later keep finds them
 * ended. Unbinding leaves the fields and their last values in place.
 */
#include "state/state_adapter.h"

#include <QQmlEngine>
#include <QtGlobal>

#include <algorithm>

namespace state {

namespace {

bool isIdentifier(const QString& key) {
    // The empty test must come first, since front() needs a character. "user_1" passes; "1st" and
    // "a-b" do not.
    if (key.isEmpty() || key.front().isDigit()) return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

// Names the adapter object itself answers to in QML (objectName, keys,
// valueChanged, destroyed, deleteLater, ...): a field must not hide them.
bool isOwnMember(const QString& key) {
    if (key == u"QObject") return true;
    const QMetaObject& mo = StateAdapter::staticMetaObject;
    if (mo.indexOfProperty(key.toUtf8().constData()) >= 0) return true;
    for (int i = 0; i < mo.methodCount(); ++i) {
        // name() carries no parameter list, so one match covers every overload, inherited ones
        // included.
        if (mo.method(i).name() == key.toUtf8()) return true;
    }
    return false;
}

}  // namespace

StateAdapter::StateAdapter(QObject* parent) : QQmlPropertyMap(this, parent) {
    // QML never takes this object over, even when it reaches QML without a parent.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

StateAdapter::~StateAdapter() = default;

void StateAdapter::checkNewKey(const QString& key) const {
    if (!isIdentifier(key))
        throw std::invalid_argument("StateAdapter: \"" + key.toStdString() + "\" is no usable property name");
    if (isOwnMember(key))
        throw std::invalid_argument("StateAdapter: \"" + key.toStdString() + "\" is a name of the adapter itself");
    if (contains(key))
        throw std::invalid_argument("StateAdapter: the field \"" + key.toStdString() + "\" is already defined");
}

void StateAdapter::define(const QString& key, const QVariant& value) {
    checkNewKey(key);
    insert(key, value);
    // insert() returns nothing and can refuse a reserved name with just a warning, so looking the
    // key up again is what reveals a refusal.
    if (!contains(key))
        throw std::invalid_argument("StateAdapter: the field \"" + key.toStdString() + "\" was refused");
}

void StateAdapter::publish(const QString& key, const QVariant& value) {
    if (!contains(key))
        throw std::invalid_argument("StateAdapter: the field \"" + key.toStdString() + "\" was never defined");
    insert(key, value);
}

void StateAdapter::keep(Subscription subscription) {
    // Sweeping on each call keeps ended subscriptions from piling up.
    std::erase_if(subscriptions_, [](const Subscription& s) { return !s.isActive(); });
    if (subscription.isActive()) subscriptions_.push_back(std::move(subscription));
}

void StateAdapter::unbind() { subscriptions_.clear(); }

bool StateAdapter::isBound() const {
    // Subscriptions may end while still stored, so a non-empty list alone proves nothing.
    return std::any_of(subscriptions_.begin(), subscriptions_.end(),
                       [](const Subscription& s) { return s.isActive(); });
}

QVariant StateAdapter::updateValue(const QString& key, const QVariant& input) {
    Q_UNUSED(input);
    qWarning("StateAdapter: QML may not write the field \"%s\"; it follows its state holder", qPrintable(key));
    // The map stores whatever is returned here, so handing back the current value undoes the
    // write.
    return value(key);
}

}  // namespace state
