/*
 * Turns each log call into one record and passes it on in a fixed order: console, local store,
 * sinks and then, for faults and exceptions given to handle, the remote log. The level calls go
 * through atLevel and caught errors through handle; both end in emitRecord, which cuts and masks
 * the texts before emitText writes them. logObserved prepares its single text itself and goes
 * straight to emitText. These entry points return early when enabled_ is false, so the later steps
 * do not test it again.
 */
#include "logger.h"

#include <QtGlobal>

#include <any>
#include <functional>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <variant>


#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace app {

bool isTestEnvironment() { return qEnvironmentVariableIsSet("VANTLE_TEST"); }

// Frames are renumbered so that the caller is "#0": with 5 captured frames, indexes 1 to 4 are
// printed as "#0" to "#3". A full capture of 32 therefore gives 31 lines.
std::string currentStackTrace() {
    constexpr int kMaxFrames = 32;
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // backtrace_symbols allocates one block that holds both the pointers and the strings, so a
    // single free of the array releases everything; the strings must not be freed one by one. It
    // returns null when memory runs out, and each frame is then printed as "?".
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string text;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) {
        if (!text.empty()) text += '\n';
        text += "#" + std::to_string(i - 1) + " ";
        text += symbols ? symbols.get()[i] : "?";
    }
    return text;
}

void LogLineObserver::onLine(std::string line, std::int64_t timeMicros) {
    // The store swallows a failed append: the line is lost without a report.
    if (store_) store_(std::move(line), timeMicros);
}

// An absent message stays absent in the record, which differs from a message that is present but
// empty.
void LogLineObserver::sendRemote(const char* event, const std::string& title,
                                 const std::optional<std::string>& message, std::string_view stackTrace) {
    if (!remote_) return;
    SlsLog log;
    log.event = event;
    log.title = title;
    log.message = message;
    std::string stack;
    if (!stackTrace.empty()) {
        stack = "\nStackTrace: ";
        stack.append(stackTrace);
    }
    log.stack = std::move(stack);
    remote_(std::move(log));
}

// enabled_ is fixed here for the logger's lifetime, while the console can still be replaced
// through setConsole. Only the clock's address is kept.
Logger::Logger(const async::Clock& clock, LoggerOptions options)
    : clock_(&clock), enabled_(options.enabled), console_(options.console), formatter_(std::move(options.zone)) {}

const char* Logger::levelTitle(LogLevel level) {
    switch (level) {
    case LogLevel::critical: return "critical";
    case LogLevel::error: return "error";
    case LogLevel::warning: return "warning";
    case LogLevel::info: return "info";
    case LogLevel::debug: return "debug";
    case LogLevel::verbose: return "verbose";
    }
    // Reached only when a number outside the enumerators was cast to LogLevel.
    return "info";
}

// An exception_ptr can be examined only by rethrowing it. A null pointer gives an empty text, and
// so does a thrown null C string, which must not reach the std::string constructor.
std::string Logger::describe(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? s : "";
    } catch (...) {
        return "unknown error";
    }
}

void Logger::critical(std::string_view m, std::exception_ptr e, std::string_view s) { atLevel(LogLevel::critical, m, e, s); }
void Logger::error(std::string_view m, std::exception_ptr e, std::string_view s) { atLevel(LogLevel::error, m, e, s); }
void Logger::warning(std::string_view m, std::exception_ptr e, std::string_view s) { atLevel(LogLevel::warning, m, e, s); }
void Logger::info(std::string_view m, std::exception_ptr e, std::string_view s) { atLevel(LogLevel::info, m, e, s); }
void Logger::debug(std::string_view m, std::exception_ptr e, std::string_view s) { atLevel(LogLevel::debug, m, e, s); }
void Logger::verbose(std::string_view m, std::exception_ptr e, std::string_view s) { atLevel(LogLevel::verbose, m, e, s); }

void Logger::log(LogLevel level, std::string_view message) { atLevel(level, message, nullptr, {}); }

// Records made here stay local whatever their level, critical included. The exception's presence
// is passed on separately from its text, so an exception with an empty what() still adds its own
// line to the message part. "save failed" with "disk full" becomes "save failed", a line break,
// "disk full".
void Logger::atLevel(LogLevel level, std::string_view message, std::exception_ptr exception, std::string_view stack) {
    if (!enabled_) return;
    LogRecord record;
    record.level = level;
    record.title = levelTitle(level);
    record.message = std::string(message);
    record.stack = std::string(stack);
    if (exception) record.error = describe(exception);
    emitRecord(std::move(record), exception != nullptr, Remote::none, false);
}

