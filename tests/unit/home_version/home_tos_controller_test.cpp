// The controller of the terms of service over the home screen: when it is
// shown, the addresses its links open and what a failed opening leaves, and
// what accepting and declining do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/cubits/home_ui_cubit.h"
#include "feature/parts/home/home_tos_view.h"
#include "state/persisted_store.h"
#include "testsupport/adapter_notify.h"
#include "testsupport/captured_log.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::HomeTosViewController;
using app::HomeUiCubit;
using app::LogLevel;
using testing::ElementsAre;

// The origin is handed to the controller, and the two addresses are what it must build from it.
// They are written out in full, so any change in the path, the fragment or the type parameter
// shows.
constexpr const char* kOrigin = "https://web.example.test";
constexpr const char* kUserAgreement = "https://web.example.test/#/pages/login/userAgreement?type=agreement";
constexpr const char* kPrivacyPolicy = "https://web.example.test/#/pages/login/userAgreement?type=privacy";

class HomeTosControllerTest : public testing::Test {
protected:
    // Opening the store is a task, run to its end here so that the tests write to and read from an
    // open store. Exceptions that reach the context's handler are kept as texts for a test to
    // check.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testsupport::runTask(store.open(dir.path()));
        env.ctx.setUncaughtHandler([this](std::exception_ptr e) { uncaught.push_back(testsupport::messageOf(e)); });
    }

    // Returns a view that is already mounted, as its actions do nothing before that. The
    // openExternal action reads the `opener` member at the time of the call, so a test can replace
    // it after the view is made. `homeUi` is passed by reference and should outlive the view.
    std::unique_ptr<HomeTosViewController> makeView(HomeUiCubit& homeUi) {
        app::HomeTosActions actions;
        actions.openExternal = [this](const QUrl& url) { return opener(url); };
        actions.requestExit = [this]() -> QCoro::Task<void> {
            ++exitRequests;
            co_return;
        };
        auto view = std::make_unique<HomeTosViewController>(app::ViewServices(env.ctx, nullptr, nullptr, &observer),
                                                            homeUi, log.logger, kOrigin, std::move(actions));
        view->mount();
        return view;
    }

    // The declaration order matters: `store` is destroyed before the folder it lives in is
    // removed, and `log` takes its clock from `env`, which must exist by then.
    QTemporaryDir dir;
    state::PersistedStore store;
    testsupport::VirtualWindow env;
    testsupport::CapturedLog log{env.scheduler.clock()};
    testsupport::RecordingObserver observer;
    // By default an opening succeeds and its address is recorded. FullyEncoded keeps
    // percent-encoding in place, so the comparison is on the exact characters.
    std::function<bool(const QUrl&)> opener = [this](const QUrl& url) {
        opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        return true;
    };
    std::vector<std::string> opened;
    int exitRequests = 0;
    std::vector<std::string> uncaught;
};

TEST_F(HomeTosControllerTest, IsShownUntilTheStoredFormSaysAccepted) {
    // Only a stored true hides the terms. No stored form, a missing field, null and false all
    // count as not accepted.
    const std::pair<std::optional<const char*>, bool> cases[] = {
        {std::nullopt, true},
        {R"({})", true},
        {R"({"hasAcceptedTermsOfService":null})", true},
        {R"({"hasAcceptedTermsOfService":false})", true},
        {R"({"hasAcceptedTermsOfService":true})", false},
    };
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored.value_or("nothing stored"));
        // The cases share one store, so each sets or clears the key itself and does not inherit
        // the form of the case before.
        if (stored) {
            store.write(HomeUiCubit::kStorageKey, *stored);
        } else {
            store.remove(HomeUiCubit::kStorageKey);
        }
        // Created after the store is prepared, so it starts from this case's form, and declared
        // before the view, so it is destroyed after it.
        HomeUiCubit homeUi(&store);
        auto view = makeView(homeUi);
        EXPECT_EQ(view->shown(), shown);
    }
}

TEST_F(HomeTosControllerTest, AcceptingHidesItOnceAndIsKept) {
    // The observer is given to the cubit here so that its state changes can be counted below.
    HomeUiCubit homeUi(&store, &observer);
    auto view = makeView(homeUi);
    const auto shownChanges = testsupport::notifySpy(*view->terms(), "shown");
    ASSERT_TRUE(shownChanges);

    // The second call must have no effect: one notification of "shown" and one state change are
    // expected for both calls together.
    view->accept();
    view->accept();
    EXPECT_FALSE(view->shown());
    EXPECT_EQ(shownChanges->count(), 1);
    EXPECT_EQ(observer.changes.size(), 1u);
    EXPECT_EQ(store.read(HomeUiCubit::kStorageKey), R"({"hasAcceptedTermsOfService":true})");
    EXPECT_EQ(exitRequests, 0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(HomeTosControllerTest, TheLinksOpenTheirExactAddressesAndAFailureIsLoggedWithTheOverlayKept) {
    HomeUiCubit homeUi(&store);
    auto view = makeView(homeUi);
    EXPECT_EQ(view->userAgreementUrl().toStdString(), kUserAgreement);
    EXPECT_EQ(view->privacyPolicyUrl().toStdString(), kPrivacyPolicy);

    view->openUserAgreement();
    view->openPrivacyPolicy();
    EXPECT_THAT(opened, ElementsAre(kUserAgreement, kPrivacyPolicy));
    EXPECT_TRUE(log.records.empty());

    struct Case {
        const char* what;
        std::function<bool(const QUrl&)> opener;
        const char* error;  // the logged record's error text
    };
    const Case cases[] = {
        {"the opener answers false", [](const QUrl&) { return false; },
         "The user agreement URL could not be opened."},
        {"the opener throws", [](const QUrl&) -> bool { throw std::runtime_error("no browser is registered"); },
         "no browser is registered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the expected single record can only come from the opening that
        // follows.
        log.records.clear();
        opener = c.opener;
        view->openPrivacyPolicy();
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].message, "Failed to open the user agreement.");
        // Looks for a part of the error text, which leaves room for more text around it.
        EXPECT_NE(log.records[0].error.find(c.error), std::string::npos) << log.records[0].error;
        EXPECT_TRUE(view->shown());
    }
    EXPECT_EQ(exitRequests, 0);
}

TEST_F(HomeTosControllerTest, DecliningRequestsTheExitOnceAndAnUnmountedViewDoesNothing) {
    HomeUiCubit homeUi(&store);
    auto view = makeView(homeUi);
    // Declining asks for the exit but records no acceptance, so the terms stay shown.
    view->decline();
    EXPECT_EQ(exitRequests, 1);
    EXPECT_TRUE(view->shown());
    EXPECT_FALSE(homeUi.state().hasAcceptedTermsOfService);

    // A view that is not mounted takes no action.
    app::HomeTosActions actions;
    // Built by hand because makeView mounts its view. The same counters are used, so an action
    // that does get through raises exitRequests or adds to `opened`.
    actions.openExternal = [this](const QUrl& url) { return opener(url); };
    actions.requestExit = [this]() -> QCoro::Task<void> {
        ++exitRequests;
        co_return;
    };
    HomeTosViewController unmounted(app::ViewServices(env.ctx, nullptr, nullptr, &observer), homeUi, log.logger,
                                    kOrigin, actions);
    unmounted.decline();
    unmounted.accept();
    unmounted.openUserAgreement();
    // Still 1 from the mounted view's decline above; the unmounted view has added nothing.
    EXPECT_EQ(exitRequests, 1);
    EXPECT_FALSE(homeUi.state().hasAcceptedTermsOfService);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
