/*
 * Runs navigations in a fixed order: set the busy mark, build the new page if there is one, change
 * the stack between the model's begin and end calls, emit closed for pages that left, tell the
 * observers, clear the mark, and only then queue removed pages for deletion and emit changed. A
 * builder that throws leaves the stack as it was, since building comes first. The list model
 * stores no rows but reads the router's stack, so a navigation must announce each change of the
 * stack through it. Calls with a text are parsed and then take the same path.
 */
#include "router/router.h"

#include <QQmlEngine>
#include <QtGlobal>

#include <exception>
#include <set>
#include <stdexcept>
#include <utility>

namespace router {

// ---- RouteTable ------------------------------------------------------------

RouteTable::RouteTable(std::vector<Route> routes) : routes_(std::move(routes)) {
    std::set<std::string> paths;
    for (const Route& route : routes_) {
        // Even "/a?" is refused, as its query is present though empty. match() compares with a
        // location's path, which holds no "?" or "#", so such a route could never be found.
        const auto parsed = Location::tryParse(route.path);
        if (!parsed || parsed->query() || parsed->fragment())
            throw std::invalid_argument("RouteTable: \"" + route.path + "\" is not a location's path");
        if (!paths.insert(route.path).second)
            throw std::invalid_argument("RouteTable: the path \"" + route.path + "\" is given twice");
        if (!route.build) throw std::invalid_argument("RouteTable: the route \"" + route.path + "\" has no builder");
    }
}

const Route* RouteTable::match(const Location& location) const {
    for (const Route& route : routes_)
        if (route.path == location.path()) return &route;
    return nullptr;
}

// ---- Page ------------------------------------------------------------------

Page::Page(Kind kind, std::optional<Location> location, std::optional<std::string> name, std::string typeName,
           PageContent content, QObject* parent)
    : QObject(parent),
      kind_(kind),
      location_(std::move(location)),
      name_(std::move(name)),
      typeName_(std::move(typeName)),
      back_(content.back),
      component_(std::move(content.component)) {
    // The model hands pages to QML; this keeps the QML engine's garbage collector from deleting
    // one that the stack still points to.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (content.controller) {
        // From here on the parent link frees the controller: it is deleted together with the page.
        controller_ = content.controller.release();
        controller_->setParent(this);
        QQmlEngine::setObjectOwnership(controller_, QQmlEngine::CppOwnership);
    }
}

Page::~Page() = default;

// ---- PageListModel ---------------------------------------------------------

PageListModel::PageListModel(Router& router) : router_(router) {}

int PageListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(router_.stack_.size());
}

QVariant PageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= router_.stack_.size())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
        case PageRole: return QVariant::fromValue<QObject*>(router_.stack_[row]);
        case ShownRole: return router_.isShown(row);
        default: return {};
    }
}

QHash<int, QByteArray> PageListModel::roleNames() const { return {{PageRole, "page"}, {ShownRole, "shown"}}; }

// ---- Router ----------------------------------------------------------------

