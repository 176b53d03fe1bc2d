#pragma once
// The pages of the main window's routes, as the router puts them on its
// stack. Until the screens of their subsystems exist, each shows a plain
// interim page (RoutePage.qml) naming its route and the parameters it read,
// or the error screen of its link. Tokens are never shown.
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
class HomeView;
class LocaleSettings;
class Logger;
class Sls;

// How the link routes read their parameters; tests may give their own.
struct LinkParsers {
    std::function<std::optional<ClassroomParams>(std::string_view location, Logger& logger)> classroom =
        &ClassroomParams::tryParse;
    std::function<std::optional<RecordingParams>(std::string_view location, Logger& logger)> recording =
        &RecordingParams::tryParse;
};

// Makes the home screen of the home route's page (null: the interim page).
using HomeViewFactory = std::function<std::unique_ptr<HomeView>(const HomeRouteParams& params)>;

// What a page's build uses. Everything belongs to the window and outlives
// the build.
struct RoutePageContext {
    Logger& logger;
    Sls& sls;
    AutoLogCubit& autoLog;
    const LocaleSettings& locale;
    const LinkParsers& parsers;
    const HomeViewFactory* homeViews = nullptr;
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

    // Builds the page (again): reads its location and does the route's work.
    void build(const RoutePageContext& context);

    // Leaves the page when it offers a way back.
    Q_INVOKABLE void goBack();

signals:
    void built();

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

private:
    std::string route_;
    router::Location location_;
    bool canGoBack_;
    QPointer<router::Router> router_;
    View view_;
    int builds_ = 0;
};

// "/": the home screen of its training path (HomePage.qml shows `home`),
// made at the first build that has a factory for it and kept through later
// builds; the interim page without one.
class HomePage final : public RoutePage {
    Q_OBJECT
    Q_PROPERTY(QObject* home READ homeObject NOTIFY homeChanged)

public:
    HomePage(router::Location location, router::Router* router);
    ~HomePage() override;
    const HomeRouteParams& params() const { return params_; }
    HomeView* home() const { return home_; }
    QObject* homeObject() const;
    // The holders the home screen uses are going: it goes first.
    void releaseHome();

Q_SIGNALS:
    void homeChanged();

private:
    View buildView(const RoutePageContext& context) override;
    HomeRouteParams params_;
    HomeView* home_ = nullptr;
};

// "/classroom" and "/classroom_webonly": the session of the link's token, or
// the classroom error screen. The router refuses back navigation from it.
class ClassroomPage final : public RoutePage {
    Q_OBJECT
public:
    ClassroomPage(std::string route, router::Location location, router::Router* router);
    const std::optional<ClassroomParams>& params() const { return params_; }

private:
    View buildView(const RoutePageContext& context) override;
    std::optional<ClassroomParams> params_;
};

// "/recording": the recording review of the link's token, or its error screen.
class RecordingPage final : public RoutePage {
    Q_OBJECT
public:
    RecordingPage(router::Location location, router::Router* router);
    const std::optional<RecordingParams>& params() const { return params_; }

private:
    View buildView(const RoutePageContext& context) override;
    std::optional<RecordingParams> params_;
};

// "/settings": the settings of a section for a user; a way back only when a
// page lies below it.
class SettingsPage final : public RoutePage {
    Q_OBJECT
public:
    SettingsPage(router::Location location, bool hasPageBelow, router::Router* router);
    const SettingsRouteParams& params() const { return params_; }

private:
    View buildView(const RoutePageContext& context) override;
    SettingsRouteParams params_;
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
