// The dialog service on a router without views, on virtual time: how each way
// of ending a dialog answers, that the answer comes after the navigation
// that removed it (so the caller may navigate), what the window closing
// answers, and the stock dialogs' texts in both languages.
#include <gtest/gtest.h>

#include <QColor>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "async/async.h"
#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/confirm_dialog.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/components/kit/dialogs/notify_dialog.h"
#include "router/router.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::DialogRequest;
using app::DialogService;
using app::DialogSession;
using router::Location;

using Answer = std::optional<bool>;

// How a show() ended, and the dialog's session.
struct Shown : testsupport::detail::TaskOutcome<Answer> {
    // Stays null until the service hands a session to the `opened` callback. The stock dialogs'
    // show() is called without that callback, so those tests find their session through the
    // router's top page instead.
    DialogSession* session = nullptr;
};

// Serves as the builder of the routes and as the fallback page. Its controller is null, which lets
// a test tell a plain page from a dialog's page by looking at top()->controller().
router::PageContent plainPage(const router::RouteState&) {
    return router::PageContent{QUrl(QStringLiteral("qrc:/page.qml")), nullptr, router::BackNavigation::allowed};
}

// Member order matters: the dialog service is built from vw.ctx and locale, so both are declared
// before it and outlive it. The router and the service sit behind pointers so that a test can
// destroy or replace them halfway through.
struct Window {
    testsupport::VirtualWindow vw;
    app::LocaleSettings locale;
    std::unique_ptr<router::Router> router = std::make_unique<router::Router>(
        router::RouteTable({{"/", plainPage}, {"/b", plainPage}}), plainPage);
    std::unique_ptr<DialogService> dialogs = std::make_unique<DialogService>(vw.ctx, locale);

    // Goes to "/" first, so the stack holds one page and an open dialog makes it two. With
    // withRouter false the router still exists, but the service is never told about it.
    explicit Window(bool withRouter = true) {
        router->go(Location::parse("/"));
        if (withRouter) dialogs->bindRouter(*router);
    }
    // The service goes before the router it may be bound to. A test may already have reset the
    // router; resetting an empty pointer does nothing.
    ~Window() {
        dialogs.reset();
        router.reset();
    }

    // Opens a dialog inside the window's context; `make` calls the service.
    template <typename Make>
    std::shared_ptr<Shown> open(Make make) {
        // Shared between the `opened` callback and the running task, so the outcome stays alive
        // even when the caller ignores the returned pointer, as the stock dialog tests do.
        auto out = std::make_shared<Shown>();
        // The lambda refers to locals of open(), and tests read the session straight after open()
        // without running the scheduler. Both rely on spawn() calling it at once and running the
        // task up to its first suspension.
        async::spawn(vw.ctx, [&] {
            return testsupport::detail::completeInto<Answer>(make([out](DialogSession& s) { out->session = &s; }), out);
        });
        return out;
    }
    std::shared_ptr<Shown> openPlain() {
        return open([this](auto opened) {
            return dialogs->show(DialogRequest{QUrl(QStringLiteral("qrc:/dialog.qml")), QStringLiteral("label"), {}},
                                 std::move(opened));
        });
    }
    void settle() { vw.scheduler.runUntilIdle(); }
    // Dereferences the router, so it must not be called once a test has reset it.
    std::size_t stackSize() const { return router->pages().size(); }
};

