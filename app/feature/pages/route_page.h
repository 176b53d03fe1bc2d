#pragma once
// The pages of the main window's routes, as the router puts them on its
// stack. A route's screen is a view made by the route's factory (RouteViews)
// at the page's first build that has one; it is kept through later builds
// (which refresh it) and released when the router detaches. A route without
// a factory shows a plain interim page (RoutePage.qml) naming its route and
// the parameters it read, or the error screen of its link. Tokens are never
// shown.
//
// A page is built when the main window's root view is up: at once when it is
// put on the stack then, else when the root view attaches to the router; and
// again whenever the root view is built again (a change of the window's
// locale). Every build reads the location again and does the route's work
// anew (the classroom page hands the session's user id on at every build).
//
// QML reads, as the properties of its `page`:
//     route       the route's path ("/settings")
//     title       the heading: the route, or the error screen's title
//     message     a line below it (may be empty)
//     parameters  [{name, value}] in the route's order
//     showsError  true while the page shows the error screen of its link
//     canGoBack   whether the page offers a way back (goBack())
//     view        the route's screen (its view controller), or null
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/home/home_route_params.h"
#include "feature/parts/recording/recording_params.h"
#include "feature/parts/settings/settings_route_params.h"
#include "router/location.h"

namespace router {
class Router;
}

namespace app {

class AutoLogCubit;
class ClassroomErrorScope;
class ClassroomViewController;
class HomeView;
class LocaleSettings;
class Logger;
class Sls;
class ViewController;

// How the link routes read their parameters; tests may give their own.
struct LinkParsers {
    std::function<std::optional<ClassroomParams>(std::string_view location, Logger& logger)> classroom =
        &ClassroomParams::tryParse;
    std::function<std::optional<RecordingParams>(std::string_view location, Logger& logger)> recording =
        &RecordingParams::tryParse;
};

// The screens of the routes, each made by its page at its first build (a
// factory missing, or giving null: the interim page). What they use belongs
// to the window and stays until the router detaches.
struct RouteViews {
    std::function<std::unique_ptr<HomeView>(const HomeRouteParams& params)> home;
    // The classroom screen of a session, and the error view of a link
    // without a usable token.
    std::function<std::unique_ptr<ClassroomViewController>(const ClassroomParams& params)> classroom;
    std::function<std::unique_ptr<ClassroomErrorScope>()> classroomError;
    // The recording review of a link, and the error screen of a link
    // without usable parameters.
    std::function<std::unique_ptr<ViewController>(const RecordingParams& params)> recording;
    std::function<std::unique_ptr<ViewController>()> recordingError;
    std::function<std::unique_ptr<ViewController>(const SettingsRouteParams& params)> settings;
};

// What a page's build uses. Everything belongs to the window and outlives
// the build.
struct RoutePageContext {
    Logger& logger;
    Sls& sls;
    AutoLogCubit& autoLog;
    const LocaleSettings& locale;
    const LinkParsers& parsers;
    const RouteViews* views = nullptr;
};

class RoutePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString route READ route CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY built)
    Q_PROPERTY(QString message READ message NOTIFY built)
    Q_PROPERTY(QVariantList parameters READ parameterList NOTIFY built)
    Q_PROPERTY(bool showsError READ showsError NOTIFY built)
    Q_PROPERTY(bool canGoBack READ canGoBack CONSTANT)
    Q_PROPERTY(QString locationText READ locationText CONSTANT)
    Q_PROPERTY(QObject* view READ viewObject NOTIFY viewChanged)

public:
    struct Parameter {
        std::string name;
        std::string value;
        bool operator==(const Parameter&) const = default;
    };

    ~RoutePage() override;

    const router::Location& location() const { return location_; }
    QString route() const { return QString::fromStdString(route_); }
    // The whole location as the router received it (path, query, fragment).
    QString locationText() const { return QString::fromStdString(location_.toString()); }
    QString title() const { return view_.title; }
    QString message() const { return view_.message; }
    const std::vector<Parameter>& parameters() const { return view_.parameters; }
    QVariantList parameterList() const;
    bool showsError() const { return view_.error; }
    bool canGoBack() const { return canGoBack_; }
    int buildCount() const { return builds_; }
    // The route's screen, mounted; null before the first build with a
    // factory, and after releaseView().
    ViewController* view() const { return screen_; }
    QObject* viewObject() const;

    // Builds the page (again): reads its location and does the route's work.
    void build(const RoutePageContext& context);
    // What the screen uses is going: the screen goes first (QML lets go of
    // it, then it is destroyed). A later build with a factory makes a new one.
    void releaseView();

    // Leaves the page when it offers a way back.
    Q_INVOKABLE virtual void goBack();

