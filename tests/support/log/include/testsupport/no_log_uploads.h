#pragma once
// A log uploader that uploads nothing, for an automatic log upload whose
// transfers do not matter to the test (it only keeps its user).
#include <cstdint>
#include <optional>
#include <string>

#include "feature/cubits/upload_log_range.h"

namespace testsupport {

class NoLogUploads final : public app::LogRangeUploader {
public:
    QCoro::Task<app::UploadLogRangeResult> uploadRange(std::int64_t, std::int64_t, std::optional<std::string>) override {
        co_return app::UploadLogRangeResult::skipped;
    }
    void close() override {}
};

}  // namespace testsupport
