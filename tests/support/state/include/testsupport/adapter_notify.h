#pragma once
// Counting what QML would hear of one field of a state::StateAdapter: the
// field's own NOTIFY signal (the map's valueChanged is for writes from QML
// only).
#include <QMetaObject>
#include <QMetaProperty>
#include <QSignalSpy>

#include <memory>

#include "state/state_adapter.h"

namespace testsupport {

// A spy on the NOTIFY signal of `key`; none when the adapter has no such field.
inline std::unique_ptr<QSignalSpy> notifySpy(state::StateAdapter& adapter, const char* key) {
    const QMetaObject* mo = adapter.metaObject();
    const int index = mo->indexOfProperty(key);
    if (index < 0 || !mo->property(index).hasNotifySignal()) return nullptr;
    return std::make_unique<QSignalSpy>(&adapter, mo->property(index).notifySignal());
}

}  // namespace testsupport
