// A window's toasts: the facade's operations, how repeats merge, the toasts'
// time and closing on virtual time, and the overlay entry that draws them.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/components/toast/toast.h"
#include "core/components/toast/toast_stack.h"
#include "core/components/toast/toaster.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ActiveToast;
using app::Toast;
using app::ToastInsets;
using app::ToastStack;
using app::ToastType;

// An overlay of a page: records what the toaster puts into it and counts the
// closings the stack it draws plays.
struct FakeOverlay : app::ToastOverlaySlot {
    // The stack this overlay holds at the moment, null before the first insertion and after its
    // removal. Tests compare it with the toaster's own entry, because the two may differ while a
    // frame is being built.
    ToastStack* stack = nullptr;
    int inserted = 0;
    int removed = 0;
    // Counts change signals that carry the hiding role, so a second dismissal that signalled again
    // would show up here even though the toast already reads as hiding.
    int closings = 0;

    void insertStack(ToastStack* s) override {
        stack = s;
        ++inserted;
        // The stack is both sender and context object, so the connection ends with the stack. The
        // lambda holds a plain pointer to the overlay, which therefore has to stay alive as long
        // as the stack can still signal.
        QObject::connect(s, &QAbstractItemModel::dataChanged, s,
                         [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                             if (roles.contains(ToastStack::HidingRole)) ++closings;
                         });
    }
    void removeStack(ToastStack* s) override {
        // A removal of some other stack is counted but leaves the recorded one alone.
        if (stack == s) stack = nullptr;
        ++removed;
    }
};

// One window: virtual time, its frames and its toaster with one overlay.
struct Window {
    testsupport::VirtualWindow async;
    // The order of the members matters: the frames need the scheduler, and the toaster needs both
    // the context and the frames. Destruction runs the other way round, so the toaster goes while
    // everything it refers to is still alive.
    testsupport::VirtualFrames frames{async.scheduler};
    FakeOverlay overlay;  // outlives the toaster, as a page outlives nothing of it
    app::Toaster toaster{async.ctx, frames};
    // The time that at() has reached. Advancing the scheduler directly does not move this value,
    // so a later at() would then count from the wrong place.
    std::int64_t nowMs = 0;

    // Without an overlay the toaster has nowhere to put an entry until a test attaches one itself.
    explicit Window(bool withOverlay = true) {
        if (withOverlay) toaster.attachOverlay(overlay);
    }
    // Takes a time since the window's start and advances by the difference: at(9999) after
    // at(5000) runs 4999 ms. The same time twice advances by nothing. A time in the past fails the
    // test and leaves the clock where it was.
    void at(std::int64_t ms) {
        ASSERT_GE(ms, nowMs);
        async.scheduler.advance(std::chrono::milliseconds(ms - nowMs));
        nowMs = ms;
    }
    // What the window shows: "#id type message open|hiding" per toast, oldest
    // first; the model's toasts and the drawn rows must agree.
    std::string shown() const {
        std::string out;
        ToastStack* stack = toaster.entry();
        for (const ActiveToast& t : toaster.toasts()) {
            if (!out.empty()) out += "; ";
            out += "#" + std::to_string(t.id) + " " + app::toastTypeName(t.item.type) + " " +
                   t.item.message.toStdString();
            // The state is left out while there is no entry, so a waiting toast reads "#0 info
            // early" and a drawn one "#0 info early open".
            if (stack) out += stack->isHiding(t.id) ? " hiding" : " open";
        }
        // Appending this text makes the comparison with the expected string fail, so each use of
        // shown() also checks the number of rows. It compares the counts and not the ids.
        if (stack && stack->ids().size() != toaster.toasts().size()) out += " (rows differ)";
        return out;
    }
};

// ---------------------------------------------------------------------------
// The facade: type, duration, close button and merging per operation.

struct FacadeCase {
    const char* what;
    std::function<void(app::Toaster&)> call;
    ToastType type;
    // None means that the toast has no time of its own and stays until it is dismissed.
    std::optional<std::chrono::milliseconds> duration;
    bool closable;
};