signals:
    void built();
    void viewChanged();

protected:
    struct View {
        QString title;
        QString message;
        std::vector<Parameter> parameters;
        bool error = false;
    };

    RoutePage(std::string route, router::Location location, bool canGoBack, router::Router* router);
    virtual View buildView(const RoutePageContext& context) = 0;
    // The interim page of this route with these parameters.
    View interim(std::vector<Parameter> parameters) const;
    // Mounts a screen made for this page and shows it; null changes nothing.
    void showView(std::unique_ptr<ViewController> view);
    // This page is the topmost page of its router that is not a dialog.
    bool isTopmostPage() const;
    router::Router* pageRouter() const;
    // A screen made with a factory of the context, when the page has none
    // yet and the factory is there; else null.
    template <typename Factory, typename... Args>
    static auto make(const RoutePageContext& context, Factory RouteViews::*factory, const Args&... args)
        -> decltype((context.views->*factory)(args...)) {
        if (!context.views || !(context.views->*factory)) return nullptr;
        return (context.views->*factory)(args...);
    }

private:
    std::string route_;
    router::Location location_;
    bool canGoBack_;
    QPointer<router::Router> router_;
    View view_;
    ViewController* screen_ = nullptr;
    int builds_ = 0;
};

// "/": the home screen of its training path (HomePage.qml shows `view`);
// the interim page without one.
class HomePage final : public RoutePage {
    Q_OBJECT

public:
    HomePage(router::Location location, router::Router* router);
    const HomeRouteParams& params() const { return params_; }
    HomeView* home() const;

private:
    View buildView(const RoutePageContext& context) override;
    HomeRouteParams params_;
};

// "/classroom" and "/classroom_webonly": the classroom screen of the link's
// session (ClassroomPage.qml), or the classroom's error view (its view is
// the error view's scope; `showsError`, with the error's title and message
// for the interim page). Every build hands the session's user id on to the
// remote log and the log upload. The router refuses back navigation from it.
class ClassroomPage final : public RoutePage {
    Q_OBJECT
public:
    ClassroomPage(std::string route, router::Location location, router::Router* router);
    const std::optional<ClassroomParams>& params() const { return params_; }
    ClassroomViewController* classroom() const;

private:
    View buildView(const RoutePageContext& context) override;
    std::optional<ClassroomParams> params_;
};

// "/recording": the recording review of the link's token, or the error screen
// of a link it cannot use (RoutePage.qml shows either screen, `view`, in
// place of the interim page; the page lists no parameters).
class RecordingPage final : public RoutePage {
    Q_OBJECT
public:
    RecordingPage(router::Location location, router::Router* router);
    const std::optional<RecordingParams>& params() const { return params_; }

private:
    View buildView(const RoutePageContext& context) override;
    std::optional<RecordingParams> params_;
};

// "/settings": the settings of a section for a user (SettingsPage.qml shows
// `view`). It always offers a way back: to the page below it, or home ("/")
// when it came alone (a link).
class SettingsPage final : public RoutePage {
    Q_OBJECT
public:
    SettingsPage(router::Location location, bool hasPageBelow, router::Router* router);
    const SettingsRouteParams& params() const { return params_; }
    void goBack() override;

private:
    View buildView(const RoutePageContext& context) override;
    SettingsRouteParams params_;
    bool hasPageBelow_;
};

// A location that no route matches.
class NotFoundPage final : public RoutePage {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Page not found";
    NotFoundPage(router::Location location, router::Router* router);

private:
    View buildView(const RoutePageContext& context) override;
};

}  // namespace app
