/*
 * Carries out one JSON request against the live windows and turns the outcome into one line of
 * JSON. automationReply passes the line to reply, which parses it and picks a command function by
 * name. A command function either returns a complete result or throws, and automationReply turns
 * the exception into the error reply. Commands that take an objectName all go through findVisible,
 * so they agree on which item a name means. Nothing is kept between requests: windows and items
 * are looked up afresh.
 */
#include "automation/automation_commands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickView>
#include <QVariant>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "embedder/window.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/pages/app_router.h"
#include "feature/utils/automation_registry.h"
#include "json/strict.h"
#include "runtime/app_runtime.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

// A refusal: its text is the error reply's.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Json rectOf(const QRectF& r) { return Json::array({r.x(), r.y(), r.width(), r.height()}); }

// An absent text becomes null, while an empty one stays an empty string.
Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

app::AppRuntime* mainRuntime(embedder::WindowRegistry& windows) {
    embedder::WindowEngine* main = windows.find(0);
    return main ? app::AppRuntime::of(*main) : nullptr;
}

// Each piece that does not exist yet gives null or an empty array, so the request succeeds without
// a main window, and the reply has the same fields in every case.
Json state(embedder::WindowRegistry& windows) {
    app::AppRuntime* runtime = mainRuntime(windows);
    Json out = Json::object();
    out["ok"] = true;

    std::optional<std::string> route;
    if (app::AppRouter* router = runtime ? runtime->existingRouter() : nullptr) {
        if (auto location = router->router().location()) route = location->path();
    }
    out["route"] = optionalText(route);

    app::AutomationRegistry* registry = runtime ? runtime->automation().get() : nullptr;
    const std::optional<app::AutomationSession> session = registry ? registry->session() : std::nullopt;
    out["step"] = session ? Json(session->step) : Json(nullptr);
    out["im"] = session ? Json(session->im) : Json(nullptr);
    out["media"] = session ? optionalText(session->media) : Json(nullptr);
    out["members"] = session ? Json(session->members) : Json::array();

    Json cards = Json::array();
    if (registry) {
        for (const app::AutomationCardValue& card : registry->cards()) {
            cards.push_back(Json{{"userId", card.userId},
                                 {"self", card.self},
                                 {"online", card.online},
                                 {"video", card.video},
                                 {"rect", card.rect ? rectOf(*card.rect) : Json(nullptr)}});
        }
    }
    out["cards"] = std::move(cards);

    Json list = Json::array();
    for (std::int64_t id : windows.windowIds()) {
        embedder::WindowEngine* window = windows.find(id);
        if (!window) continue;
        list.push_back(Json{{"id", id},
                            {"title", window->control().title().toStdString()},
                            {"main", id == 0},
                            {"rect", rectOf(window->control().bounds())}});
    }
    out["windows"] = std::move(list);

    std::optional<bool> memberLeft;
    if (app::TrainingWindowManager* manager = runtime ? runtime->existingTrainingWindowManager() : nullptr)
        memberLeft = manager->memberLeft();
    // Tests whether a value is there, not what it is: a held false is sent as false, not as null.
    out["trainingMemberLeft"] = memberLeft ? Json(*memberLeft) : Json(nullptr);
    out["overlay"] = registry ? optionalText(registry->overlay()) : Json(nullptr);
    return out;
}

// The windows in lookup order: the main window first, then the others by id.
std::vector<embedder::WindowEngine*> lookupOrder(embedder::WindowRegistry& windows) {
    std::vector<embedder::WindowEngine*> out;
    for (std::int64_t id : windows.windowIds()) {  // ascending: the main window (0) first
        if (embedder::WindowEngine* window = windows.find(id)) out.push_back(window);
    }
    return out;
}

// The first visible item named `name`; throws Refused "not found" or "hidden".
QQuickItem* findVisible(embedder::WindowRegistry& windows, const QString& name) {
    // Kept across all windows: a hidden match in the main window does not stop a visible one in a
    // later window from being returned. It only decides which error is thrown at the end.
    bool hiddenOne = false;
    for (embedder::WindowEngine* window : lookupOrder(windows)) {
        // Depth-first, children in their stacking order, without recursion.
        std::vector<QQuickItem*> stack{window->view().contentItem()};
        while (!stack.empty()) {
            QQuickItem* item = stack.back();
            stack.pop_back();
            // Tested before the web view check below, so a web view can itself be found by name
            // although its children are not searched. isVisible also takes the ancestors into
            // account, so an item under a hidden parent counts as hidden.
            if (item->objectName() == name) {
                if (item->isVisible()) return item;
                hiddenOne = true;
            }
            // A web view's own items are the web engine's, never the hook's
            // targets (and of types the engine does not export).
            if (item->inherits("QQuickWebEngineView")) continue;
            const QList<QQuickItem*> children = item->childItems();
            // Pushed in reverse because the stack gives back the last one first: children A, B, C
            // go in as C, B, A, so A and its whole subtree are visited before B.
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
        }
    }
    throw Refused(hiddenOne ? "hidden" : "not found");
}