// Each case gets a fresh window, so the first toast is surely the one the case made and its reset
// count starts at 0.
TEST(ToastTest, EachOperationShowsItsTypeDurationAndCloseButton) {
    const FacadeCase cases[] = {
        {"show error", [](auto& t) { Toast::show(t, "m", ToastType::error); }, ToastType::error, 10s, true},
        {"show warning", [](auto& t) { Toast::show(t, "m", ToastType::warning); }, ToastType::warning, 10s, true},
        {"show success", [](auto& t) { Toast::show(t, "m", ToastType::success); }, ToastType::success, 3s, false},
        {"show info", [](auto& t) { Toast::show(t, "m", ToastType::info); }, ToastType::info, 3s, false},
        {"show with a duration", [](auto& t) { Toast::show(t, "m", ToastType::info, {.duration = 7s}); },
         ToastType::info, 7s, false},
        {"success", [](auto& t) { Toast::success(t, "m"); }, ToastType::success, 3s, false},
        {"success with a duration", [](auto& t) { Toast::success(t, "m", 1500ms); }, ToastType::success, 1500ms,
         false},
        {"error", [](auto& t) { Toast::error(t, "m"); }, ToastType::error, 10s, true},
        {"error with a duration", [](auto& t) { Toast::error(t, "m", 2s); }, ToastType::error, 2s, true},
        {"warning", [](auto& t) { Toast::warning(t, "m"); }, ToastType::warning, 10s, true},
        {"warning with a duration", [](auto& t) { Toast::warning(t, "m", 4s); }, ToastType::warning, 4s, true},
        {"info", [](auto& t) { Toast::info(t, "m"); }, ToastType::info, 3s, false},
        {"persistent", [](auto& t) { Toast::persistent(t, "m"); }, ToastType::warning, std::nullopt, false},
    };
    for (const FacadeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        c.call(w.toaster);
        ASSERT_EQ(w.toaster.toasts().size(), 1u);
        const ActiveToast& t = w.toaster.toasts().front();
        EXPECT_EQ(t.item.message, "m");
        EXPECT_EQ(t.item.type, c.type);
        EXPECT_EQ(t.item.closable, c.closable);
        // The table holds milliseconds and the toast holds Micros, so the value is converted
        // before the optionals are compared. A missing duration stays missing rather than turning
        // into zero.
        EXPECT_EQ(t.duration, c.duration ? std::optional<async::Micros>(*c.duration) : std::nullopt);
        EXPECT_EQ(t.resetCount, 0);
        EXPECT_FALSE(t.closing);
    }
}

// A repeat of a shown toast adds no second one in any of these cases. What differs is whether the
// repeat is counted as a reset, which is what merging means here.
TEST(ToastTest, OnlyWarningsAndAskedShowsMerge) {
    struct MergeCase {
        const char* what;
        std::function<void(app::Toaster&)> call;
        // What one repeat adds to the toast's reset count: 1 when it merges, 0 when it is just
        // dropped.
        int resetCount;
    };
    const MergeCase cases[] = {
        {"error", [](auto& t) { Toast::error(t, "m", 2s); }, 0},
        {"success", [](auto& t) { Toast::success(t, "m", 2s); }, 0},
        {"info", [](auto& t) { Toast::info(t, "m"); }, 0},
        {"warning", [](auto& t) { Toast::warning(t, "m", 2s); }, 1},
        {"show without merge", [](auto& t) { Toast::show(t, "m", ToastType::error, {.duration = 2s}); }, 0},
        {"show with merge", [](auto& t) { Toast::show(t, "m", ToastType::error, {.duration = 2s, .merge = true}); }, 1},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        c.call(w.toaster);
        // Copied before the repeats, so it can be compared with the duration afterwards.
        // Dereferencing is fine because all of these cases give a toast with a duration.
        const async::Micros first = *w.toaster.toasts().front().duration;
        // A different toast in between shows that a repeat is looked for among all shown toasts,
        // not just compared with the latest one.
        Toast::show(w.toaster, "other", ToastType::info);
        c.call(w.toaster);
        c.call(w.toaster);
        // Three calls and one other toast leave two toasts. With merging, the two repeats give a
        // reset count of 2 * 1 = 2, otherwise 2 * 0 = 0.
        ASSERT_EQ(w.toaster.toasts().size(), 2u);
        const ActiveToast& t = w.toaster.toasts().front();
        EXPECT_EQ(t.id, 0);
        EXPECT_EQ(t.resetCount, 2 * c.resetCount);
        EXPECT_EQ(*t.duration, first);
    }
}

