#pragma once
// A window's logger that prints nothing and keeps every record it makes.
#include <QTimeZone>

#include <string>
#include <vector>

#include "async/async.h"
#include "core/logger/logger.h"

namespace testsupport {

struct CapturedLog {
    // Times come from clock, which must outlive this log.
    explicit CapturedLog(const async::Clock& clock) : logger(clock, options()) {
        logger.addSink([this](const app::LogRecord& r) { records.push_back(r); });
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    static app::LoggerOptions options() {
        app::LoggerOptions o;
        o.enabled = true;
        o.zone = QTimeZone::utc();
        o.console = nullptr;
        return o;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.message);
        return out;
    }
    // The messages of the records at one level.
    std::vector<std::string> messagesAt(app::LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& r : records)
            if (r.level == level) out.push_back(r.message);
        return out;
    }
    // The text of each record's attached error ("" for none).
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.error);
        return out;
    }
    bool has(const std::string& message) const {
        for (const auto& r : records)
            if (r.message == message) return true;
        return false;
    }

    app::Logger logger;
    std::vector<app::LogRecord> records;
};

}  // namespace testsupport
