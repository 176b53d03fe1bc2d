/*
 * Checks the contract of a state holder that keeps one value and passes new ones to its listeners.
 * Small subclasses open up the emit call, and the tests push values through it and compare what
 * listeners or an observer recorded. Covered are the filtering of equal states, the order of
 * listeners, closing, and cancelling or adding listeners while an emission is running. The rest
 * concerns the lifetime of subscription handles and the errors and changes that reach the
 * observer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/cubit.h"
#include "testsupport/recording_observer.h"

namespace {

using state::Cubit;
using state::EmitMode;
using state::Subscription;

// Starts at 0, so with the default mode a first set(0) is not heard.
class CounterCubit : public Cubit<int> {
public:
    explicit CounterCubit(EmitMode mode = EmitMode::distinct, state::StateObserver* observer = nullptr)
        : Cubit<int>("counter", 0, mode, observer) {}
    void set(int value) { emit(value); }
};

struct EmitModeCase {
    EmitMode mode;
    std::vector<int> heard;
};

class CubitEmitModeTest : public ::testing::TestWithParam<EmitModeCase> {};

// With distinct, each value is compared with the current state, not with everything heard so far.
// From 0, the values 0, 1, 1, 2, 2, 1 give 1, 2, 1: the last 1 differs from the 2 before it and
// passes. With always, all six are heard.
TEST_P(CubitEmitModeTest, FiltersEqualStatesOnlyWhenDistinct) {
    CounterCubit cubit(GetParam().mode);
    std::vector<int> heard;
    Subscription sub = cubit.listen([&](const int& s) { heard.push_back(s); });

    for (int value : {0, 1, 1, 2, 2, 1}) cubit.set(value);

    EXPECT_EQ(heard, GetParam().heard);
    EXPECT_EQ(cubit.state(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, CubitEmitModeTest,
                         ::testing::Values(EmitModeCase{EmitMode::distinct, {1, 2, 1}},
                                           EmitModeCase{EmitMode::always, {0, 1, 1, 2, 2, 1}}),
                         [](const auto& p) {
                             return std::string(p.param.mode == EmitMode::distinct ? "Distinct" : "Always");
                         });

TEST(CubitTest, ListenersHearInRegistrationOrder) {
    CounterCubit cubit;
    std::vector<std::string> calls;
    Subscription a = cubit.listen([&](const int& s) { calls.push_back("a" + std::to_string(s)); });
    Subscription b = cubit.listen([&](const int& s) { calls.push_back("b" + std::to_string(s)); });
    cubit.set(1);
    // Cancelled between two emissions, so b misses the 2 while a still hears it.
    b.cancel();
    cubit.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_TRUE(a.isActive());
    EXPECT_FALSE(b.isActive());
}

TEST(CubitTest, StateWithoutEqualityNeedsAlwaysMode) {
    // Has no operator==, so a holder of it cannot tell whether two states are equal.
    struct Opaque {
        int v;
    };
    class OpaqueCubit : public Cubit<Opaque> {
    public:
        explicit OpaqueCubit(EmitMode mode) : Cubit<Opaque>("opaque", Opaque{0}, mode) {}
        void set(int v) { emit(Opaque{v}); }
    };
    // The missing comparison is found at run time, in the constructor, so the mistake shows before
    // any state is emitted.
    EXPECT_THROW(OpaqueCubit{EmitMode::distinct}, std::logic_error);

    OpaqueCubit cubit(EmitMode::always);
    int heard = 0;
    Subscription sub = cubit.listen([&](const Opaque&) { ++heard; });
    // Holds the same number as the initial state and is still heard, as is its repetition.
    cubit.set(0);
    cubit.set(0);
    EXPECT_EQ(heard, 2);
}

TEST(CubitCloseTest, NothingIsEmittedAfterClose) {
    CounterCubit cubit;
    std::vector<int> heard;
    Subscription sub = cubit.listen([&](const int& s) { heard.push_back(s); });
    cubit.set(1);

    cubit.close();
    cubit.close();  // idempotent
    cubit.set(2);
    // Adds 100 to what it hears, so a value reaching this listener could be told apart from one
    // reaching the first. Listening on a closed holder gives a handle that is inactive from the
    // start.
    Subscription late = cubit.listen([&](const int& s) { heard.push_back(100 + s); });
    cubit.set(3);

    EXPECT_TRUE(cubit.isClosed());
    // The last state before closing stays readable; the 2 and the 3 leave no trace.
    EXPECT_EQ(cubit.state(), 1);
    EXPECT_EQ(heard, std::vector<int>{1});
    EXPECT_FALSE(sub.isActive());
    EXPECT_FALSE(late.isActive());
}

TEST(CubitCloseTest, CloseDuringEmissionStopsRemainingListeners) {
    CounterCubit cubit;
    std::vector<std::string> calls;
    Subscription a = cubit.listen([&](const int&) {
        calls.push_back("a");
        // The emission of 1 is still under way here, and b, next in order, must not be called any
        // more.
        cubit.close();
    });
    Subscription b = cubit.listen([&](const int&) { calls.push_back("b"); });
    cubit.set(1);
    EXPECT_EQ(calls, std::vector<std::string>{"a"});
}

// Listeners that cancel subscriptions while an emission is running.
class CubitCancelDuringEmissionTest : public ::testing::Test {
protected:
    CounterCubit cubit;
    std::vector<std::string> calls;
    // Optional, so that a listener can destroy a handle in mid-emission by resetting it. Declared
    // after the holder, the handles are destroyed before it.
    std::optional<Subscription> first, second, third;

    // The name is copied into the returned listener because the caller's temporary string is gone
    // by the time it is called.
    auto recorder(const std::string& name) {
        return [this, name](const int& s) { calls.push_back(name + std::to_string(s)); };
    }
};

TEST_F(CubitCancelDuringEmissionTest, ListenerCancelsItself) {
    first = cubit.listen([this](const int& s) {
        calls.push_back("first" + std::to_string(s));
        // Cancelling in the middle of its own call must not make the emission skip the next
        // listener: second still hears the 1, and from then on it is alone.
        first->cancel();
    });
    second = cubit.listen(recorder("second"));
    cubit.set(1);
    cubit.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first1", "second1", "second2"}));
}

TEST_F(CubitCancelDuringEmissionTest, ListenerCancelsOneNotYetReached) {
    first = cubit.listen([this](const int& s) {
        calls.push_back("first" + std::to_string(s));
        // On the first emission this removes third before its turn, so it never hears anything. On
        // the second the optional is already empty and the reset does nothing.
        third.reset();  // destroying the handle cancels too
    });
    second = cubit.listen(recorder("second"));
    third = cubit.listen(recorder("third"));
    cubit.set(1);
    cubit.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first1", "second1", "first2", "second2"}));
}

TEST_F(CubitCancelDuringEmissionTest, ListenerAddedDuringEmissionHearsOnlyLaterStates) {
    first = cubit.listen([this](const int& s) {
        // Registered while 1 is being delivered, third hears 2 first. The check keeps the second
        // emission from registering it again.
        if (!third) third = cubit.listen(recorder("third"));
        calls.push_back("first" + std::to_string(s));
    });
    cubit.set(1);
    cubit.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first1", "first2", "third2"}));
}

TEST(CubitSubscriptionTest, OutlivingTheHolderIsHarmless) {
    Subscription sub;
    {
        CounterCubit cubit;
        sub = cubit.listen([](const int&) {});
        EXPECT_TRUE(sub.isActive());
    }
    EXPECT_FALSE(sub.isActive());
    // Cancelling after the holder has been destroyed must be a harmless no-op.
    sub.cancel();
}

TEST(CubitSubscriptionTest, ReleasesTheListenerOnCancel) {
    CounterCubit cubit;
    auto token = std::make_shared<int>(0);
    Subscription sub = cubit.listen([token](const int&) {});
    // One reference is the local token, the other the copy captured by the listener. After cancel
    // the count is back to 1, so captured resources are freed at once and not only with the
    // holder.
    EXPECT_EQ(token.use_count(), 2);
    sub.cancel();
    EXPECT_EQ(token.use_count(), 1);
}

class CubitObserverTest : public ::testing::Test {
protected:
    // Declared before the holder, which keeps a pointer to it, so it is built first and destroyed
    // last.
    testsupport::RecordingObserver observer;
    CounterCubit cubit{EmitMode::distinct, &observer};
};

TEST_F(CubitObserverTest, AddErrorReachesTheObserverWithTheHolderName) {
    cubit.addError(std::make_exception_ptr(std::runtime_error("request failed")));
    EXPECT_EQ(observer.errors, std::vector<std::string>{"counter: request failed"});
}

TEST_F(CubitObserverTest, ThrowingListenerIsReportedAndOthersStillHear) {
    std::vector<int> heard;
    // Registered first on purpose: the exception must neither leave set nor keep the next listener
    // from hearing the 1.
    Subscription bad = cubit.listen([](const int&) { throw std::runtime_error("listener broke"); });
    Subscription good = cubit.listen([&](const int& s) { heard.push_back(s); });
    EXPECT_NO_THROW(cubit.set(1));
    EXPECT_EQ(heard, std::vector<int>{1});
    EXPECT_EQ(observer.errors, std::vector<std::string>{"counter: listener broke"});
}

TEST_F(CubitObserverTest, AcceptedChangesAreDescribed) {
    cubit.set(1);
    // Equal to the current state and dropped by the distinct mode, so no change is described for
    // it.
    cubit.set(1);
    cubit.set(2);
    EXPECT_EQ(observer.changes, (std::vector<std::string>{"counter: 0 -> 1", "counter: 1 -> 2"}));
}

TEST_F(CubitObserverTest, ObserverCanBeReplaced) {
    testsupport::RecordingObserver other;
    // Takes the place of the earlier observer instead of joining it, so the error below reaches
    // only the new one.
    cubit.setObserver(&other);
    cubit.addError(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_EQ(other.errors, std::vector<std::string>{"counter: late"});
}

}  // namespace