TEST(ToastTest, PersistentGivesTheIdThatDismissCloses) {
    Window w;
    Toast::info(w.toaster, "first");
    const std::int64_t id = Toast::persistent(w.toaster, "Reconnecting");
    // Ids count up from 0 in the order of showing, so the second toast of the window gets 1.
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Toast::persistent(w.toaster, "Reconnecting"), id);  // the same text: the same toast

    Toast::dismiss(w.toaster, 42);  // not shown: nothing happens
    EXPECT_EQ(w.shown(), "#0 info first open; #1 warning Reconnecting open");
    Toast::dismiss(w.toaster, id);
    EXPECT_EQ(w.shown(), "#0 info first open; #1 warning Reconnecting hiding");
    // By 240 ms the closing has played and the toast is gone from the model too. The info toast
    // still has most of its 3 s left.
    w.at(240);
    EXPECT_EQ(w.shown(), "#0 info first open");
}

// ---------------------------------------------------------------------------
// The model on virtual time: merges, time, closing and removal.

struct Step {
    // Time since the start of the scenario. Steps must not go back in time, but two may share a
    // time, and then they act in table order.
    std::int64_t atMs;
    std::function<void(Window&)> act;  // may be empty
    std::string shown;                 // afterwards
};
struct Scenario {
    const char* what;
    std::vector<Step> steps;
    int closings;  // closing animations played in all
};

// The lambda keeps the pointer and not a copy of the text, so the message must outlive the
// scenario, as the string literals in the table do.
std::function<void(Window&)> error(const char* m) {
    return [m](Window& w) { Toast::error(w.toaster, m); };
}
std::function<void(Window&)> warning(const char* m) {
    return [m](Window& w) { Toast::warning(w.toaster, m); };
}
std::function<void(Window&)> dismiss(std::int64_t id) {
    return [id](Window& w) { Toast::dismiss(w.toaster, id); };
}

