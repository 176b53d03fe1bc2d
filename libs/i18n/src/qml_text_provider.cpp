/*
 * Turns a catalog and its fallbacks into JavaScript objects for QML and swaps them when another
 * catalog is provided. Reading either property goes through built(), which flattens the fallback
 * chain into two parallel lists of paths and values, passes them to the helper script and caches
 * the resulting tree and lookup function by catalog address. provide() only changes the current
 * catalog and signals; the new objects are built when a binding next reads them. Engine and
 * catalogs are held by reference or pointer, so they must outlive their use here.
 */
#include "i18n/qml_text_provider.h"

#include <QHash>
#include <QJSEngine>
#include <QStringList>
#include <QVariantList>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace i18n {
namespace {

// Builds the tree and the lookup function of one catalog in a single call.
// values[i] is the text of paths[i], or for a template an array alternating
// literal, parameter name, literal, ..., literal.
constexpr const char* kBuilder = R"js(
(function (paths, values) {
    function makeTemplate(path, parts) {
        return function (args) {
            if (args === null || typeof args !== "object")
                throw new TypeError(path + ": named parameters required");
            var out = parts[0];
            for (var i = 1; i < parts.length; i += 2) {
                var name = parts[i];
                if (!(name in args))
                    throw new TypeError(path + ": missing parameter '" + name + "'");
                out += String(args[name]) + parts[i + 1];
            }
            return out;
        };
    }
    var root = {};
    var flat = {};
    for (var i = 0; i < paths.length; ++i) {
        var path = paths[i];
        var value = values[i];
        if (typeof value !== "string")
            value = makeTemplate(path, value);
        flat[path] = value;
        var segments = path.split(".");
        var node = root;
        for (var s = 0; s + 1 < segments.length; ++s) {
            var child = node[segments[s]];
            if (child === undefined || typeof child !== "object") {
                child = {};
                node[segments[s]] = child;
            }
            node = child;
        }
        node[segments[segments.length - 1]] = value;
    }
    var lookup = function (path, args) {
        if (!Object.prototype.hasOwnProperty.call(flat, path))
            return undefined;
        var v = flat[path];
        return typeof v === "function" ? v(args) : v;
    };
    return { tree: root, lookup: lookup };
})
)js";

QString toQString(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QJSValue evaluateBuilder(QJSEngine& engine) {
    // The script is one parenthesized function expression, so evaluating it yields the function
    // itself without running it or adding a global name.
    QJSValue f = engine.evaluate(QString::fromUtf8(kBuilder));
    if (f.isError() || !f.isCallable())
        throw std::runtime_error("i18n::QmlTextProvider: helper script failed: " + f.toString().toStdString());
    return f;
}

}  // namespace

QmlTextProvider::QmlTextProvider(QJSEngine& engine, const Catalog& initial, QString languageTag, QObject* parent)
    : QObject(parent),
      engine_(engine),
      catalog_(&initial),
      languageTag_(std::move(languageTag)),
      builder_(evaluateBuilder(engine)) {}

QmlTextProvider::~QmlTextProvider() = default;

void QmlTextProvider::provide(const Catalog& catalog, const QString& languageTag) {
    // Catalogs are compared by address, not content. For the same catalog the call ends here, so
    // the tag passed with it is not taken over.
    if (&catalog == catalog_) return;
    catalog_ = &catalog;
    languageTag_ = languageTag;
    ++revision_;
    // Emitted last, because bindings may read the properties again during the signal and must see
    // the new catalog, tag and revision.
    emit changed();
}

QJSValue QmlTextProvider::tree() { return built().tree; }

QJSValue QmlTextProvider::lookupFunction() { return built().lookup; }

const QmlTextProvider::Built& QmlTextProvider::built() {
    auto found = cache_.find(catalog_);
    // References to std::map elements stay valid when others are added, so a result handed out
    // earlier survives later builds.
    if (found != cache_.end()) return found->second;

    // Fallback catalogs first, so that the catalog's own keys win.
    std::vector<const Catalog*> chain;
    // Inserting at the front reverses the walk: if A falls back to B and B to C, the chain is C,
    // B, A.
    for (const Catalog* c = catalog_; c; c = c->fallback) chain.insert(chain.begin(), c);

    QStringList paths;
    QVariantList values;
    // Maps each path to its index in both lists, so a path seen again replaces its value instead
    // of being added twice.
    QHash<QString, qsizetype> position;
    for (const Catalog* c : chain) {
        for (std::size_t i = 0; i < c->size(); ++i) {
            const QString path = toQString(c->paths[i]);
            QVariant value;
            if (c->isTemplate(i)) {
                QStringList parts;
                // Tracks whether the list ends in a literal, to keep the strict alternation the
                // script reads in steps of two: literals sit at even indexes, names at odd ones.
                // Adjacent literals are merged and gaps filled with empty strings, so a template
                // of just parameters a and b becomes "", "a", "", "b", "".
                bool lastWasLiteral = false;
                for (const Segment& s : c->templateSegments(i)) {
                    if (s.param < 0) {
                        if (lastWasLiteral)
                            parts.back() += toQString(s.literal);
                        else
                            parts.push_back(toQString(s.literal));
                        lastWasLiteral = true;
                    } else {
                        if (!lastWasLiteral) parts.push_back(QString());
                        parts.push_back(toQString(c->parameterNames(i)[std::size_t(s.param)]));
                        lastWasLiteral = false;
                    }
                }
                // A template that ends in a parameter still needs a closing literal, as the script
                // reads the entry after each name.
                if (!lastWasLiteral) parts.push_back(QString());
                value = parts;
            } else {
                value = c->text(i);
            }
            const auto known = position.constFind(path);
            if (known == position.constEnd()) {
                // The size before the push is the index the new path is about to get.
                position.insert(path, paths.size());
                paths.push_back(path);
                values.push_back(value);
            } else {
                values[*known] = value;
            }
        }
    }
    // Called from QML property reads: report a failure, never throw.
    const QJSValue result = builder_.call({engine_.toScriptValue(paths), engine_.toScriptValue(values)});
    // If the build fails, both values stay undefined and are cached like a success, so the warning
    // appears once per catalog and the build is not retried.
    Built b;
    if (result.isError())
        qWarning("i18n::QmlTextProvider: building the texts of %s failed: %s",
                 std::string(catalog_->locale).c_str(), qPrintable(result.toString()));
    else
        b = Built{result.property(QStringLiteral("tree")), result.property(QStringLiteral("lookup"))};
    return cache_.emplace(catalog_, std::move(b)).first->second;
}

}  // namespace i18n