TEST(DialogServiceTest, EachWayOfEndingADialogGivesItsAnswerOnceItHasLeftTheStack) {
    struct Case {
        const char* what;
        std::function<void(Window&, DialogSession&)> end;
        // Three outcomes: true and false are answers given through close(), nullopt means the
        // dialog ended without one.
        Answer expected;
    };
    const Case cases[] = {
        {"its confirming button", [](Window&, DialogSession& s) { s.close(true); }, true},
        {"its cancel button or a tap outside", [](Window&, DialogSession& s) { s.close(false); }, false},
        {"only the first close counts",
         [](Window&, DialogSession& s) {
             // The second call has the opposite value on purpose: had it overwritten the first,
             // the answer would be true instead of the expected false.
             s.close(false);
             s.close(true);
         },
         false},
        {"its owner drops it", [](Window&, DialogSession& s) { s.drop(); }, std::nullopt},
        {"the router goes elsewhere", [](Window& w, DialogSession&) { w.router->go(Location::parse("/b")); },
         std::nullopt},
        {"someone else pops it", [](Window& w, DialogSession&) { w.router->pop(QVariant(true)); }, std::nullopt},
        {"the router goes with its pages", [](Window& w, DialogSession&) { w.router.reset(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        auto shown = w.openPlain();
        ASSERT_NE(shown->session, nullptr);
        // The page at "/" plus the dialog's own page.
        EXPECT_EQ(w.stackSize(), 2u);
        ASSERT_NE(w.router->top()->controller(), nullptr);
        EXPECT_TRUE(w.router->top()->isModal());
        EXPECT_EQ(w.dialogs->openDialogs().size(), 1u);

        c.end(w, *shown->session);
        w.settle();
        ASSERT_TRUE(shown->done);
        ASSERT_FALSE(shown->error);
        // The dereference takes the Answer out of the outcome. That Answer is itself optional, so
        // a nullopt here is a finished dialog without an answer, not a task still running; `done`
        // above tells the two apart.
        EXPECT_EQ(*shown->result, c.expected);
        // One page is left in the navigating case too: go("/b") leaves just "/b", while the other
        // endings uncover "/". The guard is for the case that destroyed the router.
        if (w.router) EXPECT_EQ(w.stackSize(), 1u) << "the dialog's page has left the stack";
        EXPECT_TRUE(w.dialogs->openDialogs().empty());
    }
}

// The answer comes on a later turn than the navigation that removed the
// dialog: the awaiting code (and a confirmation's callback) may navigate.
TEST(DialogServiceTest, WhoeverAwaitsTheAnswerMayNavigate) {
    Window w;
    std::size_t stackWhenConfirmed = 0;
    auto shown = w.open([&](auto opened) {
        // A coroutine lambda without captures: its parameters are kept in the coroutine frame,
        // while captures would live in the closure, a temporary that is gone by the time the
        // dialog answers.
        return [](Window& w, std::size_t& stack, std::function<void(DialogSession&)> opened) -> QCoro::Task<Answer> {
            // Named: GCC 12 destroys a brace-initialised temporary of a
            // co_await expression twice.
            DialogRequest request{QUrl(QStringLiteral("qrc:/dialog.qml")), {}, {}};
            const Answer answer = co_await w.dialogs->show(std::move(request), opened);
            // Read as the first thing after resuming, before navigating, so it shows the stack
            // exactly as the awaiting code finds it: 1 means the dialog's page has already gone.
            stack = w.stackSize();
            w.router->go(Location::parse("/b"));  // throws when inside the pop
            co_return answer;
        }(w, stackWhenConfirmed, std::move(opened));
    });
    shown->session->close(true);
    w.settle();
    ASSERT_TRUE(shown->done);
    ASSERT_FALSE(shown->error);
    EXPECT_EQ(*shown->result, true);
    EXPECT_EQ(stackWhenConfirmed, 1u);
    EXPECT_EQ(w.router->locationText(), QStringLiteral("/b"));
}

TEST(DialogServiceTest, OnConfirmRunsOnlyForTrueAfterTheDialogHasGoneAndItsErrorIsTheResult) {
    struct Case {
        const char* what;
        bool confirm;
        bool throws;
    };
    const Case cases[] = {{"confirmed", true, false}, {"confirmed, the callback fails", true, true},
                          {"cancelled", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        int runs = 0;
        std::size_t stackAtRun = 0;
        auto shown = w.open([&](auto opened) {
            DialogRequest request{QUrl(QStringLiteral("qrc:/dialog.qml")), {}, {}};
            // This coroutine does have captures, so its closure must outlive it. It is copied into
            // the std::function parameter `on` below, which lives in the awaiting coroutine's
            // frame until co_await on() has finished.
            auto onConfirm = [&w, &runs, &stackAtRun, &c]() -> QCoro::Task<void> {
                ++runs;
                stackAtRun = w.stackSize();
                if (c.throws) throw std::runtime_error("the leave failed");
                co_return;
            };
            // Through the session the service reports; the stock dialogs use
            // the same path.
            return [](Window& w, DialogRequest r, std::function<QCoro::Task<void>()> on,
                      std::function<void(DialogSession&)> opened) -> QCoro::Task<Answer> {
                const Answer answer = co_await w.dialogs->show(std::move(r), std::move(opened));
                // Comparing the optional with true is false both for a false answer and for
                // nullopt, so neither starts the callback. If on() throws, the co_return below is
                // not reached and the exception becomes the outcome of the whole task.
                if (answer == true && on) co_await on();
                co_return answer;
            }(w, std::move(request), onConfirm, std::move(opened));
        });
        shown->session->close(c.confirm);
        w.settle();
        ASSERT_TRUE(shown->done);
        EXPECT_EQ(runs, c.confirm ? 1 : 0);
        // stackAtRun starts at 0, a size the stack does not have here, so 1 also proves that the
        // callback wrote it.
        if (c.confirm) EXPECT_EQ(stackAtRun, 1u) << "the callback starts after the dialog has left";
        if (c.throws) {
            ASSERT_TRUE(shown->error);
            EXPECT_THROW(std::rethrow_exception(shown->error), std::runtime_error);
        } else {
            ASSERT_FALSE(shown->error);
            EXPECT_EQ(*shown->result, c.confirm);
        }
    }
}

TEST(DialogServiceTest, TheWindowClosingAnswersNoneEvenToAConfirmationOnItsWayAndStartsNothing) {
    for (bool confirmedFirst : {false, true}) {
        SCOPED_TRACE(confirmedFirst ? "confirmed, still closing" : "open");
        Window w;
        int runs = 0;
        auto shown = w.open([&](auto) {
            app::ConfirmDialogOptions o;
            o.title = QStringLiteral("Leave?");
            o.confirmText = QStringLiteral("Leave");
            o.onConfirm = [&runs]() -> QCoro::Task<void> {
                ++runs;
                co_return;
            };
            return app::ConfirmDialog::show(*w.dialogs, std::move(o));
        });
        auto* session = qobject_cast<DialogSession*>(w.router->top()->controller());
        ASSERT_NE(session, nullptr);
        // No settle() follows, so the confirmation is accepted but not yet delivered when
        // closeAll() comes.
        if (confirmedFirst) session->close(true);
        w.dialogs->closeAll();
        ASSERT_TRUE(shown->done) << "answered at once, while the window still runs";
        // In the second round this replaces the true that close() had already been given: closing
        // the window wins over an undelivered answer.
        EXPECT_EQ(*shown->result, std::nullopt);
        // Runs whatever is still queued, so that a callback merely postponed by closeAll() would
        // show up in the count.
        w.settle();
        EXPECT_EQ(runs, 0);

        // Nothing opens any more.
        auto late = w.openPlain();
        // Finished inside open() without a settle(): after closeAll() the service answers a new
        // show() immediately.
        ASSERT_TRUE(late->done);
        EXPECT_EQ(*late->result, std::nullopt);
    }
}

TEST(DialogServiceTest, WithNowhereToShowItADialogAnswersNone) {
    struct Case {
        const char* what;
        bool withRouter;
        bool emptyStack;
    };
    for (const Case& c : {Case{"no router and no host", false, false}, Case{"a router with no page", true, true}}) {
        SCOPED_TRACE(c.what);
        Window w(c.withRouter);
        if (c.emptyStack) {
            // The new router has never been sent anywhere, so its stack is empty. The service was
            // bound to the first router by the constructor, hence the second bindRouter().
            w.router = std::make_unique<router::Router>(router::RouteTable({{"/", plainPage}}), plainPage);
            w.dialogs->bindRouter(*w.router);
        }
        auto shown = w.openPlain();
        w.settle();
        ASSERT_TRUE(shown->done);
        EXPECT_EQ(*shown->result, std::nullopt);
        EXPECT_TRUE(w.dialogs->openDialogs().empty());
    }
}

// A dialog that answers while a page lies above it answers at once and
// leaves the stack as soon as it is on top again.
TEST(DialogServiceTest, ADialogClosedUnderAnotherPageLeavesWhenItIsOnTopAgain) {
    Window w;
    auto shown = w.openPlain();
    w.router->push(Location::parse("/b"));
    shown->session->close(true);
    w.settle();
    ASSERT_TRUE(shown->done);
    EXPECT_EQ(*shown->result, true);
    EXPECT_TRUE(shown->session->isFinished()) << "its view shows nothing any more";
    // From bottom to top: "/", the finished dialog, "/b". Closing did not pull the dialog out from
    // underneath.
    EXPECT_EQ(w.stackSize(), 3u);
    w.router->pop();
    w.settle();
    // One pop() takes the stack from 3 to 1: it removes "/b", and the dialog, on top again, leaves
    // by itself.
    EXPECT_EQ(w.stackSize(), 1u);
    EXPECT_EQ(w.router->locationText(), QStringLiteral("/"));
}

TEST(DialogServiceTest, TheStockDialogsSayWhatTheyAreAndCancelInTheWindowsLanguage) {
    struct Case {
        app::AppLocale language;
        const char* confirmLabel;
        const char* notifyLabel;
        const char* cancel;
    };
    for (const Case& c : {Case{app::AppLocale::zhHans, "确认提示", "通知提示", "取消"},
                          Case{app::AppLocale::en, "Confirmation dialog", "Notification dialog", "Cancel"}}) {
        SCOPED_TRACE(c.cancel);
        Window w;
        // Set before the first dialog opens, so the labels and the default cancel text read below
        // are produced under this language.
        w.locale.setLocaleSync(c.language);
        // The outcome is ignored and the dialog is never answered. It stays on the stack while the
        // next ones open above it, which is why top() is the newest dialog each time and the count
        // at the end is 3.
        w.open([&](auto) {
            app::ConfirmDialogOptions o;
            o.title = QStringLiteral("T");
            o.message = QStringLiteral("M");
            o.confirmText = QStringLiteral("OK");
            return app::ConfirmDialog::show(*w.dialogs, std::move(o));
        });
        auto* confirm = qobject_cast<DialogSession*>(w.router->top()->controller());
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->component(), QUrl(QString::fromUtf8(app::ConfirmDialog::kPage)));
        EXPECT_EQ(confirm->barrierLabel(), QString::fromUtf8(c.confirmLabel));
        EXPECT_EQ(confirm->properties().value("cancelText").toString(), QString::fromUtf8(c.cancel));
        // No confirmColor was given, so this is the default; the second dialog shows that a given
        // colour and cancel text replace the defaults.
        EXPECT_EQ(confirm->properties().value("confirmColor").value<QColor>(), QColor(0x4C, 0xC7, 0x93));
        EXPECT_EQ(confirm->properties().value("title").toString(), QStringLiteral("T"));

        w.open([&](auto) {
            app::ConfirmDialogOptions o;
            o.cancelText = QStringLiteral("Stay");
            o.confirmColor = QColor::fromRgba(0xFFC74C4C);
            return app::ConfirmDialog::show(*w.dialogs, std::move(o));
        });
        auto* given = qobject_cast<DialogSession*>(w.router->top()->controller());
        EXPECT_EQ(given->properties().value("cancelText").toString(), QStringLiteral("Stay"));
        // fromRgba() reads 0xFFC74C4C as alpha FF, red C7, green 4C, blue 4C. It equals this
        // three-argument colour because alpha defaults to 255 there.
        EXPECT_EQ(given->properties().value("confirmColor").value<QColor>(), QColor(0xC7, 0x4C, 0x4C));

        w.open([&](auto) {
            app::NotifyDialogOptions o;
            o.buttonText = QStringLiteral("Got it");
            return app::NotifyDialog::show(*w.dialogs, std::move(o));
        });
        auto* notify = qobject_cast<DialogSession*>(w.router->top()->controller());
        EXPECT_EQ(notify->component(), QUrl(QString::fromUtf8(app::NotifyDialog::kPage)));
        EXPECT_EQ(notify->barrierLabel(), QString::fromUtf8(c.notifyLabel));
        EXPECT_EQ(notify->properties().value("buttonText").toString(), QStringLiteral("Got it"));
        EXPECT_EQ(w.dialogs->openDialogs().size(), 3u);
    }
}

}  // namespace
