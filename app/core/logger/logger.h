#pragma once
// The window's logger. Every record becomes one stored log line (local log
// store), is printed to the console and handed to the installed sinks; error
// and exception records also go to the remote log service as "talker_error"
// and "talker_exception". With "VANTLE_TEST" in the environment the logger
// is off: nothing is stored, printed or sent.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/async.h"
#include "core/logger/console_formatter.h"
#include "core/logger/log_line.h"
#include "core/logger/log_record.h"
#include "core/sls/sls_log.h"

namespace app {

// True when the process environment holds "VANTLE_TEST" (any value).
bool isTestEnvironment();

// The calling thread's stack as text, one frame a line (at most 32 frames):
// the stack trace of an error caught here.
std::string currentStackTrace();

struct LoggerOptions {
    bool enabled = !isTestEnvironment();
    QTimeZone zone = QTimeZone::systemTimeZone();
    // Where records are printed; null prints nothing.
    std::FILE* console = stdout;
};

// Stores every line and sends error and exception records to the remote log
// service (the logger's one record observer). It gets texts the logger has
// already cut and masked.
class LogLineObserver {
public:
    // Appends one line to the local log store (never waits).
    using LineSink = std::function<void(std::string line, std::int64_t timeMicros)>;
    // Queues one record for the remote log service.
    using RemoteSink = std::function<void(SlsLog log)>;

    void setStore(LineSink store) { store_ = std::move(store); }
    void setRemote(RemoteSink remote) { remote_ = std::move(remote); }
    void onLine(std::string line, std::int64_t timeMicros);
    // event: "talker_error" or "talker_exception".
    void sendRemote(const char* event, const std::string& title, const std::optional<std::string>& message,
                    std::string_view stackTrace);

private:
    LineSink store_;
    RemoteSink remote_;
};

class Logger {
public:
    using Sink = std::function<void(const LogRecord&)>;

    // Times come from the window's clock, which must outlive the logger.
    explicit Logger(const async::Clock& clock, LoggerOptions options = {});

    void critical(std::string_view message, std::exception_ptr exception = nullptr, std::string_view stack = {});
    void error(std::string_view message, std::exception_ptr exception = nullptr, std::string_view stack = {});
    void warning(std::string_view message, std::exception_ptr exception = nullptr, std::string_view stack = {});
    void info(std::string_view message, std::exception_ptr exception = nullptr, std::string_view stack = {});
    void debug(std::string_view message, std::exception_ptr exception = nullptr, std::string_view stack = {});
    void verbose(std::string_view message, std::exception_ptr exception = nullptr, std::string_view stack = {});
    void log(LogLevel level, std::string_view message);

    // The error handling: a programming fault (std::logic_error and the
    // standard bad-cast/bad-access family) becomes an "error" record, any
    // other exception an "exception" record, both also sent remotely; any
    // other thrown object a plain error-level record with its text.
    void handle(std::exception_ptr error, std::string_view stack = {},
                std::optional<std::string_view> message = std::nullopt);

    // A record of an observer (HTTP, route): its text is the message part.
    void logObserved(LogLevel level, std::string_view title, std::string text);

    void addSink(Sink sink) { sinks_.push_back(std::move(sink)); }
    bool enabled() const { return enabled_; }
    LogLineObserver& lineObserver() { return observer_; }
    const LogLineFormatter& formatter() const { return formatter_; }
    void setConsole(std::FILE* console) { console_ = console; }

    static std::string describe(std::exception_ptr error);
    static const char* levelTitle(LogLevel level);

private:
    enum class Remote { none, error, exception };
    void atLevel(LogLevel level, std::string_view message, std::exception_ptr exception, std::string_view stack);
    // withError: the record's error is shown; withRemoteMessage: the remote
    // record carries the message.
    void emitRecord(LogRecord record, bool withError, Remote remote, bool withRemoteMessage);
    void emitText(LogRecord& record, std::string part);

    const async::Clock* clock_;
    bool enabled_;
    std::FILE* console_;
    LogLineFormatter formatter_;
    CustomLoggerFormatter consoleFormatter_;
    LogLineObserver observer_;
    std::vector<Sink> sinks_;
};

}  // namespace app