TEST(ToastTest, ModelTable) {
    // A toast closes when its time runs out and leaves 240 ms later: an error at 0 hides at 10000
    // and is gone at 10240, while a warning repeated at 5000 hides at 15000. A closing that starts
    // 120 ms into the opening needs just 120 ms, so that toast is gone at 240. In the last
    // scenario "b", shown at 1000, closes at 11000, after both "a" toasts, which makes three
    // closings.
    const Scenario scenarios[] = {
        {"the same error twice is one toast whose time runs on",
         {{0, error("Lost"), "#0 error Lost open"},
          {5000, error("Lost"), "#0 error Lost open"},
          {9999, {}, "#0 error Lost open"},
          {10000, {}, "#0 error Lost hiding"},
          {10239, {}, "#0 error Lost hiding"},
          {10240, {}, ""}},
         1},
        {"the same warning again restarts its 10 s",
         {{0, warning("Slow"), "#0 warning Slow open"},
          {5000, warning("Slow"), "#0 warning Slow open"},
          {14999, {}, "#0 warning Slow open"},
          {15000, {}, "#0 warning Slow hiding"},
          {15240, {}, ""}},
         1},
        {"a persistent toast merged with a warning closes when the warning's 10 s run out",
         {{0, [](Window& w) { Toast::persistent(w.toaster, "Offline"); }, "#0 warning Offline open"},
          {60000, {}, "#0 warning Offline open"},
          {60000, warning("Offline"), "#0 warning Offline open"},
          {69999, {}, "#0 warning Offline open"},
          {70000, {}, "#0 warning Offline hiding"},
          {70240, {}, ""}},
         1},
        {"dismissing twice plays one closing",
         {{0, [](Window& w) { Toast::persistent(w.toaster, "Hold"); }, "#0 warning Hold open"},
          {1000, dismiss(0), "#0 warning Hold hiding"},
          {1100, dismiss(0), "#0 warning Hold hiding"},
          {1240, {}, ""},
          {1300, dismiss(0), ""}},
         1},
        {"the close button and a dismissal play one closing",
         {{0, error("Gone"), "#0 error Gone open"},
          {1000, [](Window& w) { w.toaster.entry()->close(0); }, "#0 error Gone hiding"},
          {1100, dismiss(0), "#0 error Gone hiding"},
          {1240, {}, ""}},
         1},
        {"the same message with another type is a second toast",
         {{0, error("Same"), "#0 error Same open"},
          {0, [](Window& w) { Toast::info(w.toaster, "Same"); }, "#0 error Same open; #1 info Same open"},
          {3000, {}, "#0 error Same open; #1 info Same hiding"},
          {3240, {}, "#0 error Same open"}},
         1},
        {"the message of a closing toast is a new toast beside it; a closing begun halfway takes half the time",
         {{0, error("Again"), "#0 error Again open"},
          {120, dismiss(0), "#0 error Again hiding"},
          {150, error("Again"), "#0 error Again hiding; #1 error Again open"},
          {239, {}, "#0 error Again hiding; #1 error Again open"},
          {240, {}, "#1 error Again open"}},
         1},
        {"a given duration",
         {{0, [](Window& w) { Toast::success(w.toaster, "Saved", 1500ms); }, "#0 success Saved open"},
          {1499, {}, "#0 success Saved open"},
          {1500, {}, "#0 success Saved hiding"},
          {1740, {}, ""}},
         1},
        {"toasts close on their own times, ids are never reused",
         {{0, [](Window& w) { Toast::info(w.toaster, "a"); }, "#0 info a open"},
          {1000, error("b"), "#0 info a open; #1 error b open"},
          {3240, {}, "#1 error b open"},
          {4000, [](Window& w) { Toast::info(w.toaster, "a"); }, "#1 error b open; #2 info a open"},
          {11240, {}, ""},
          {12000, [](Window& w) { Toast::info(w.toaster, "c"); }, "#3 info c open"}},
         3},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        Window w;
        for (const Step& step : s.steps) {
            SCOPED_TRACE("at " + std::to_string(step.atMs) + " ms");
            // Time moves before the step acts, so timers due at this moment have already fired
            // when the action runs.
            w.at(step.atMs);
            if (step.act) step.act(w);
            EXPECT_EQ(w.shown(), step.shown);
        }
        // The step texts cannot show a closing that started twice, since both would read "hiding".
        // The count can.
        EXPECT_EQ(w.overlay.closings, s.closings);
    }
}

// ---------------------------------------------------------------------------
// The overlay entry.

TEST(ToastTest, AfterTheLastToastIsRemovedTheNextShowInsertsANewEntry) {
    Window w;
    Toast::info(w.toaster, "one");
    ASSERT_NE(w.overlay.stack, nullptr);
    EXPECT_EQ(w.overlay.inserted, 1);
    Toast::success(w.toaster, "two");
    EXPECT_EQ(w.overlay.inserted, 1);  // one entry holds every toast
    EXPECT_EQ(w.overlay.stack->ids(), (std::vector<std::int64_t>{0, 1}));

    // Both toasts were shown at 0 with 3 s each, so their closings end together at 3240 and the
    // stack becomes empty.
    w.at(3240);
    EXPECT_EQ(w.toaster.entry(), nullptr);
    EXPECT_EQ(w.overlay.stack, nullptr);
    EXPECT_EQ(w.overlay.removed, 1);

    Toast::info(w.toaster, "three");
    EXPECT_EQ(w.overlay.inserted, 2);
    ASSERT_NE(w.overlay.stack, nullptr);
    // The new stack starts with id 2: the count of ids belongs to the toaster and outlives each
    // entry.
    EXPECT_EQ(w.overlay.stack->ids(), (std::vector<std::int64_t>{2}));
}

