// The fixture web app, which the client's embedded web view shows, and the
// routes its tests load into the view.
//
//   GET  /                  the fixture page (any fragment route "/#/..." is
//                           the same document); background #3A0CA3. Its one
//                           script is the file below; under the strict policy
//                           it comes with "Content-Security-Policy: script-src 'self'"
//                           (no inline script, no eval, no Function)
//   GET  /__fixture/app.js  the fixture page's script
//   PUT  /__fixture/policy  {"strict": true|false}: the fixture page's policy
//                           from the next load on (open after a reset)
//   GET  /__fixture/script  the current script; header X-Fixture-Revision
//                           counts the scripts set so far
//   PUT  /__fixture/script  sets the script (a JSON object, keys below);
//                           400 with {"error"} when it is malformed
//   POST /__fixture/events  appends one event (a JSON object) the page saw
//   GET  /__fixture/events  every event, in the order posted
//   DELETE /__fixture/events clears them
//   GET  /__fixture/served?target=T  {"count": n}: how many requests came so
//                           far whose target (path and query, as sent) is T
// /__control/reset also clears the events and sets an empty script.
//
// The script (every key optional):
//   "install": when the page defines window.__webViewJavascriptRpcHandleFromVantle:
//       "onConfig" (default) at each configuration message
//       {"type":"__webview_rpc_config__","transportType":"javascript"};
//       "onLoad" as soon as the page runs; "afterConfig:N" from the N-th
//       configuration message on; "never" (a defined one is removed);
//       "dropAfterMs:N" as "onConfig", and N ms after the first install the
//       function is deleted (once per page load).
//   "act": {"<action>": rule}, or "act.<action>": rule, what the page answers
//       the app's request of that action (default "ok"):
//       "ok" the text {"action": a, "data": <the request's data>}; "object" the
//       same as an object; "noAction" {"data": ...}; "errorReply:T" with error
//       T; "throw:M" throws new Error(M); "throwValue:V" throws the text V;
//       "reject" a promise rejected with Error("rejected"); "slowMs:N" "ok"
//       after N ms; "failTimes:N" an error reply for the first N requests of
//       that action (per script), then "ok".
//   "do": requests the page sends to the app through
//       window.velmoraHost.callHandler("__webViewJavascriptRpcPostPayload", x):
//       an object with a text "action" goes as its JSON text, any other value
//       as it is.
//   "reloadOn": an action; the app's request of it makes the page reload.
//   "downloads": URLs the page shows as download links and clicks.
//   "media": true: the page asks for camera and microphone.
// "do", "downloads" and "media" run once per script and browsing session:
// when the page sees the script first (at load or by its poll every 100 ms),
// not again after a reload.
//
// Events the page posts ({"kind", ...}): "load", "script", "config" {count},
// "installed" / "removed" {reason}, "request" {type, value} (a call from the
// app), "reload", "send" {index, type, value}, "reply" {index, type, value}
// or "error" {index, message} (the app's answer to "do" item index),
// "download" {url}, "media" {outcome, ...}, "click" {x, y} (a click that
// reached the page); the foreign page: "evil" {step, ...}.
//
// Pages and files for the web view's tests:
//   GET /__fixture/status/<code>   a page under that status (200-599); ?empty=1: no body
//   GET /__fixture/stall?firstByteMs=N   nothing for N ms (at most 600000), then a page
//   GET /__fixture/sub404.html     a page whose image is missing (404)
//   GET /files/report.pdf          a one-page PDF
//   GET /download?id=N             an attachment: a zip of one text file
//   GET /big?mb=N                  N MiB (1-64) of bytes
//   GET /evil.html                 opened from a foreign origin (http://localhost:<port>),
//                                  tries the app's script handler straight
//                                  through the web channel transport
#include "backend.h"
#include "crc32.h"
#include "fixture_pages.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

constexpr qsizetype kMaxScriptBytes = 256 * 1024;
constexpr qsizetype kMaxEventBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxEvents = 5000;
constexpr qint64 kMaxEventsBytes = 64LL * 1024 * 1024;
constexpr std::int64_t kMaxMs = 600000;
constexpr std::int64_t kMaxCount = 1000;
constexpr std::size_t kMaxItems = 100;
constexpr int kMaxBigMb = 64;

