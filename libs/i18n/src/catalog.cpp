/*
 * Finds texts by path and fills templates with named arguments. A lookup walks from a catalog
 * along its fallbacks and yields a Value that pairs the catalog holding the path with the index
 * there, so later steps read from that same catalog. Calling a Value checks the arguments against
 * the parameter names and sorts them by parameter index before format, which checks nothing
 * itself, joins the pieces.
 */
#include "i18n/catalog.h"

#include <string>
#include <vector>

namespace i18n {

std::optional<std::size_t> Catalog::indexOf(std::string_view path) const noexcept {
    if (hashSlots.empty()) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i] == path) return i;
        return std::nullopt;
    }
    // Masking replaces a modulo, so the slot count must be a power of two: with 8 slots the mask
    // is 7 and probing goes from slot 7 on to slot 0. An absent path ends the loop only at an
    // empty slot, so the table must keep at least one.
    const std::size_t mask = hashSlots.size() - 1;
    for (std::size_t s = pathHash(path) & mask;; s = (s + 1) & mask) {
        const std::uint16_t slot = hashSlots[s];
        // Slots hold the index plus one, as 0 marks an empty slot: 3 means paths[2].
        if (slot == 0) return std::nullopt;
        if (paths[slot - 1] == path) return std::size_t(slot - 1);
    }
}

QString Catalog::format(std::size_t index, std::span<const QStringView> values) const {
    const auto pieces = templateSegments(index);
    qsizetype length = 0;
    for (const Segment& s : pieces)
        length += s.param < 0 ? qsizetype(s.literal.size()) : values[std::size_t(s.param)].size();
    // The buffer starts uninitialized, so the second pass must write exactly the length the first
    // one summed.
    QString out(length, Qt::Uninitialized);
    QChar* w = out.data();
    for (const Segment& s : pieces) {
        if (s.param < 0) {
            std::copy(s.literal.begin(), s.literal.end(), reinterpret_cast<char16_t*>(w));
            w += s.literal.size();
        } else {
            const QStringView v = values[std::size_t(s.param)];
            std::copy(v.begin(), v.end(), w);
            w += v.size();
        }
    }
    return out;
}

Value Catalog::lookup(std::string_view path) const noexcept {
    for (const Catalog* c = this; c; c = c->fallback)
        if (auto i = c->indexOf(path)) return Value(c, *i);
    return {};
}

Value Catalog::operator[](std::string_view path) const noexcept { return lookup(path); }

std::span<const std::string_view> Value::parameterNames() const noexcept {
    if (!isFunction()) return {};
    return catalog_->parameterNames(index_);
}

namespace {

std::string describe(const Value& v) { return std::string(v.path()); }

}  // namespace

QString Value::operator()(std::initializer_list<NamedArg> args) const {
    return (*this)(std::span<const NamedArg>(args.begin(), args.size()));
}

QString Value::operator()(std::span<const NamedArg> args) const {
    if (!isFunction())
        throw FormatError(isNull() ? "i18n: no text at this path to call"
                                   : "i18n: " + describe(*this) + " is a constant text, not a template");
    const auto names = parameterNames();
    std::vector<QStringView> values(names.size());
    std::vector<bool> given(names.size(), false);
    for (const NamedArg& a : args) {
        std::size_t at = names.size();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == a.name) at = i;
        if (at == names.size())
            throw FormatError("i18n: " + describe(*this) + " has no parameter '" + std::string(a.name) + "'");
        if (given[at])
            throw FormatError("i18n: " + describe(*this) + ": parameter '" + std::string(a.name) + "' given twice");
        given[at] = true;
        values[at] = a.value.view();
    }
    // Runs after all arguments are placed, so the error names the first missing parameter in the
    // template's order, not the caller's.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!given[i])
            throw FormatError("i18n: " + describe(*this) + ": missing parameter '" + std::string(names[i]) + "'");
    return catalog_->format(index_, values);
}

QString Value::operator()(const QVariantMap& args) const {
    std::vector<std::string> keys;
    std::vector<NamedArg> named;
    keys.reserve(std::size_t(args.size()));
    named.reserve(std::size_t(args.size()));
    // All keys are stored before the first NamedArg is made, so the vector no longer grows once
    // names are taken from it.
    for (auto it = args.cbegin(); it != args.cend(); ++it) keys.push_back(it.key().toStdString());
    std::size_t k = 0;
    for (auto it = args.cbegin(); it != args.cend(); ++it, ++k) named.push_back({keys[k], Arg(it.value().toString())});
    return (*this)(std::span<const NamedArg>(named));
}

}  // namespace i18n
