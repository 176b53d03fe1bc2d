#pragma once
// A router over one navigator: a table of routes by path, a stack of pages,
// the current location, observers, and the model QML draws the stack from.
//
//     router::Router r(router::RouteTable({{"/", buildHome}, {"/settings", buildSettings}}), buildNotFound);
//     r.go(router::Location::parse("/"));                          // [home]
//     r.push(router::Location::parse("/settings?section=device"));  // [home, settings]
//     r.location();                                                 // "/settings?section=device"
//     r.pop();                                                      // [home]
//
// Routes: a location matches the first route of the table whose path equals
// the location's path exactly; a location that no route matches gets the
// not-found page. Every page is built once, by its route's builder, when it
// is put on the stack, and owns what the builder made.
//
// The stack: go() replaces every page with the page of a location; push()
// puts one on top and keeps the pages below; pushModal() puts a modal page (a
// dialog) on top of the same stack, without a location of its own; pop()
// takes the top page off, never the last one. A page that leaves the stack
// says so (closed) and is deleted on a later turn of the event loop, so that
// the page's own view may call pop().
//
// The current location is that of the topmost page that is not modal: a page
// pushed on top of others is the current location, a dialog changes nothing.
//
// Observers hear each page pushed (go and pushModal included) and each page
// popped, after the stack changed and before `changed`; one that throws is
// reported as a warning and the others are still heard. Navigating from inside
// an observer or a builder is refused: go, push and pushModal throw
// std::logic_error, pop and maybePop give false; nothing changes then.
//
// QML: `pages` is a list model with the roles `page` (the Page) and `shown`
// (false while a page that is not modal lies above it); `location`, `canPop`
// and the invokables go, push (with a text), pop and maybePop, none of which
// throws. Everything runs on the thread the router lives in.
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "router/location.h"

namespace router {

class Router;

// Whether the page lets the user leave it with a back action (maybePop).
enum class BackNavigation { allowed, refused };

// What a builder makes for one page: the QML component that draws it and the
// object that component is given as its `page` property (may be null).
struct PageContent {
    QUrl component;
    std::unique_ptr<QObject> controller;
    BackNavigation back = BackNavigation::allowed;
};

// What a builder is given.
struct RouteState {
    const Location& location;
    // The matched route's path; empty for the not-found page.
    const std::string& routePath;
    // Whether the page is put on top of another page (push) or alone (go).
    bool hasPageBelow;
};

using PageBuilder = std::function<PageContent(const RouteState&)>;

struct Route {
    std::string path;
    PageBuilder build;
};

class RouteTable {
public:
    // Throws std::invalid_argument for a path that is not a location's path,
    // a path given twice or a route without a builder.
    explicit RouteTable(std::vector<Route> routes);

    // The first route whose path equals the location's path; null for none.
    const Route* match(const Location& location) const;
    const std::vector<Route>& routes() const { return routes_; }

private:
    std::vector<Route> routes_;
};

// One entry of the stack.
class Page : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl component READ component CONSTANT)
    Q_PROPERTY(QObject* controller READ controller CONSTANT)
    Q_PROPERTY(bool modal READ isModal CONSTANT)

public:
    enum class Kind { routed, notFound, modal };

    ~Page() override;

    Kind kind() const { return kind_; }
    bool isModal() const { return kind_ == Kind::modal; }
    // None for a modal page.
    const std::optional<Location>& location() const { return location_; }
    // The matched route's path for a routed page, the location's path for
    // the not-found page, the name given for a modal page (may be none).
    const std::optional<std::string>& name() const { return name_; }
    // "RoutePage", "NotFoundPage", or the type name given for a modal page.
    const std::string& typeName() const { return typeName_; }
    BackNavigation backNavigation() const { return back_; }
    QUrl component() const { return component_; }
    QObject* controller() const { return controller_; }

signals:
    // The page left the stack: popped (with the result it was popped with)
    // or replaced by go() (with no result).
    void closed(const QVariant& result);

private:
    friend class Router;
    Page(Kind kind, std::optional<Location> location, std::optional<std::string> name, std::string typeName,
         PageContent content, QObject* parent);

    Kind kind_;
    std::optional<Location> location_;
    std::optional<std::string> name_;
    std::string typeName_;
    BackNavigation back_;
    QUrl component_;
    QObject* controller_ = nullptr;  // a child of the page
};

class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    // `page` was put on top of `previous` (null when it is alone).
    virtual void didPush(const Page& page, const Page* previous) = 0;
    // `page` was taken off; `previous` is the page now on top.
    virtual void didPop(const Page& page, const Page* previous) = 0;
};

// The stack as QML reads it, bottom first.
class PageListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PageRole = Qt::UserRole + 1, ShownRole };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class Router;
    explicit PageListModel(Router& router);
    Router& router_;
};

struct ModalOptions {
    std::string typeName = "ModalRoute";
    std::optional<std::string> name;
};

class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ locationText NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* pages READ pageModel CONSTANT)

public:
    // Throws std::invalid_argument without a not-found builder.
    Router(RouteTable routes, PageBuilder notFound, QObject* parent = nullptr);
    ~Router() override;

    // Observers are kept for the router's life and heard in the order added.
    void addObserver(std::shared_ptr<NavigatorObserver> observer);

    // Replaces the stack with the page of `location`.
    void go(const Location& location);
    // Puts the page of `location` on top of the stack.
    void push(const Location& location);
    // Puts a modal page on top; throws std::logic_error on an empty stack.
    Page& pushModal(PageContent content, ModalOptions options = {});
    // Takes the top page off with `result`; false (nothing happens) when
    // fewer than two pages are on the stack, or from inside a navigation.
    Q_INVOKABLE bool pop(const QVariant& result = QVariant());
    // As pop(), but also false when the top page refuses back navigation.
    Q_INVOKABLE bool maybePop(const QVariant& result = QVariant());
    bool canPop() const { return stack_.size() > 1; }

    // The current location; none while the stack is empty.
    std::optional<Location> location() const;
    // Bottom first.
    const std::vector<Page*>& pages() const { return stack_; }
    Page* top() const { return stack_.empty() ? nullptr : stack_.back(); }
    const RouteTable& routes() const { return routes_; }

    QAbstractItemModel* pageModel() { return &model_; }
    QString locationText() const;

    // For QML and other callers with a text: a text that is no location, a
    // builder that fails or a navigation from inside another only warns and
    // gives false.
    Q_INVOKABLE bool go(const QString& text);
    Q_INVOKABLE bool push(const QString& text);

signals:
    void changed();

private:
    friend class PageListModel;
    class Busy;
    Page* makePage(const Location& location, bool hasPageBelow);
    void notifyShown(std::size_t below);
    void tell(const std::function<void(NavigatorObserver&)>& call);
    bool isShown(std::size_t index) const;
    bool navigateText(const char* what, const QString& text, void (Router::*navigate)(const Location&));

    RouteTable routes_;
    PageBuilder notFound_;
    std::vector<std::shared_ptr<NavigatorObserver>> observers_;
    std::vector<Page*> stack_;
    PageListModel model_;
    bool busy_ = false;
};

}  // namespace router