bool isDisabled(const QQuickItem& item) {
    // A MouseArea's own `enabled` hides the item's.
    if (!item.isEnabled() || !item.property("enabled").toBool()) return true;
    // An item without this property gives an invalid QVariant, which counts as not disabled.
    const QVariant disabled = item.property("disabled");
    return disabled.isValid() && disabled.toBool();
}

QString objectNameOf(const json::Value& request) {
    const std::string name = json::requireString(request, "objectName");
    // QObject's default name is empty, so an empty name would match the first visible item that
    // was never named.
    if (name.empty()) throw Refused("objectName is empty");
    return QString::fromStdString(name);
}

// The event carries the buttons held after it, so the left button is in the set for a press and
// gone for a release. sendEvent delivers directly: the handlers have run when this returns.
void sendMouse(QQuickWindow& window, QEvent::Type type, const QPointF& at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, at, window.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

Json click(embedder::WindowRegistry& windows, const json::Value& request) {
    QQuickItem* item = findVisible(windows, objectNameOf(request));
    if (isDisabled(*item)) throw Refused("disabled");
    // Fetched before the press, because the press may destroy the item. After the centre is
    // computed, only the window and the point are used.
    QQuickWindow* window = item->window();
    if (!window) throw Refused("hidden");
    // The half sizes are in the item's own coordinates, and mapToScene adds the offsets and
    // transforms of its ancestors: an untransformed 100 by 40 item at (20, 10) in the scene gives
    // (70, 30).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // The press may rebuild the scene: the release goes to the same point
    // of the window, whatever is there then.
    sendMouse(*window, QEvent::MouseButtonPress, centre);
    sendMouse(*window, QEvent::MouseButtonRelease, centre);
    return Json{{"ok", true}};
}

Json scrollToEnd(embedder::WindowRegistry& windows, const json::Value& request) {
    QQuickItem* item = findVisible(windows, objectNameOf(request));
    const QVariant contentHeight = item->property("contentHeight");
    // Any item with both properties counts as scrollable, whatever its type. The origin and
    // margins below are optional: a missing one reads as 0.
    if (!contentHeight.isValid() || !item->property("contentY").isValid()) throw Refused("not scrollable");
    const double originY = item->property("originY").toDouble();
    const double end = originY + contentHeight.toDouble() + item->property("bottomMargin").toDouble() - item->height();
    const double top = originY - item->property("topMargin").toDouble();
    // With origin 0, content 1000, bottom margin 20 and height 300, end is 720. With content 200
    // it would be -80, above the start of the content, so max keeps it at top, which is 0 without
    // a top margin.
    item->setProperty("contentY", std::max(top, end));
    return Json{{"ok", true}};
}

Json text(embedder::WindowRegistry& windows, const json::Value& request) {
    QQuickItem* item = findVisible(windows, objectNameOf(request));
    const QVariant value = item->property("text");
    return Json{{"ok", true},
                {"text", value.isValid() ? Json(value.toString().toStdString()) : Json(nullptr)},
                {"enabled", !isDisabled(*item)},
                {"rect", rectOf(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))}};
}

Json grab(embedder::WindowRegistry& windows, const json::Value& request) {
    const std::int64_t id = json::requireInt(request, "windowId");
    const QString file = QString::fromStdString(json::requireString(request, "file"));
    // A relative path would depend on the process's working directory. The suffix test is
    // case-sensitive, so a name ending in ".PNG" is refused.
    if (!QFileInfo(file).isAbsolute() || !file.endsWith(QLatin1String(".png"))) {
        throw Refused("file must be an absolute path ending in .png");
    }
    embedder::WindowEngine* window = windows.find(id);
    if (!window) throw Refused("no such window");
    const QImage image = window->view().grabWindow();
    if (image.isNull()) throw Refused("the window gave no picture");
    if (!image.save(file, "PNG")) throw Refused("the picture could not be written");
    // The size is that of the picture in device pixels: an 800 by 600 window at a scale factor of
    // 2 answers 1600 and 1200.
    return Json{{"ok", true}, {"width", image.width()}, {"height", image.height()}};
}

Json reply(embedder::WindowRegistry& windows, const std::string& line) {
    const json::Value request = json::parse(line, kAutomationMaxDepth);
    // An array or a bare number is valid JSON too, so the shape is checked before a field is
    // looked up.
    if (!request.is_object()) throw Refused("a request is a JSON object");
    const std::string command = json::requireString(request, "command");
    if (command == "state") return state(windows);
    if (command == "click") return click(windows, request);
    if (command == "scrollToEnd") return scrollToEnd(windows, request);
    if (command == "text") return text(windows, request);
    if (command == "grab") return grab(windows, request);
    throw Refused("unknown command");
}

}  // namespace

std::string automationReply(embedder::WindowRegistry& windows, const std::string& requestLine) {
    try {
        // An indent of -1 keeps the reply on one line, and breaks inside strings are escaped, so
        // the caller can use a line break as the end mark. The replace handler substitutes invalid
        // UTF-8 instead of throwing.
        return reply(windows, requestLine).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
        // This dump runs outside the try block, so an exception here would reach the caller.
        // Replacing invalid UTF-8 matters because the message may hold bytes that are not valid
        // text.
        return Json{{"ok", false}, {"error", e.what()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace host