TEST(ToastTest, WithoutAnOverlayToastsWaitForTheNextShowThatAddsOne) {
    Window w(/*withOverlay=*/false);
    Toast::info(w.toaster, "early");
    w.at(60000);  // no view, no time running: it waits
    EXPECT_EQ(w.shown(), "#0 info early");
    // A lower bound is enough, because what matters is that the toaster tried again and not how
    // many frames it took.
    EXPECT_GE(w.frames.count(), 1);  // it looked again after a frame

    // Attaching alone does not insert an entry. The insertion comes with the next show that adds a
    // toast.
    w.toaster.attachOverlay(w.overlay);
    Toast::info(w.toaster, "early");  // found, nothing added: no new try
    w.at(61000);
    EXPECT_EQ(w.overlay.inserted, 0);

    Toast::error(w.toaster, "later");  // adds one: the entry comes, with both
    EXPECT_EQ(w.overlay.inserted, 1);
    EXPECT_EQ(w.shown(), "#0 info early open; #1 error later open");
    // The view of "early" came at 61000, so its 3 s end at 64000 and its closing at 64240. Counted
    // from the show at 0 it would have been gone long before. "later" has until 71000.
    w.at(64240);  // the waiting toast's time starts with its view
    EXPECT_EQ(w.shown(), "#1 error later open");
}

TEST(ToastTest, ChangesDuringAFrameTakeEffectAfterIt) {
    Window w;
    // A show while the window builds a frame: the entry comes after it.
    w.frames.frame([&] {
        Toast::error(w.toaster, "built");
        // The show has been accepted, but no entry may be inserted while the frame is under way.
        EXPECT_EQ(w.toaster.entry(), nullptr);
    });
    EXPECT_EQ(w.overlay.inserted, 1);
    EXPECT_EQ(w.shown(), "#0 error built open");

    // A merge and a dismissal: drawn after the frame.
    Toast::warning(w.toaster, "merged");
    w.frames.frame([&] {
        Toast::warning(w.toaster, "merged");
        Toast::dismiss(w.toaster, 0);
        // Reads the state from inside the frame: the dismissal has already been asked for, yet the
        // row still counts as open.
        EXPECT_EQ(w.shown(), "#0 error built open; #1 warning merged open");
    });
    EXPECT_EQ(w.shown(), "#0 error built hiding; #1 warning merged open");
    w.at(240);
    EXPECT_EQ(w.shown(), "#1 warning merged open");

    // Insets: drawn after the frame too.
    w.frames.frame([&] {
        Toast::setInsets(w.toaster, ToastInsets{300, 20, 12, 0});
        // The insets are given as left, top, right, bottom, so 300 is the new left one. The stack
        // still reports the default 12 until the frame ends.
        EXPECT_EQ(w.overlay.stack->insetLeft(), 12);
    });
    EXPECT_EQ(w.overlay.stack->insetLeft(), 300);

    // The last removal during a frame: the entry leaves the overlay after it.
    w.frames.frame([&] {
        // remove() takes the toast out without playing a closing. The toaster lets go of its entry
        // at once, while the overlay keeps the stack until the frame is over.
        w.toaster.remove(1);
        EXPECT_EQ(w.toaster.entry(), nullptr);
        EXPECT_NE(w.overlay.stack, nullptr);
    });
    EXPECT_EQ(w.overlay.stack, nullptr);
    EXPECT_EQ(w.overlay.removed, 1);
}

TEST(ToastTest, AToastDismissedBeforeItsViewExistsClosesAtOnce) {
    Window w;
    w.frames.frame([&] {
        Toast::error(w.toaster, "brief");
        Toast::dismiss(w.toaster, 0);
    });
    EXPECT_EQ(w.shown(), "#0 error brief hiding");
    // Runs what is queued instead of moving to a chosen time, as the closing has no length of its
    // own here.
    w.async.scheduler.runUntilIdle();  // nothing of it was open: no time to play back
    EXPECT_EQ(w.shown(), "");
    EXPECT_EQ(w.overlay.removed, 1);
}