Response badRequest(const std::string& message) {
    return Response::json(ordered_json{{"error", message}}, 400);
}

// A whole number from 0 to max written in decimal digits; nothing otherwise.
std::optional<std::int64_t> boundedNumber(std::string_view text, std::int64_t max) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > max) return std::nullopt;
    return n;
}

std::optional<std::int64_t> queryNumber(const Request& request, const QString& name, std::int64_t max) {
    if (!request.query.hasQueryItem(name)) return std::nullopt;
    return boundedNumber(request.query.queryItemValue(name).toStdString(), max);
}

// Splits "name:argument"; the argument is empty without a colon.
std::pair<std::string, std::string> splitRule(const std::string& rule) {
    const auto colon = rule.find(':');
    if (colon == std::string::npos) return {rule, {}};
    return {rule.substr(0, colon), rule.substr(colon + 1)};
}

// Why an install rule is malformed; empty when it is fine.
std::string checkInstall(const ordered_json& value) {
    const std::string usage =
        "\"install\" must be \"onConfig\", \"onLoad\", \"never\", \"afterConfig:N\" (N 1-1000) or "
        "\"dropAfterMs:N\" (N 0-600000)";
    if (!value.is_string()) return usage;
    const auto [name, argument] = splitRule(value.get<std::string>());
    if ((name == "onConfig" || name == "onLoad" || name == "never") && value.get<std::string>() == name) return {};
    if (name == "afterConfig") {
        const auto n = boundedNumber(argument, kMaxCount);
        if (n && *n >= 1) return {};
    }
    if (name == "dropAfterMs" && boundedNumber(argument, kMaxMs)) return {};
    return usage;
}

// Why an action rule is malformed; empty when it is fine.
std::string checkActionRule(const std::string& key, const ordered_json& value) {
    const std::string usage = "\"" + key +
                              "\" must be \"ok\", \"object\", \"noAction\", \"reject\", \"errorReply:T\", "
                              "\"throw:M\", \"throwValue:V\", \"slowMs:N\" (N 0-600000) or \"failTimes:N\" (N 0-1000)";
    if (!value.is_string()) return usage;
    const std::string rule = value.get<std::string>();
    const auto [name, argument] = splitRule(rule);
    if ((name == "ok" || name == "object" || name == "noAction" || name == "reject") && rule == name) return {};
    if ((name == "errorReply" || name == "throw" || name == "throwValue") && rule != name) return {};
    if (name == "slowMs" && boundedNumber(argument, kMaxMs)) return {};
    if (name == "failTimes" && boundedNumber(argument, kMaxCount)) return {};
    return usage;
}

// Why a script is malformed; empty when it is fine.
std::string checkScript(const ordered_json& script) {
    if (!script.is_object()) return "the script must be a JSON object";
    for (const auto& [key, value] : script.items()) {
        if (key == "install") {
            if (auto error = checkInstall(value); !error.empty()) return error;
        } else if (key == "act") {
            if (!value.is_object()) return "\"act\" must be an object of action rules";
            for (const auto& [action, rule] : value.items())
                if (auto error = checkActionRule("act." + action, rule); !error.empty()) return error;
        } else if (key.starts_with("act.") && key.size() > 4) {
            if (auto error = checkActionRule(key, value); !error.empty()) return error;
        } else if (key == "do") {
            if (!value.is_array() || value.size() > kMaxItems) return "\"do\" must be a list of at most 100 requests";
        } else if (key == "reloadOn") {
            if (!value.is_string()) return "\"reloadOn\" must be an action name";
        } else if (key == "downloads") {
            if (!value.is_array() || value.size() > kMaxItems) return "\"downloads\" must be a list of at most 100 URLs";
            for (const auto& url : value)
                if (!url.is_string()) return "\"downloads\" must be a list of at most 100 URLs";
        } else if (key == "media") {
            if (!value.is_boolean()) return "\"media\" must be true or false";
        } else {
            return "unknown script key \"" + key + "\"";
        }
    }
    return {};
}

// The script as it goes into the page's HTML: no '<' can end the script
// element it sits in ('<' appears only inside JSON strings, where \u003c is
// the same text).
QByteArray scriptForPage(const ordered_json& script) {
    QByteArray text = QByteArray::fromStdString(script.dump());
    text.replace("<", "\\u003c");
    return text;
}

