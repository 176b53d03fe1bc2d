#pragma once
// Selected fields of a state holder's state, shown to QML as properties.
//
//     state::StateAdapter startup;   // owned by a view controller of one window
//     state::bindCubit(cubit, startup,
//                      state::field("kind", [](const StartupState& s) { return kindName(s.kind); }),
//                      state::field("finished", &StartupState::finished));
//     // QML: Text { text: controller.startup.kind }
//
// Why a property map (QQmlPropertyMap) and not one object per field with a
// `value` property: every key of the map is a property of its own with its
// own NOTIFY signal, and the map fires that signal only when the key's value
// differs from the one it holds. A binding therefore depends on exactly the
// fields it reads and re-evaluates only when one of those changes, QML reads
// a field by its name (`holder.kind`, no `.value` hop), and one non-template
// class serves every holder, so moc needs nothing per state type. The price:
// values travel as QVariant, so their type is fixed by the selector on the
// C++ side, not checked by QML tooling. Before a value reaches the map,
// bindCubit compares it with the selector's previous result using the
// field type's own operator==, so a QVariant comparison can neither hide a
// change nor invent one.
//
// Lifetime: the adapter holds the subscriptions that feed it, never the
// holder. Destroying the adapter cancels them; destroying or closing the
// holder first leaves the adapter with the last values it received. Either
// side may go first, also in the middle of an emission.
//
// An adapter belongs to one window: it is created by that window's view
// controller (or as its child), never shared between engines and never a
// process-wide object. All of it runs on the GUI thread.
#include <QPointer>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariant>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "state/cubit.h"

namespace state {

class StateAdapter : public QQmlPropertyMap {
    Q_OBJECT

public:
    explicit StateAdapter(QObject* parent = nullptr);
    ~StateAdapter() override;

    // Throws std::invalid_argument unless `key` can be defined: a name of
    // letters, digits and underscores not starting with a digit, not yet on
    // the adapter and not a member of the adapter object itself.
    void checkNewKey(const QString& key) const;
    // Adds `key` with its first value (checked as by checkNewKey).
    void define(const QString& key, const QVariant& value);
    // Sets a defined key from C++. Its NOTIFY fires when the value differs
    // from the current one, and only then. Throws std::invalid_argument for
    // a key that was never defined.
    void publish(const QString& key, const QVariant& value);

    // Keeps a subscription that feeds this adapter; cancelled with the
    // adapter or by unbind().
    void keep(Subscription subscription);
    // Stops every update; the current values stay.
    void unbind();
    // Whether a holder still feeds the adapter (false once every holder
    // bound to it was closed or destroyed, or after unbind()).
    bool isBound() const;

protected:
    // QML reads the fields but never writes them: the holder is their only
    // source. A write from QML keeps the current value and logs a warning.
    QVariant updateValue(const QString& key, const QVariant& input) override;

private:
    std::vector<Subscription> subscriptions_;
};

// One selected field: the property name and how to read it from the state
// (a callable taking the state, or a pointer to a data member). The result
// must be equality-comparable and a value QML can read from a QVariant
// (QString, bool, a number, a QVariantList or QVariantMap, a QObject*):
// map enums and std:: types to one of those in the selector.
template <typename Select>
struct Field {
    QString key;
    Select select;
};

template <typename Select>
Field<std::decay_t<Select>> field(QString key, Select&& select) {
    return {std::move(key), std::forward<Select>(select)};
}

namespace detail {

template <typename S, typename Select>
using FieldValue = std::decay_t<std::invoke_result_t<const Select&, const S&>>;

template <typename T>
QVariant toVariant(const T& value) {
    if constexpr (std::is_constructible_v<QVariant, const T&>) {
        return QVariant(value);
    } else {
        return QVariant::fromValue(value);
    }
}

}  // namespace detail

// Shows the selected fields of `cubit`'s state on `adapter`: each key is
// defined at once with the current state's value, then follows every state
// the cubit emits until the cubit closes or either side is destroyed. Throws
// std::invalid_argument, binding nothing, when a key is selected twice, is
// already on the adapter or is no usable property name. Binding a closed
// cubit defines the keys with its final state.
template <typename S, typename... Selects>
void bindCubit(Cubit<S>& cubit, StateAdapter& adapter, Field<Selects>... fields) {
    static_assert(sizeof...(Selects) > 0, "bindCubit needs at least one field");
    static_assert((std::equality_comparable<detail::FieldValue<S, Selects>> && ...),
                  "a selected field must be comparable with operator==");
    using Values = std::tuple<detail::FieldValue<S, Selects>...>;
    using Fields = std::tuple<Field<Selects>...>;

    const std::vector<QString> keys{fields.key...};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (keys[i] == keys[j])
                throw std::invalid_argument("bindCubit: the field \"" + keys[i].toStdString() + "\" is selected twice");
        }
        adapter.checkNewKey(keys[i]);
    }

    Values initial{std::invoke(fields.select, cubit.state())...};
    auto shared = std::make_shared<std::pair<Fields, Values>>(Fields{std::move(fields)...}, std::move(initial));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto& fs = shared->first;
        auto& last = shared->second;
        (adapter.define(std::get<I>(fs).key, detail::toVariant(std::get<I>(last))), ...);
    }(std::index_sequence_for<Selects...>{});

    QPointer<StateAdapter> target(&adapter);
    adapter.keep(cubit.listen([target, shared](const S& next) {
        // Plain references, not a structured binding: clang 14 cannot capture
        // those in the lambdas below.
        auto& fs = shared->first;
        auto& last = shared->second;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // A NOTIFY handler may destroy the adapter: check before each field.
            (
                [&] {
                    if (!target) return;
                    auto value = std::invoke(std::get<I>(fs).select, next);
                    if (value == std::get<I>(last)) return;
                    std::get<I>(last) = std::move(value);
                    target->publish(std::get<I>(fs).key, detail::toVariant(std::get<I>(last)));
                }(),
                ...);
        }(std::index_sequence_for<Selects...>{});
    }));
}

}  // namespace state
