// The finish confirmation's feature flag: only a boolean value counts; no
// client, no flag or any other value reads as nothing, which resolves to
// enabled.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "feature/components/kit/classroom/classroom_finish_confirm_flag.h"
#include "flags/client.h"
#include "testsupport/flag_service.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using Json = testsupport::FlagService::Json;
constexpr const char* kKey = "tavrin-classroom-finish-confirm-dialog-enabled";

TEST(ClassroomFinishFlagTest, OnlyABooleanCountsAndEverythingElseIsEnabled) {
    EXPECT_EQ(app::getGrowthbookClassroomFinishConfirmDialogEnabled(nullptr), std::nullopt);
    EXPECT_TRUE(app::resolveClassroomFinishConfirmDialogEnabled(nullptr));

    struct Case {
        const char* name;
        std::optional<Json> served;  // none: the service has no such flag
        std::optional<bool> read;
        bool resolved;
    };
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, true},
        {"text", Json("false"), std::nullopt, true},
        {"number", Json(0), std::nullopt, true},
        {"false", Json(false), false, false},
        {"true", Json(true), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::VirtualWindow window;
        testsupport::FlagService service;
        if (c.served) service.serve(kKey, *c.served);
        else service.serve("another-flag", true);
        flags::Client client(window.scheduler, flags::ClientOptions{service.apiHost(), testsupport::FlagService::kClientKey});
        testsupport::runTask(client.refresh());
        ASSERT_EQ(service.requestCount(), 1);
        EXPECT_EQ(app::getGrowthbookClassroomFinishConfirmDialogEnabled(&client), c.read);
        EXPECT_EQ(app::resolveClassroomFinishConfirmDialogEnabled(&client), c.resolved);
        // Read on every call: a changed flag shows at the next read.
        service.serve(kKey, !c.resolved);
        client.clearCache();
        testsupport::runTask(client.refresh());
        EXPECT_EQ(app::resolveClassroomFinishConfirmDialogEnabled(&client), !c.resolved);
    }
}

}  // namespace