QByteArray statusPage(int status) {
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Status " + QByteArray::number(status) +
           "</title></head>\n<body><h1>Status " + QByteArray::number(status) + "</h1></body></html>\n";
}

// A one-page PDF with the text "Velmora report"; the cross-reference table
// points at each object.
QByteArray reportPdf() {
    const QByteArray content = "BT /F1 18 Tf 20 40 Td (Velmora report) Tj ET\n";
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray xref = "xref\n0 6\n0000000000 65535 f \n";
    int number = 1;
    for (const QByteArray& object : objects) {
        xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(number++) + " 0 obj\n" + object + "\nendobj\n";
    }
    const qsizetype xrefAt = pdf.size();
    pdf += xref;
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return pdf;
}

void put16(QByteArray& out, std::uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(QByteArray& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip archive of one stored (uncompressed) file.
QByteArray zipOf(const QByteArray& name, const QByteArray& data) {
    const std::uint32_t crc = crc32(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    constexpr std::uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
    auto common = [&](QByteArray& out) {
        put16(out, 20);  // version needed
        put16(out, 0);   // flags
        put16(out, 0);   // stored
        put16(out, 0);   // time
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);  // extra field
    };
    QByteArray zip;
    put32(zip, 0x04034b50);
    common(zip);
    zip += name;
    zip += data;

    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20);  // version made by
    common(zip);
    put16(zip, 0);  // comment
    put16(zip, 0);  // disk
    put16(zip, 0);  // internal attributes
    put32(zip, 0);  // external attributes
    put32(zip, 0);  // where the local header is
    zip += name;
    const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directoryAt;

    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, directorySize);
    put32(zip, directoryAt);
    put16(zip, 0);
    return zip;
}

}  // namespace

void Backend::resetFixture() {
    fixtureScript_ = ordered_json::object();
    ++fixtureRevision_;
    fixtureEvents_ = ordered_json::array();
    fixtureEventsBytes_ = 0;
    fixtureStrictPolicy_ = false;
}

