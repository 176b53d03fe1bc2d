#pragma once
// Translation data of one locale as the i18n generator emits it (constant
// tables, no start-up work), the named arguments of parameterised texts and
// the flat lookup by dotted path.
//
// A catalog is a list of keys ("section.node.key") in a fixed order, each
// holding either a constant text or a template: literal pieces and parameter
// slots. Reading a constant text allocates nothing: the QString refers to the
// table's static UTF-16 data. Composing a template allocates only its result.
#include <QString>
#include <QVariantMap>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace i18n {

// Raised for a malformed call of a parameterised text through the flat lookup
// (missing or unknown parameter, a call of something that is not a template).
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One piece of a template: literal text (param < 0) or the value of the
// entry's parameter number `param`.
struct Segment {
    std::u16string_view literal;
    std::int16_t param = -1;
};

// One key of a catalog. segmentCount == 0 means a constant text.
struct Entry {
    std::u16string_view text;
    std::uint32_t firstSegment = 0;
    std::uint16_t segmentCount = 0;
    std::uint32_t firstParam = 0;
    std::uint16_t paramCount = 0;
};

// The value of one parameter. Implicit from texts and integers so that the
// generated argument structs read naturally: `{.hours = "2"}`, `{.count = n}`.
// It has no default constructor, so every field of an argument struct must
// be given.
class Arg {
public:
    Arg(const QString& text) : value_(text) {}
    Arg(QStringView text) : value_(text.toString()) {}
    Arg(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    Arg(const std::string& utf8) : value_(QString::fromStdString(utf8)) {}
    Arg(const char16_t* utf16) : value_(QString::fromUtf16(utf16)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Arg(T number) : value_(QString::number(number)) {}

    QStringView view() const { return value_; }
    const QString& text() const { return value_; }

private:
    QString value_;
};

// A parameter given by name, for templates reached through the flat lookup.
struct NamedArg {
    std::string_view name;
    Arg value;
};

// FNV-1a over the path bytes; the generator builds the slot index with the
// same function.
constexpr std::uint32_t pathHash(std::string_view path) noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

class Value;

struct Catalog {
    // Locale name as given to the generator ("zh_Hans", "en").
    std::string_view locale;
    // Key paths, in key order; entries run parallel to them.
    std::span<const std::string_view> paths;
    std::span<const Entry> entries;
    std::span<const Segment> segments;
    std::span<const std::string_view> paramNames;
    // Open-addressing index over `paths` (size a power of two; 0 = free,
    // otherwise key index + 1). Empty: lookups scan the paths in order.
    std::span<const std::uint16_t> hashSlots;
    // Consulted when a path is no key of this catalog (the base locale).
    const Catalog* fallback = nullptr;

    std::size_t size() const noexcept { return entries.size(); }

    // Index of `path` in this catalog only (exact, case-sensitive match).
    std::optional<std::size_t> indexOf(std::string_view path) const noexcept;

    bool isTemplate(std::size_t index) const noexcept { return entries[index].segmentCount != 0; }

    // Constant text of key `index`; no allocation. Empty for a template.
    QString text(std::size_t index) const noexcept {
        const std::u16string_view t = entries[index].text;
        return QString(QStringPrivate(nullptr, const_cast<char16_t*>(t.data()), qsizetype(t.size())));
    }

    std::span<const std::string_view> parameterNames(std::size_t index) const noexcept {
        const Entry& e = entries[index];
        return paramNames.subspan(e.firstParam, e.paramCount);
    }

    std::span<const Segment> templateSegments(std::size_t index) const noexcept {
        const Entry& e = entries[index];
        return segments.subspan(e.firstSegment, e.segmentCount);
    }

    // Composes template `index` with one value per parameter, in the order of
    // parameterNames(index). Allocates only the result.
    QString format(std::size_t index, std::span<const QStringView> values) const;

    // Flat lookup: this catalog, then the fallback chain. A path that is no
    // key (a node path, another case, empty) gives a null Value.
    Value lookup(std::string_view path) const noexcept;
    Value operator[](std::string_view path) const noexcept;
};

// What the flat lookup yields: nothing, a constant text or a template that
// takes named parameters.
class Value {
public:
    enum class Kind { none, text, function };

    Value() = default;
    Value(const Catalog* catalog, std::size_t index) : catalog_(catalog), index_(index) {}

    Kind kind() const noexcept {
        if (!catalog_) return Kind::none;
        return catalog_->isTemplate(index_) ? Kind::function : Kind::text;
    }
    bool isNull() const noexcept { return catalog_ == nullptr; }
    bool isText() const noexcept { return kind() == Kind::text; }
    bool isFunction() const noexcept { return kind() == Kind::function; }
    explicit operator bool() const noexcept { return catalog_ != nullptr; }

    // The constant text; a null QString for a template or no value.
    QString text() const noexcept { return isText() ? catalog_->text(index_) : QString(); }
    // Parameter names of a template (empty otherwise).
    std::span<const std::string_view> parameterNames() const noexcept;
    // The catalog that answered, or null.
    const Catalog* catalog() const noexcept { return catalog_; }
    std::string_view path() const noexcept { return catalog_ ? catalog_->paths[index_] : std::string_view(); }

    // Calls the template with every parameter by name. Throws FormatError for
    // a missing, unknown or repeated parameter, or when this is no template.
    QString operator()(std::initializer_list<NamedArg> args) const;
    QString operator()(std::span<const NamedArg> args) const;
    // The same with a QVariantMap (values in their QVariant text form), for
    // callers that hold parameters dynamically.
    QString operator()(const QVariantMap& args) const;

private:
    const Catalog* catalog_ = nullptr;
    std::size_t index_ = 0;
};

}  // namespace i18n
