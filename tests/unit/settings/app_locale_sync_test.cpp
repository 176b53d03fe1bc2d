// The window's locale handler: one registered handler at a time, replaced by
// a later registration, cleared only by its own registration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feature/utils/app_locale_sync.h"

namespace {

using app::AppLocale;
using app::AppLocaleSync;
using testing::ElementsAre;
using testing::IsEmpty;

// Handlers built by recorder append to the shared calls vector, so one list shows which handler
// ran, with which locale and in what order.
class AppLocaleSyncTest : public ::testing::Test {
protected:
    AppLocaleSync::LocaleHandler recorder(const std::string& name) {
        // The name is captured by copy because the handler outlives the argument. Called with en,
        // recorder("first") appends "first:en".
        return [this, name](AppLocale locale) { calls.push_back(name + ":" + appLocaleName(locale).toStdString()); };
    }

    AppLocaleSync sync;
    std::vector<std::string> calls;
};

TEST_F(AppLocaleSyncTest, WithoutAHandlerNothingIsHandled) {
    EXPECT_FALSE(sync.hasLocaleHandler());
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    // Registering a null handler yields id 0 and leaves nothing to call.
    EXPECT_EQ(sync.registerLocaleHandler(nullptr), 0u);
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(AppLocaleSyncTest, ALaterRegistrationReplacesAndOnlyTheRegisteredOneUnregisters) {
    const auto first = sync.registerLocaleHandler(recorder("first"));
    EXPECT_TRUE(sync.handleLocale(AppLocale::en));
    const auto second = sync.registerLocaleHandler(recorder("second"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(sync.handleLocale(AppLocale::zhHans));

    sync.unregisterLocaleHandler(first);
    // Zero is what a null registration returns, so passing it must not remove the handler in
    // place.
    sync.unregisterLocaleHandler(0);
    EXPECT_TRUE(sync.handleLocale(AppLocale::en)) << "another handler's unregistration leaves it in place";
    sync.unregisterLocaleHandler(second);
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    EXPECT_THAT(calls, ElementsAre("first:en", "second:zhHans", "second:en"));

    // An id that once was registered never names a later registration.
    const auto third = sync.registerLocaleHandler(recorder("third"));
    sync.unregisterLocaleHandler(first);
    sync.unregisterLocaleHandler(second);
    EXPECT_TRUE(sync.hasLocaleHandler());
    sync.unregisterLocaleHandler(third);
    EXPECT_FALSE(sync.hasLocaleHandler());
}

TEST_F(AppLocaleSyncTest, AHandlerMayUnregisterItselfWhileItRuns) {
    // Captured by reference, because the id is known only once registration returns, which is
    // after the lambda has been built.
    AppLocaleSync::HandlerId id = 0;
    id = sync.registerLocaleHandler([&](AppLocale locale) {
        // The handler still uses its captures after this call, so handleLocale must keep the
        // callable alive until it returns.
        sync.unregisterLocaleHandler(id);
        calls.push_back("once:" + appLocaleName(locale).toStdString());
    });
    // The call counts as handled although its handler is gone afterwards; the next one finds none.
    EXPECT_TRUE(sync.handleLocale(AppLocale::en));
    EXPECT_FALSE(sync.handleLocale(AppLocale::en));
    EXPECT_THAT(calls, ElementsAre("once:en"));
}

}  // namespace