void Backend::installFixtureRoutes() {
    server_.route("GET", QStringLiteral("/"), [this](const Request&) {
        Response response = Response::html(fixture::appPage(scriptForPage(fixtureScript_), fixtureRevision_));
        response.headers.set("Cache-Control", "no-store");
        if (fixtureStrictPolicy_) response.headers.set("Content-Security-Policy", "script-src 'self'");
        return response;
    });

    server_.route("GET", QStringLiteral("/__fixture/app.js"), [](const Request&) {
        Response response = Response::text(fixture::appScript(), 200, "text/javascript; charset=utf-8");
        response.headers.set("Cache-Control", "no-store");
        return response;
    });

    server_.route("PUT", QStringLiteral("/__fixture/policy"), [this](const Request& request) {
        if (request.body.size() > 1024) return badRequest("the policy is larger than 1 KiB");
        const ordered_json body = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!body.is_object() || body.size() != 1 || !body.contains("strict") || !body["strict"].is_boolean())
            return badRequest("the policy must be {\"strict\": true} or {\"strict\": false}");
        fixtureStrictPolicy_ = body["strict"].get<bool>();
        return Response::json(ordered_json{{"ok", true}, {"strict", fixtureStrictPolicy_}});
    });

    server_.route("GET", QStringLiteral("/__fixture/script"), [this](const Request&) {
        Response response = Response::json(fixtureScript_);
        response.headers.set("X-Fixture-Revision", QByteArray::number(fixtureRevision_));
        response.headers.set("Cache-Control", "no-store");
        return response;
    });

    server_.route("PUT", QStringLiteral("/__fixture/script"), [this](const Request& request) {
        if (request.body.size() > kMaxScriptBytes) return badRequest("the script is larger than 256 KiB");
        const ordered_json script =
            ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (script.is_discarded()) return badRequest("the script is not JSON");
        if (const std::string error = checkScript(script); !error.empty()) return badRequest(error);
        fixtureScript_ = script;
        ++fixtureRevision_;
        return Response::json(ordered_json{{"ok", true}, {"revision", fixtureRevision_}});
    });

    server_.route("POST", QStringLiteral("/__fixture/events"), [this](const Request& request) {
        if (request.body.size() > kMaxEventBytes) return badRequest("an event is at most 4 MiB");
        ordered_json event = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!event.is_object()) return badRequest("an event must be a JSON object");
        if (fixtureEvents_.size() >= kMaxEvents || fixtureEventsBytes_ + request.body.size() > kMaxEventsBytes)
            return Response::json(ordered_json{{"error", "the event list is full; DELETE /__fixture/events"}}, 413);
        fixtureEventsBytes_ += request.body.size();
        fixtureEvents_.push_back(std::move(event));
        return Response::json(ordered_json{{"ok", true}});
    });

    server_.route("GET", QStringLiteral("/__fixture/events"), [this](const Request&) {
        Response response = Response::json(fixtureEvents_);
        response.headers.set("Cache-Control", "no-store");
        return response;
    });

    server_.route("DELETE", QStringLiteral("/__fixture/events"), [this](const Request&) {
        fixtureEvents_ = ordered_json::array();
        fixtureEventsBytes_ = 0;
        return Response::json(ordered_json{{"ok", true}});
    });

    server_.route("GET", QStringLiteral("/__fixture/served"), [this](const Request& request) {
        const QByteArray target = request.query.queryItemValue(QStringLiteral("target"), QUrl::FullyDecoded).toUtf8();
        int count = 0;
        for (const Request& r : server_.requests())
            if (r.target == target) ++count;
        Response response = Response::json(ordered_json{{"count", count}});
        response.headers.set("Cache-Control", "no-store");
        return response;
    });

    server_.routePrefix("GET", QStringLiteral("/__fixture/status/"), [](const Request& request) {
        const auto code = boundedNumber(request.path.mid(QStringLiteral("/__fixture/status/").size()).toStdString(), 599);
        if (!code || *code < 200) return Response::text("the status must be a number from 200 to 599\n", 400);
        const int status = static_cast<int>(*code);
        if (request.query.queryItemValue(QStringLiteral("empty")) == QStringLiteral("1"))
            return Response::text({}, status, "text/html; charset=utf-8");
        return Response::html(statusPage(status), status);
    });

    server_.route("GET", QStringLiteral("/__fixture/stall"), [](const Request& request) {
        const auto ms = queryNumber(request, QStringLiteral("firstByteMs"), kMaxMs);
        if (!ms) return Response::text("firstByteMs must be a number from 0 to 600000\n", 400);
        Response response = Response::html(
            "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Late page</title></head>\n"
            "<body style=\"background: #3A0CA3; color: #ffffff\"><p>This page was late on purpose.</p></body></html>\n");
        response.delayMs = static_cast<int>(*ms);
        return response;
    });

    server_.route("GET", QStringLiteral("/__fixture/sub404.html"),
                  [](const Request&) { return Response::html(fixture::missingImagePage()); });

    server_.route("GET", QStringLiteral("/files/report.pdf"), [](const Request&) {
        return Response::text(reportPdf(), 200, "application/pdf");
    });

    server_.route("GET", QStringLiteral("/download"), [](const Request& request) {
        const auto id = queryNumber(request, QStringLiteral("id"), 999999);
        if (!id) return Response::text("id must be a number from 0 to 999999\n", 400);
        const QByteArray name = "download-" + QByteArray::number(*id);
        Response response =
            Response::text(zipOf(name + ".txt", "Velmora download " + QByteArray::number(*id) + "\n"), 200,
                           "application/zip");
        response.headers.set("Content-Disposition", "attachment; filename=\"" + name + ".zip\"");
        return response;
    });

    server_.route("GET", QStringLiteral("/big"), [](const Request& request) {
        const auto mb = queryNumber(request, QStringLiteral("mb"), kMaxBigMb);
        if (!mb || *mb < 1) return Response::text("mb must be a number from 1 to 64\n", 400);
        return Response::text(QByteArray(static_cast<qsizetype>(*mb) * 1024 * 1024, 'v'), 200,
                              "application/octet-stream");
    });

    server_.route("GET", QStringLiteral("/evil.html"), [](const Request&) { return Response::html(fixture::evilPage()); });
}

}  // namespace backend