// Marks a navigation under way; a second one inside it is refused.
class Router::Busy {
public:
    explicit Busy(Router& router) : router_(router) {
        // A throw here means the object was never built, so its destructor does not run and the
        // outer navigation keeps its mark.
        if (router_.busy_) throw std::logic_error("Router: navigation from inside another navigation");
        router_.busy_ = true;
    }
    ~Busy() { router_.busy_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Router& router_;
};

Router::Router(RouteTable routes, PageBuilder notFound, QObject* parent)
    : QObject(parent), routes_(std::move(routes)), notFound_(std::move(notFound)), model_(*this) {
    if (!notFound_) throw std::invalid_argument("Router: a not-found builder is required");
    // The model is a member of the router, so it must never be deleted on its own.
    QQmlEngine::setObjectOwnership(&model_, QQmlEngine::CppOwnership);
}

// Pages popped earlier that still await deletion are not in the stack; as children of the router
// they are deleted by QObject's destructor.
Router::~Router() {
    // Pages go with the router, at once: nobody is told.
    for (Page* page : stack_) delete page;
    stack_.clear();
}

void Router::addObserver(std::shared_ptr<NavigatorObserver> observer) {
    // Null is dropped here because tell() dereferences each entry untested. An observer added
    // twice is heard twice.
    if (observer) observers_.push_back(std::move(observer));
}

Page* Router::makePage(const Location& location, bool hasPageBelow) {
    const Route* route = routes_.match(location);
    const std::string routePath = route ? route->path : std::string();
    // Holds references to the caller's location and to the local routePath, so a builder may read
    // it during the call but must not keep it.
    const RouteState state{location, routePath, hasPageBelow};
    PageContent content = route ? route->build(state) : notFound_(state);
    if (route) return new Page(Page::Kind::routed, location, route->path, "RoutePage", std::move(content), this);
    return new Page(Page::Kind::notFound, location, location.path(), "NotFoundPage", std::move(content), this);
}

// An observer that fails is reported and the navigation goes on: the stack
// has changed already.
void Router::tell(const std::function<void(NavigatorObserver&)>& call) {
    for (const auto& observer : observers_) {
        try {
            call(*observer);
        } catch (const std::exception& e) {
            qWarning("Router: a navigator observer failed: %s", e.what());
        } catch (...) {
            qWarning("Router: a navigator observer failed");
        }
    }
}

bool Router::isShown(std::size_t index) const {
    // For [home, settings, dialog], row 0 is hidden by settings, while row 1 has only the modal
    // dialog above it and stays shown.
    for (std::size_t above = index + 1; above < stack_.size(); ++above)
        if (!stack_[above]->isModal()) return false;
    return true;
}

// Rows [0, below) may have changed their `shown`.
void Router::notifyShown(std::size_t below) {
    // Without this, the last row would be computed as -1. Call it after the stack has changed,
    // because the model's indexes are checked against the current row count.
    if (below == 0) return;
    Q_EMIT model_.dataChanged(model_.index(0), model_.index(static_cast<int>(below) - 1), {PageListModel::ShownRole});
}

void Router::go(const Location& location) {
    std::vector<Page*> removed;
    Page* page = nullptr;
    {
        Busy busy(*this);
        page = makePage(location, false);
        // A reset makes views read all rows again, `shown` included, so notifyShown() is not
        // needed here.
        model_.beginResetModel();
        removed = std::exchange(stack_, {page});
        model_.endResetModel();
        // The busy mark is still set, so a handler called directly from closed cannot navigate:
        // pop() gives it false.
        for (Page* old : removed) Q_EMIT old->closed(QVariant());
        // Observers get no didPop for the replaced pages, only this didPush with null as the
        // previous page.
        tell([&](NavigatorObserver& o) { o.didPush(*page, nullptr); });
    }
    for (Page* old : removed) old->deleteLater();
    // The mark is cleared by now, so a handler of changed may navigate again.
    Q_EMIT changed();
}

void Router::push(const Location& location) {
    {
        Busy busy(*this);
        Page* below = top();
        Page* page = makePage(location, below != nullptr);
        // The new row's index is the size before the insertion: row 1 on [home]. Views must hear
        // of it before the stack grows.
        const int row = static_cast<int>(stack_.size());
        model_.beginInsertRows(QModelIndex(), row, row);
        stack_.push_back(page);
        model_.endInsertRows();
        notifyShown(stack_.size() - 1);
        tell([&](NavigatorObserver& o) { o.didPush(*page, below); });
    }
    Q_EMIT changed();
}

Page& Router::pushModal(PageContent content, ModalOptions options) {
    Page* page = nullptr;
    {
        Busy busy(*this);
        Page* below = top();
        // Keeps the bottom page from ever being modal, so location() finds one whenever the stack
        // is not empty.
        if (!below) throw std::logic_error("Router: a modal page needs a page below it");
        page = new Page(Page::Kind::modal, std::nullopt, std::move(options.name), std::move(options.typeName),
                        std::move(content), this);
        const int row = static_cast<int>(stack_.size());
        model_.beginInsertRows(QModelIndex(), row, row);
        stack_.push_back(page);
        model_.endInsertRows();
        // No notifyShown() before this: isShown() ignores modal pages above a row, so no row below
        // changes.
        tell([&](NavigatorObserver& o) { o.didPush(*page, below); });
    }
    Q_EMIT changed();
    return *page;
}

bool Router::pop(const QVariant& result) {
    // Tested before Busy is made, which would throw where pop() has to give false.
    if (busy_) {
        qWarning("Router: pop from inside another navigation is refused");
        return false;
    }
    if (!canPop()) return false;
    Page* page = stack_.back();
    {
        Busy busy(*this);
        const int row = static_cast<int>(stack_.size()) - 1;
        model_.beginRemoveRows(QModelIndex(), row, row);
        stack_.pop_back();
        model_.endRemoveRows();
        // Rows below may come into view again: popping settings from [home, settings] passes 1 and
        // refreshes row 0.
        notifyShown(stack_.size());
        Q_EMIT page->closed(result);
        tell([&](NavigatorObserver& o) { o.didPop(*page, top()); });
    }
    page->deleteLater();
    Q_EMIT changed();
    return true;
}

bool Router::maybePop(const QVariant& result) {
    // Skipped during a navigation, so that pop() refuses the call and gives its warning.
    if (!busy_ && canPop() && top()->backNavigation() == BackNavigation::refused) return false;
    return pop(result);
}

std::optional<Location> Router::location() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (!(*it)->isModal()) return (*it)->location();
    return std::nullopt;
}

QString Router::locationText() const {
    const auto current = location();
    return current ? QString::fromStdString(current->toString()) : QString();
}

bool Router::navigateText(const char* what, const QString& text, void (Router::*navigate)(const Location&)) {
    const auto location = Location::tryParse(text.toStdString());
    if (!location) {
        // The warning leaves the text out, as it may carry a credential.
        qWarning("Router: %s with a text that is no location", what);
        return false;
    }
    try {
        (this->*navigate)(*location);
        return true;
    } catch (const std::exception& e) {
        qWarning("Router: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("Router: %s failed", what);
    }
    return false;
}

// The parameter type of navigateText selects the overload that takes a Location, so this does not
// call itself.
bool Router::go(const QString& text) { return navigateText("go", text, &Router::go); }
bool Router::push(const QString& text) { return navigateText("push", text, &Router::push); }

}  // namespace router