TEST(ToastTest, AnOverlayThatGoesAwayTakesItsToastsWithIt) {
    Window w;
    // Declared after the window and so destroyed before its toaster, which is why the test has to
    // detach it at the end.
    FakeOverlay later;
    Toast::error(w.toaster, "kept?");
    Toast::persistent(w.toaster, "kept?!");
    w.toaster.attachOverlay(later);  // attached last: takes the next entry
    EXPECT_EQ(later.inserted, 0);

    // Detaching the overlay that holds the entry drops the toasts as well, the persistent one
    // included.
    w.toaster.detachOverlay(w.overlay);  // it held the entry
    EXPECT_EQ(w.toaster.entry(), nullptr);
    EXPECT_TRUE(w.toaster.toasts().empty());
    w.at(20000);  // their timers went with their views
    // The toaster does not ask an overlay that is leaving to remove the stack, so the count stays
    // 0 even after the error's 10 s have passed.
    EXPECT_EQ(w.overlay.removed, 0);

    Toast::info(w.toaster, "next");
    EXPECT_EQ(later.inserted, 1);
    // The dropped toasts had ids 0 and 1, so the next one gets 2.
    EXPECT_EQ(w.shown(), "#2 info next open");
    w.toaster.detachOverlay(later);
}

TEST(ToastTest, InsetsRedrawOnlyWhenTheyChange) {
    Window w;
    Toast::info(w.toaster, "m");
    ToastStack* stack = w.toaster.entry();
    ASSERT_NE(stack, nullptr);
    // Counts the signals from here on. The insets the entry was created with are not among them.
    QSignalSpy redrawn(stack, &ToastStack::insetsChanged);
    EXPECT_EQ(stack->insetLeft(), 12);
    EXPECT_EQ(stack->insetTop(), 72);
    EXPECT_EQ(stack->insetRight(), 12);
    EXPECT_EQ(stack->insetBottom(), 0);

    // Equal to the default insets already in force, so no signal is expected.
    Toast::setInsets(w.toaster, ToastInsets{});
    EXPECT_EQ(redrawn.count(), 0);
    Toast::setInsets(w.toaster, ToastInsets{320, 16, 24, 8});
    EXPECT_EQ(redrawn.count(), 1);
    EXPECT_EQ(stack->insetLeft(), 320);
    EXPECT_EQ(stack->insetBottom(), 8);
    Toast::setInsets(w.toaster, ToastInsets{320, 16, 24, 8});
    EXPECT_EQ(redrawn.count(), 1);
    Toast::resetInsets(w.toaster);
    EXPECT_EQ(redrawn.count(), 2);
    // A reset restores the default values and counts as a change, because the insets before it
    // were different.
    EXPECT_EQ(w.toaster.insets(), ToastInsets{});
    EXPECT_EQ(stack->insetLeft(), 12);
}

// Built from its parts instead of the helper window, since the test has to end the context first
// and then destroy the toaster before the overlay.
TEST(ToastTest, NothingOfAToastRunsOnceItsWindowHasEnded) {
    testsupport::VirtualWindow async;
    testsupport::VirtualFrames frames{async.scheduler};
    FakeOverlay overlay;
    auto toaster = std::make_unique<app::Toaster>(async.ctx, frames);
    toaster->attachOverlay(overlay);
    Toast::error(*toaster, "late");
    Toast::info(*toaster, "later");
    async.scheduler.advance(100ms);
    // Leaves one toast in the middle of its closing and the other waiting for its time, so both
    // kinds of pending work exist when the context closes.
    Toast::dismiss(*toaster, 1);

    async.ctx.close();
    async.scheduler.advance(60s);
    ASSERT_NE(toaster->entry(), nullptr);
    // The 60 s would have been enough for both toasts to go. That both rows are still there shows
    // that neither the closing nor the timer went on.
    EXPECT_EQ(toaster->entry()->ids(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_FALSE(toaster->entry()->isHiding(0));

    // The toaster goes before the page that draws it: the entry leaves first.
    toaster.reset();
    // Destroying the toaster took the entry out of the overlay, even though the context had
    // already ended.
    EXPECT_EQ(overlay.stack, nullptr);
    EXPECT_EQ(overlay.removed, 1);
}

}  // namespace