void Logger::handle(std::exception_ptr error, std::string_view stack, std::optional<std::string_view> message) {
    if (!enabled_) return;
    enum class Kind { fault, exception, other };
    Kind kind = Kind::other;
    std::string text;
    try {
        // A null pointer must not be rethrown. The string thrown instead ends in the last handler,
        // where describe reads it back, so the record's message is "null" and nothing is sent.
        if (!error) throw std::string("null");
        std::rethrow_exception(error);
    } catch (const std::logic_error& e) {
        // Handlers are tried from top to bottom, so the fault types must stand before
        // std::exception, from which they all derive. std::out_of_range stops here as a fault,
        // while std::runtime_error falls through to the exception kind.
        kind = Kind::fault;
        text = e.what();
    } catch (const std::bad_cast& e) {  // also bad_any_access
        kind = Kind::fault;
        text = e.what();
    } catch (const std::bad_typeid& e) {
        kind = Kind::fault;
        text = e.what();
    } catch (const std::bad_optional_access& e) {
        kind = Kind::fault;
        text = e.what();
    } catch (const std::bad_variant_access& e) {
        kind = Kind::fault;
        text = e.what();
    } catch (const std::bad_function_call& e) {
        kind = Kind::fault;
        text = e.what();
    } catch (const std::exception& e) {
        kind = Kind::exception;
        text = e.what();
    } catch (...) {
        text = describe(std::current_exception());
    }

    LogRecord record;
    record.level = LogLevel::error;
    record.title = "error";
    record.stack = std::string(stack);
    if (kind == Kind::other) {
        // Neither an error nor an exception: stored and printed, not sent.
        record.message = std::move(text);
        emitRecord(std::move(record), false, Remote::none, false);
        return;
    }
    if (kind == Kind::exception) record.title = "exception";
    if (message) record.message = std::string(*message);
    record.error = std::move(text);
    // Tests the caller's optional, not its text, so an empty message that was given is still sent
    // as one.
    emitRecord(std::move(record), true, kind == Kind::fault ? Remote::error : Remote::exception, message.has_value());
}

void Logger::logObserved(LogLevel level, std::string_view title, std::string text) {
    if (!enabled_) return;
    LogRecord record;
    record.level = level;
    record.title = std::string(title);
    prepareLogText(text);
    // Copied before the text is moved away below, so sinks and the stored line carry the same
    // prepared text.
    record.message = text;
    emitText(record, std::move(text));
}

// The one place where a record's texts are cut and masked: the console, the
// store, the sinks and the remote log all get them from here.
void Logger::emitRecord(LogRecord record, bool withError, Remote remote, bool withRemoteMessage) {
    // Each text has its own size limit, so a huge message cannot push out the stack. This must
    // come before the message part is built, which copies these texts.
    prepareLogText(record.message);
    prepareLogText(record.error);
    prepareLogText(record.stack);
    std::optional<std::string> attached;
    if (withError) attached = record.error;
    std::string part = buildLogMessagePart(record.message, attached, record.stack);
    emitText(record, std::move(part));
    if (remote != Remote::none) {
        std::optional<std::string> remoteMessage;
        if (withRemoteMessage) remoteMessage = record.message;
        observer_.sendRemote(remote == Remote::error ? "talker_error" : "talker_exception", record.title,
                             remoteMessage, record.stack);
    }
}

// part is made of the record's prepared texts.
void Logger::emitText(LogRecord& record, std::string part) {
    // The clock is read once, so the console, the stored line and the sinks show the same time.
    record.timeMicros = clock_->nowMicros();
    if (console_) {
        std::string text = consoleFormatter_.format(record.level, record.title,
                                                    formatter_.formatTimeOfDay(record.timeMicros), part);
        text.push_back('\n');
        std::fwrite(text.data(), 1, text.size(), console_);
    }
    // Stored before the sinks run, so a failing sink cannot cost the line.
    observer_.onLine(formatter_.buildLine(record.title, record.timeMicros, part), record.timeMicros);
    for (const auto& sink : sinks_) {
        try {
            sink(record);
        } catch (...) {
            // A sink never breaks logging.
        }
    }
}

}  // namespace app
