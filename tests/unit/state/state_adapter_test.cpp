// Fields of a state holder shown to QML: bindings follow the fields they read
// and only those, per engine, for as long as both sides live.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state/cubit.h"
#include "state/state_adapter.h"
#include "testsupport/adapter_notify.h"

namespace {

using state::EmitMode;
using testsupport::notifySpy;

// The defaulted equality compares marks element by element, so {7, 8} and {9, 9} are different
// states although the size shown for both is 2.
struct Profile {
    QString name;
    int count = 0;
    std::vector<int> marks;  // shown only as its size
    bool operator==(const Profile&) const = default;
};

class ProfileCubit : public state::Cubit<Profile> {
public:
    // Pass EmitMode::always where equal states must reach the adapter too. The start state is
    // "ann", 0 and no marks, which the tests expect to see before any emission.
    explicit ProfileCubit(EmitMode mode = EmitMode::distinct)
        : Cubit<Profile>("profile", Profile{"ann", 0, {}}, mode) {}
    void set(Profile next) { emit(std::move(next)); }
    // Applies the change to a copy of the current state. Nothing is emitted until the result goes
    // to set(), and untouched fields keep what earlier steps left in them.
    Profile with(auto change) const {
        Profile p = state();
        change(p);
        return p;
    }
};

// The name comes first on purpose: the test that destroys the adapter from the name's NOTIFY needs
// count and markCount to be still outstanding at that moment.
void bindProfile(ProfileCubit& cubit, state::StateAdapter& adapter) {
    state::bindCubit(cubit, adapter, state::field("name", &Profile::name), state::field("count", &Profile::count),
                     state::field("markCount", [](const Profile& p) { return static_cast<int>(p.marks.size()); }));
}

// Counts how often each binding of the probe item was evaluated.
class EvaluationCounter : public QObject {
    Q_OBJECT
public:
    std::map<QString, int> counts;
    // operator[] adds a missing entry at 0 before the increment, so after a clear() the map holds
    // just the bindings evaluated since. The tests rely on this when they compare whole maps.
    Q_INVOKABLE void seen(const QString& binding) { ++counts[binding]; }
};

// Each binding reports to the counter before it reads its one holder field, so an evaluation is
// counted even if the value comes out the same. The counter property is read as well, but it is
// set once and so triggers nothing.
constexpr const char* kProbeQml = R"(
import QtQml
QtObject {
    required property QtObject holder
    required property QtObject counter
    readonly property string name: { counter.seen("name"); return holder.name }
    readonly property int count: { counter.seen("count"); return holder.count }
    readonly property int markCount: { counter.seen("markCount"); return holder.markCount }
    function writeName(value) { holder.name = value }
}
)";

// One window's engine with a probe item bound to an adapter.
struct Window {
    // Members are destroyed in reverse order: the probe first, then the adapter and counter its
    // bindings read, and the engine last. Keep this order, or bindings could outlive the objects
    // they use.
    QQmlEngine engine;
    EvaluationCounter counter;
    std::unique_ptr<state::StateAdapter> adapter = std::make_unique<state::StateAdapter>();
    std::unique_ptr<QObject> probe;

    // Bind the adapter before calling this, because creating the probe evaluates its bindings at
    // once. A failed ASSERT leaves only this function, so callers check probe again before using
    // it.
    void load() {
        QQmlComponent component(&engine);
        component.setData(kProbeQml, QUrl(QStringLiteral("qrc:/state_adapter_test/Probe.qml")));
        // The probe's required properties must have values at creation, or creation fails. The
        // variants are made as QObject* to match the declared property type, and the caller owns
        // the returned object.
        probe.reset(component.createWithInitialProperties(
            {{"holder", QVariant::fromValue<QObject*>(adapter.get())},
             {"counter", QVariant::fromValue<QObject*>(&counter)}},
            engine.rootContext()));
        ASSERT_TRUE(probe) << component.errorString().toStdString();
    }
    QVariant shown(const char* name) const { return probe->property(name); }
};

// Destroys an adapter from one of its own NOTIFY signals.
class AdapterDestroyer : public QObject {
    Q_OBJECT
public:
    // Points at the test's own unique_ptr, so the reset also empties the owner and the adapter is
    // not deleted a second time when the test ends.
    std::unique_ptr<state::StateAdapter>* target = nullptr;
public Q_SLOTS:
    void destroyTarget() { target->reset(); }
};

