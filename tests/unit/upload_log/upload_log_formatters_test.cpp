/*
 * Checks that formatUploadLogDateTime writes a local time down to the minute, with month, day,
 * hour and minute padded to two digits but year 987 left at three.
 */
#include <gtest/gtest.h>

#include "feature/parts/settings/utils/upload_log_formatters.h"

namespace {

TEST(UploadLogFormattersTest, ShowsTheLocalFieldsPaddedExceptTheYear) {
    const struct {
        app::LocalDateTime time;
        const char* text;
    } cases[] = {
        {{2025, 3, 7, 9, 5, 59, 999999}, "2025.03.07 09:05"},  // seconds never show, nor round up
        {{2024, 12, 31, 23, 59}, "2024.12.31 23:59"},
        {{987, 1, 2, 0, 0}, "987.01.02 00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::formatUploadLogDateTime(c.time), c.text);
}

}  // namespace