struct Step {
    const char* what;
    std::function<void(Profile&)> change;
    // Shown afterwards, and how many re-evaluations (= NOTIFYs) each field caused.
    QString name;
    int count;
    int markCount;
    // Each number is checked twice, against the signal spy and against the binding's evaluation
    // count, so a NOTIFY must cause exactly one re-evaluation.
    int nameNotifies, countNotifies, markCountNotifies;
};

TEST(StateAdapterTest, EachBindingFollowsOnlyTheFieldItReads) {
    // Every state is emitted, so the holder also re-emits equal states.
    ProfileCubit cubit(EmitMode::always);
    Window window;
    bindProfile(cubit, *window.adapter);
    window.load();
    ASSERT_TRUE(window.probe);
    // The fields are there before the first emission.
    EXPECT_EQ(window.shown("name").toString(), "ann");
    EXPECT_EQ(window.shown("count").toInt(), 0);
    EXPECT_EQ(window.shown("markCount").toInt(), 0);
    window.counter.counts.clear();

    auto nameSpy = notifySpy(*window.adapter, "name");
    auto countSpy = notifySpy(*window.adapter, "count");
    auto markSpy = notifySpy(*window.adapter, "markCount");
    ASSERT_TRUE(nameSpy && countSpy && markSpy);

    // The steps build on each other: marks stay at two entries after {7, 8}, so {9, 9} notifies
    // nothing. In the last step count goes from 5 back to 1 and must notify, since what matters is
    // the value shown last, not whether 1 was shown before.
    const Step steps[] = {
        {"count changes", [](Profile& p) { p.count = 1; }, "ann", 1, 0, 0, 1, 0},
        {"name changes", [](Profile& p) { p.name = "bea"; }, "bea", 1, 0, 1, 0, 0},
        {"equal state re-emitted", [](Profile&) {}, "bea", 1, 0, 0, 0, 0},
        {"unselected part changes, size kept", [](Profile& p) { p.marks = {}; }, "bea", 1, 0, 0, 0, 0},
        {"selected size changes", [](Profile& p) { p.marks = {7, 8}; }, "bea", 1, 2, 0, 0, 1},
        {"contents change, size kept", [](Profile& p) { p.marks = {9, 9}; }, "bea", 1, 2, 0, 0, 0},
        {"two fields change at once", [](Profile& p) { p.name = "cy"; p.count = 5; }, "cy", 5, 2, 1, 1, 0},
        {"back to an earlier value", [](Profile& p) { p.count = 1; }, "cy", 1, 2, 0, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        window.counter.counts.clear();
        nameSpy->clear();
        countSpy->clear();
        markSpy->clear();

        // The checks follow without running the event loop, so the adapter and the bindings must
        // be up to date when set() returns.
        cubit.set(cubit.with(step.change));

        EXPECT_EQ(window.shown("name").toString(), step.name);
        EXPECT_EQ(window.shown("count").toInt(), step.count);
        EXPECT_EQ(window.shown("markCount").toInt(), step.markCount);
        EXPECT_EQ(nameSpy->count(), step.nameNotifies);
        EXPECT_EQ(countSpy->count(), step.countNotifies);
        EXPECT_EQ(markSpy->count(), step.markCountNotifies);
        // Reading a missing entry through operator[] gives 0, which is what a binding that did not
        // run should compare equal to.
        EXPECT_EQ(window.counter.counts["name"], step.nameNotifies);
        EXPECT_EQ(window.counter.counts["count"], step.countNotifies);
        EXPECT_EQ(window.counter.counts["markCount"], step.markCountNotifies);
    }
}

TEST(StateAdapterTest, TwoEnginesWithTheirOwnAdaptersStayApart) {
    ProfileCubit firstCubit;
    ProfileCubit secondCubit;
    Window first;
    Window second;
    bindProfile(firstCubit, *first.adapter);
    bindProfile(secondCubit, *second.adapter);
    first.load();
    second.load();
    ASSERT_TRUE(first.probe && second.probe);
    first.counter.counts.clear();
    second.counter.counts.clear();

    firstCubit.set(firstCubit.with([](Profile& p) { p.name = "dora"; }));
    secondCubit.set(secondCubit.with([](Profile& p) { p.count = 3; }));

    EXPECT_EQ(first.shown("name").toString(), "dora");
    EXPECT_EQ(first.shown("count").toInt(), 0);
    EXPECT_EQ(second.shown("name").toString(), "ann");
    EXPECT_EQ(second.shown("count").toInt(), 3);
    // Comparing the whole map also proves that no other binding ran: an evaluation of count would
    // add a second entry.
    EXPECT_EQ(first.counter.counts, (std::map<QString, int>{{"name", 1}}));
    EXPECT_EQ(second.counter.counts, (std::map<QString, int>{{"count", 1}}));

    // The second window going away leaves the first one bound.
    second.probe.reset();
    second.adapter.reset();
    firstCubit.set(firstCubit.with([](Profile& p) { p.count = 9; }));
    EXPECT_EQ(first.shown("count").toInt(), 9);
}

TEST(StateAdapterTest, HolderClosedOrDestroyedFirstLeavesTheLastValues) {
    enum class End { closed, destroyed };
    for (End end : {End::closed, End::destroyed}) {
        SCOPED_TRACE(end == End::closed ? "closed" : "destroyed");
        auto cubit = std::make_unique<ProfileCubit>();
        Window window;
        bindProfile(*cubit, *window.adapter);
        window.load();
        ASSERT_TRUE(window.probe);
        // Moves count away from its start value, so that the 4 expected later cannot be confused
        // with a field reset to 0.
        cubit->set(cubit->with([](Profile& p) { p.count = 4; }));
        EXPECT_TRUE(window.adapter->isBound());
        // Created after the change to 4, so the spy counts only what the end of the holder causes.
        auto countSpy = notifySpy(*window.adapter, "count");
        ASSERT_TRUE(countSpy);
        window.counter.counts.clear();

        if (end == End::closed) {
            cubit->close();
            cubit->set(cubit->with([](Profile& p) { p.count = 5; }));  // ignored by the closed holder
        } else {
            cubit.reset();
        }

        EXPECT_FALSE(window.adapter->isBound());
        EXPECT_EQ(window.shown("count").toInt(), 4);
        EXPECT_EQ(window.adapter->value("count").toInt(), 4);
        // Losing the holder must not look like a change of value: no NOTIFY, and so no binding
        // evaluated again.
        EXPECT_EQ(countSpy->count(), 0);
        EXPECT_TRUE(window.counter.counts.empty());
        // The adapter can still go after its holder.
        window.probe.reset();
        window.adapter.reset();
    }
}

TEST(StateAdapterTest, AdapterDestroyedFirstIsNeverTouchedAgain) {
    ProfileCubit cubit;
    std::vector<int> heardAfter;
    {
        // The adapter dies with this scope while the cubit lives on, so its listening has to end
        // with it.
        Window window;
        bindProfile(cubit, *window.adapter);
        window.load();
        ASSERT_TRUE(window.probe);
        window.probe.reset();
    }
    state::Subscription later = cubit.listen([&](const Profile& p) { heardAfter.push_back(p.count); });
    // Changes two shown fields, so an adapter still listening would have work to do. The single 1
    // heard also shows that listen() does not report the current state on subscribing, which would
    // have put a 0 in front.
    cubit.set(cubit.with([](Profile& p) { p.name = "eve"; p.count = 1; }));
    EXPECT_EQ(heardAfter, std::vector<int>{1});
}

TEST(StateAdapterTest, AdapterDestroyedByANotifyInTheMiddleOfAnEmission) {
    ProfileCubit cubit;
    auto adapter = std::make_unique<state::StateAdapter>();
    bindProfile(cubit, *adapter);
    std::vector<int> heardAfter;
    state::Subscription later = cubit.listen([&](const Profile& p) { heardAfter.push_back(p.count); });

    // The name's NOTIFY (the first field) destroys the adapter; the other
    // fields of the same state must not reach it.
    const QMetaObject* mo = adapter->metaObject();
    // The fields are added at run time, so there is no C++ signal to name in a connect. The signal
    // is looked up through the adapter's own meta-object instead.
    const QMetaMethod nameNotify = mo->property(mo->indexOfProperty("name")).notifySignal();
    QPointer<state::StateAdapter> watched(adapter.get());
    AdapterDestroyer destroyer;
    destroyer.target = &adapter;
    const QMetaMethod destroySlot =
        destroyer.metaObject()->method(destroyer.metaObject()->indexOfMethod("destroyTarget()"));
    // Both objects live in the same thread, so the slot runs directly, inside the emission that
    // set() starts.
    ASSERT_TRUE(QObject::connect(adapter.get(), nameNotify, &destroyer, destroySlot));

    // All three fields change, so count and markCount still have updates due when the name's
    // NOTIFY destroys the adapter.
    cubit.set(cubit.with([](Profile& p) { p.name = "fay"; p.count = 2; p.marks = {1}; }));

    EXPECT_FALSE(watched);
    // The other listener must get the very state during which the adapter went away, and the next
    // one too.
    EXPECT_EQ(heardAfter, std::vector<int>{2});
    cubit.set(cubit.with([](Profile& p) { p.count = 3; }));
    EXPECT_EQ(heardAfter, (std::vector<int>{2, 3}));
}

TEST(StateAdapterTest, QmlCannotWriteAField) {
    ProfileCubit cubit;
    Window window;
    bindProfile(cubit, *window.adapter);
    window.load();
    ASSERT_TRUE(window.probe);

    // An untyped parameter of a QML function is a QVariant to the meta-object system, hence the
    // argument type. The outcome is judged by the values below, not by the result of the call.
    QMetaObject::invokeMethod(window.probe.get(), "writeName", Q_ARG(QVariant, QVariant(QStringLiteral("mallory"))));

    EXPECT_EQ(window.adapter->value("name").toString(), "ann");
    EXPECT_EQ(window.shown("name").toString(), "ann");
    // The holder still feeds the field.
    cubit.set(cubit.with([](Profile& p) { p.name = "gil"; }));
    EXPECT_EQ(window.shown("name").toString(), "gil");
}

TEST(StateAdapterTest, UnusableOrRepeatedKeysAreRefusedAndBindNothing) {
    ProfileCubit cubit;
    // Some of these, such as "1st" and "dash-ed", are not identifiers that QML could read as a
    // property. Others, such as objectName and deleteLater, are already members of QObject.
    const QString refused[] = {"", "1st", "has space", "dash-ed", "objectName", "keys", "valueChanged",
                               "destroyed", "deleteLater", "QObject"};
    for (const QString& key : refused) {
        SCOPED_TRACE(key.toStdString());
        state::StateAdapter adapter;
        // The usable field is given first, so the empty key list below shows that a refused call
        // does not keep the fields that came before the bad one.
        EXPECT_THROW(state::bindCubit(cubit, adapter, state::field("count", &Profile::count),
                                      state::field(key, &Profile::name)),
                     std::invalid_argument);
        EXPECT_TRUE(adapter.keys().isEmpty());
        EXPECT_FALSE(adapter.isBound());
    }

    state::StateAdapter adapter;
    EXPECT_THROW(state::bindCubit(cubit, adapter, state::field("count", &Profile::count),
                                  state::field("count", &Profile::count)),
                 std::invalid_argument);
    EXPECT_TRUE(adapter.keys().isEmpty());

    // A second holder may add fields of its own, not take over existing ones.
    ProfileCubit other;
    // The same adapter refused a call just before and must still accept a correct one.
    state::bindCubit(cubit, adapter, state::field("name", &Profile::name));
    // The count key would be new here, but name is taken, so the whole call is refused and count
    // is not added either.
    EXPECT_THROW(state::bindCubit(other, adapter, state::field("count", &Profile::count),
                                  state::field("name", &Profile::name)),
                 std::invalid_argument);
    EXPECT_EQ(adapter.keys(), QStringList{"name"});
    // Only the key has to be unique: both fields read Profile::name, each from its own holder, so
    // "hal" must not show up under name.
    state::bindCubit(other, adapter, state::field("otherName", &Profile::name));
    other.set(other.with([](Profile& p) { p.name = "hal"; }));
    EXPECT_EQ(adapter.value("otherName").toString(), "hal");
    EXPECT_EQ(adapter.value("name").toString(), "ann");
}

}  // namespace

#include "state_adapter_test.moc"
