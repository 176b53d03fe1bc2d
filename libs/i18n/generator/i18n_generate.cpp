// Turns translation files (one JSON file per locale) into typed C++.
//
//   velmora_i18n_gen --namespace NS --root Translations
//                    --header out/translations.h --source out/translations.cpp
//                    [--header-include path/used/by/the/source.h]
//                    zh_Hans=strings_zh_Hans.json en=strings_en.json
//
// The first locale is the base. Each file is a JSON object nested by key
// segments; leaves are texts. In a text, {name} is a parameter (name: letters,
// digits, underscores, not starting with a digit). A brace that is followed by
// white space opens a literal group closed by a matching '}' ("{ a: 1 }" is
// kept as it stands); every other brace that does not form {name} is a stray
// brace and an error.
//
// The files must agree: the same keys in the same order, and every key the
// same set of parameters in every locale (their order in the text may
// differ). Every violation is reported with the file and the key, and the
// program exits with status 1 without writing anything.
//
// Output: one struct per inner node, nested in its parent and named after its
// path in UpperCamelCase with the suffix "Node" (classroom_ongoing.timer ->
// ClassroomOngoingTimerNode); the root is the --root name. A node holds its
// child nodes as members and its texts as functions returning QString:
//   tree.classroom_ongoing.timer.timeoutTitle()
// A parameterised text takes a struct of required arguments, named after the
// key in UpperCamelCase with the suffix "Args", whose fields follow the order
// in which the parameters first appear in the base locale's text:
//   tree.recording.duration.hours({.hours = "2"})
// A key segment that is a C++ keyword or alternative token, one of Qt's
// keyword macros (signals, slots, emit, foreach, forever), or a name the tree
// uses itself (d_ everywhere, meta at the root) gets a trailing underscore:
// common.delete -> common.delete_(), home.tos.and -> home.tos.and_().
// The flat lookup (tree["a.b.c"], Catalog::lookup) always uses the original
// key.
//
// Data: one i18n::Catalog per locale (kCatalog_<locale>) and one tree per
// locale (k<Root>_<locale>), all constant-initialised. Non-base catalogs fall
// back to the base catalog for a path they lack. Files are rewritten only when
// their content changes.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct Piece {
    bool isParam = false;
    std::string text;  // literal text (UTF-8) or parameter name
};

struct Key {
    std::string path;
    std::vector<std::string> segments;
    std::string text;  // UTF-8
    std::vector<Piece> pieces;
    std::vector<std::string> params;  // order of first appearance
    bool isTemplate = false;
};

struct Locale {
    std::string name;
    std::string file;
    Json json;
    std::vector<Key> keys;
    std::map<std::string, std::size_t> index;
};

std::vector<std::string> errors;

void error(const std::string& file, const std::string& key, const std::string& message) {
    std::string line = "error: " + file;
    if (!key.empty()) line += ": key '" + key + "'";
    line += ": " + message;
    errors.push_back(line);
}

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isIdentifier(const std::string& s) {
    if (s.empty() || !isIdentStart(s[0])) return false;
    return std::all_of(s.begin(), s.end(), isIdentChar);
}

const std::set<std::string>& keywords() {
    static const std::set<std::string> k = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
        "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval",
        "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
        "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
        "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
        "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
        "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
        "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
        "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
        "wchar_t", "while", "xor", "xor_eq",
        // Qt keyword macros
        "signals", "slots", "emit", "foreach", "forever"};
    return k;
}

std::string memberName(const std::string& segment, bool atRoot) {
    if (keywords().count(segment) || segment == "d_" || (atRoot && segment == "meta")) return segment + "_";
    return segment;
}

std::string upperCamel(const std::string& segment) {
    std::string out;
    bool upper = true;
    for (char c : segment) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

// Splits a text into literal pieces and parameters; reports stray braces.
bool parseText(const std::string& text, std::vector<Piece>& pieces, std::string& problem) {
    std::string literal;
    int literalDepth = 0;
    auto flush = [&] {
        if (!literal.empty()) pieces.push_back({false, literal});
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            if (i + 1 < text.size() && isSpace(text[i + 1])) {
                ++literalDepth;
                literal += c;
                continue;
            }
            std::size_t j = i + 1;
            while (j < text.size() && isIdentChar(text[j])) ++j;
            const std::string name = text.substr(i + 1, j - i - 1);
            if (j < text.size() && text[j] == '}' && isIdentifier(name)) {
                flush();
                pieces.push_back({true, name});
                i = j;
                continue;
            }
            problem = "stray brace '{' at offset " + std::to_string(i) + " (a parameter is written {name})";
            return false;
        }
        if (c == '}') {
            if (literalDepth > 0) {
                --literalDepth;
                literal += c;
                continue;
            }
            problem = "stray brace '}' at offset " + std::to_string(i);
            return false;
        }
        literal += c;
    }
    if (literalDepth > 0) {
        problem = "stray brace: a '{ ' group is not closed";
        return false;
    }
    flush();
    return true;
}

void flatten(Locale& loc, const Json& node, std::vector<std::string>& prefix) {
    for (const auto& [name, value] : node.items()) {
        prefix.push_back(name);
        std::string path;
        for (std::size_t i = 0; i < prefix.size(); ++i) path += (i ? "." : "") + prefix[i];
        if (!isIdentifier(name)) {
            error(loc.file, path, "segment '" + name + "' is not an identifier (letters, digits, '_')");
        } else if (value.is_object()) {
            if (value.empty())
                error(loc.file, path, "empty node");
            else
                flatten(loc, value, prefix);
        } else if (value.is_string()) {
            Key k;
            k.path = path;
            k.segments = prefix;
            k.text = value.get<std::string>();
            std::string problem;
            if (!parseText(k.text, k.pieces, problem)) {
                error(loc.file, path, problem);
            }
            for (const Piece& p : k.pieces) {
                if (!p.isParam) continue;
                k.isTemplate = true;
                if (std::find(k.params.begin(), k.params.end(), p.text) == k.params.end()) k.params.push_back(p.text);
            }
            loc.index[path] = loc.keys.size();
            loc.keys.push_back(std::move(k));
        } else {
            error(loc.file, path, "expected a text or an object, found " + std::string(value.type_name()));
        }
        prefix.pop_back();
    }
}

std::optional<Json> readJson(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error(file, "", "cannot open file");
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Duplicate keys would silently replace a text: find them while parsing.
    std::vector<std::set<std::string>> seen;
    std::vector<std::string> path;
    std::string pendingKey;
    bool duplicate = false;
    Json::parser_callback_t callback = [&](int, nlohmann::json::parse_event_t event, Json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
        case E::object_start:
            if (!seen.empty()) path.push_back(pendingKey);
            seen.emplace_back();
            break;
        case E::object_end:
            seen.pop_back();
            if (!path.empty()) path.pop_back();
            break;
        case E::key: {
            pendingKey = parsed.get<std::string>();
            if (!seen.empty() && !seen.back().insert(pendingKey).second) {
                std::string p;
                for (const auto& s : path) p += s + ".";
                error(file, p + pendingKey, "duplicate key");
                duplicate = true;
            }
            break;
        }
        default:
            break;
        }
        return true;
    };
    try {
        Json j = Json::parse(buffer.str(), callback);
        if (duplicate) return std::nullopt;
        if (!j.is_object()) {
            error(file, "", "the top level must be an object");
            return std::nullopt;
        }
        return j;
    } catch (const nlohmann::json::parse_error& e) {
        error(file, "", std::string("invalid JSON: ") + e.what());
        return std::nullopt;
    }
}

// Compares a locale with the base: same keys, same order, same parameters.
void compareWithBase(const Locale& base, const Locale& other) {
    for (const Key& k : base.keys)
        if (!other.index.count(k.path)) error(other.file, k.path, "missing (present in " + base.file + ")");
    for (const Key& k : other.keys)
        if (!base.index.count(k.path)) error(other.file, k.path, "not in the base locale " + base.file);

    // Order: walk the keys both files share.
    std::vector<std::string> a, b;
    for (const Key& k : base.keys)
        if (other.index.count(k.path)) a.push_back(k.path);
    for (const Key& k : other.keys)
        if (base.index.count(k.path)) b.push_back(k.path);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            error(other.file, b[i],
                  "key order differs from " + base.file + ": position " + std::to_string(i) + " holds '" + b[i] +
                      "' here and '" + a[i] + "' there");
            break;
        }
    }

    for (const Key& k : base.keys) {
        auto it = other.index.find(k.path);
        if (it == other.index.end()) continue;
        const Key& o = other.keys[it->second];
        std::set<std::string> pa(k.params.begin(), k.params.end()), pb(o.params.begin(), o.params.end());
        if (pa != pb) {
            auto list = [](const std::set<std::string>& s) {
                std::string r;
                for (const auto& x : s) r += (r.empty() ? "" : ", ") + x;
                return "{" + r + "}";
            };
            error(other.file, k.path,
                  "parameter mismatch: " + list(pb) + " here, " + list(pa) + " in " + base.file);
        }
    }
}

// ---------------------------------------------------------------- output

std::string cppU16Literal(const std::string& utf8) {
    std::string out = "u\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '?': out += "?"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03o", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += "\"sv";
    return out;
}

// The text shown as a comment above its accessor: one line, at most about 60
// characters (never splitting a UTF-8 sequence).
std::string commentText(const std::string& utf8) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars > 60) {
            out += "…";
            break;
        }
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    // Avoid ending a comment line with a backslash (line splice).
    if (!out.empty() && out.back() == '\\') out += ' ';
    return out;
}

struct TreeNode {
    std::string segment;
    std::string path;  // empty for the root
    std::string typeName;
    // Children in key order: either a node or a key index.
    struct Child {
        std::string segment;
        TreeNode* node = nullptr;
        std::size_t key = 0;
    };
    std::vector<Child> children;
    std::vector<std::unique_ptr<TreeNode>> owned;
};

void buildTree(TreeNode& root, const Locale& base) {
    for (std::size_t i = 0; i < base.keys.size(); ++i) {
        const Key& k = base.keys[i];
        TreeNode* node = &root;
        for (std::size_t s = 0; s + 1 < k.segments.size(); ++s) {
            TreeNode* next = nullptr;
            for (auto& c : node->children)
                if (c.node && c.segment == k.segments[s]) next = c.node;
            if (!next) {
                auto n = std::make_unique<TreeNode>();
                n->segment = k.segments[s];
                n->path = node->path.empty() ? n->segment : node->path + "." + n->segment;
                n->typeName = node->path.empty() ? upperCamel(n->segment) + "Node"
                                                 : node->typeName.substr(0, node->typeName.size() - 4) +
                                                       upperCamel(n->segment) + "Node";
                next = n.get();
                node->children.push_back({n->segment, next, 0});
                node->owned.push_back(std::move(n));
            }
            node = next;
        }
        node->children.push_back({k.segments.back(), nullptr, i});
    }
}

// Names must be unique within each struct after renaming.
void checkNames(const TreeNode& node, const Locale& base, bool atRoot, const std::string& typeName) {
    std::map<std::string, std::string> used;  // identifier -> key path that claimed it
    auto claim = [&](const std::string& ident, const std::string& path) {
        auto [it, fresh] = used.emplace(ident, path);
        if (!fresh)
            error(base.file, path, "its C++ name '" + ident + "' collides with '" + it->second + "'");
    };
    used.emplace("d_", "(internal)");
    used.emplace(typeName, "(the enclosing type)");
    if (atRoot) used.emplace("meta", "(internal)");
    for (const auto& c : node.children) {
        if (c.node) {
            claim(memberName(c.segment, atRoot), c.node->path);
            claim(c.node->typeName, c.node->path);
            checkNames(*c.node, base, false, c.node->typeName);
        } else {
            const Key& k = base.keys[c.key];
            claim(memberName(c.segment, atRoot), k.path);
            if (k.isTemplate) claim(upperCamel(c.segment) + "Args", k.path);
        }
    }
}

void emitNode(std::ostream& h, const TreeNode& node, const Locale& base, const std::string& typeName, int depth,
              bool atRoot) {
    const std::string ind(std::size_t(depth) * 4, ' ');
    const std::string in2 = ind + "    ";
    h << ind << "struct " << typeName << " {\n";
    for (const auto& c : node.children)
        if (c.node) emitNode(h, *c.node, base, c.node->typeName, depth + 1, false);

    h << in2 << "const ::i18n::Catalog* d_;\n\n";
    h << in2 << "constexpr explicit " << typeName << "(const ::i18n::Catalog* d) noexcept\n" << in2 << "    : d_(d)";
    for (const auto& c : node.children)
        if (c.node) h << ", " << memberName(c.segment, atRoot) << "(d)";
    h << " {}\n\n";

    if (atRoot) {
        h << in2 << "// The catalog of this tree: its locale and the flat table.\n";
        h << in2 << "const ::i18n::Catalog& meta() const noexcept { return *d_; }\n";
        h << in2 << "// Flat lookup by dotted path (a text, a template or nothing).\n";
        h << in2
          << "::i18n::Value operator[](std::string_view path) const noexcept { return d_->lookup(path); }\n\n";
    }

    for (const auto& c : node.children) {
        const std::string member = memberName(c.segment, atRoot);
        if (c.node) {
            h << in2 << c.node->typeName << " " << member << ";\n";
            continue;
        }
        const Key& k = base.keys[c.key];
        h << in2 << "// " << commentText(k.text) << "\n";
        if (!k.isTemplate) {
            h << in2 << "QString " << member << "() const noexcept { return d_->text(" << c.key << "); }\n";
        } else {
            const std::string args = upperCamel(c.segment) + "Args";
            h << in2 << "struct " << args << " {";
            for (const auto& p : k.params) h << " ::i18n::Arg " << p << ";";
            h << " };\n";
            h << in2 << "QString " << member << "(const " << args << "& a) const {\n";
            h << in2 << "    const QStringView v[] = {";
            for (std::size_t i = 0; i < k.params.size(); ++i) h << (i ? ", " : "") << "a." << k.params[i] << ".view()";
            h << "};\n";
            h << in2 << "    return d_->format(" << c.key << ", v);\n";
            h << in2 << "}\n";
        }
    }
    h << ind << "};\n";
}

std::string generateHeader(const std::vector<Locale>& locales, const TreeNode& root, const std::string& ns,
                           const std::string& rootName) {
    const Locale& base = locales.front();
    std::ostringstream h;
    h << "// Generated by the i18n generator from";
    for (const auto& l : locales) h << " " << std::filesystem::path(l.file).filename().string();
    h << ". Do not edit.\n";
    h << "#pragma once\n\n#include <QString>\n#include <QStringView>\n\n#include <string_view>\n\n"
         "#include \"i18n/catalog.h\"\n\n";
    h << "namespace " << ns << " {\n\n";
    h << "// One catalog per locale; the first is the base.\n";
    for (const auto& l : locales) h << "extern const ::i18n::Catalog kCatalog_" << l.name << ";\n";
    h << "inline constexpr std::size_t k" << rootName << "KeyCount = " << base.keys.size() << ";\n\n";
    emitNode(h, root, base, rootName, 0, true);
    h << "\n";
    for (const auto& l : locales) h << "extern const " << rootName << " k" << rootName << "_" << l.name << ";\n";
    h << "\n}  // namespace " << ns << "\n";
    return h.str();
}

std::string generateSource(const std::vector<Locale>& locales, const std::string& ns, const std::string& rootName,
                           const std::string& headerInclude) {
    const Locale& base = locales.front();
    std::ostringstream s;
    s << "// Generated by the i18n generator. Do not edit.\n";
    s << "#include \"" << headerInclude << "\"\n\n#include <cstdint>\n#include <span>\n\n";
    s << "namespace " << ns << " {\nnamespace {\n\nusing namespace std::literals;\n\n";

    s << "constexpr std::string_view kPaths[] = {\n";
    for (const Key& k : base.keys) s << "    \"" << k.path << "\"sv,\n";
    s << "};\n\n";

    // Parameter names, per key in base order.
    std::vector<std::uint32_t> firstParam;
    std::uint32_t paramCount = 0;
    std::ostringstream names;
    for (const Key& k : base.keys) {
        firstParam.push_back(paramCount);
        for (const auto& p : k.params) {
            names << "    \"" << p << "\"sv,\n";
            ++paramCount;
        }
    }
    if (paramCount) s << "constexpr std::string_view kParamNames[] = {\n" << names.str() << "};\n\n";

    // Open-addressing index.
    std::size_t slotCount = 1;
    while (slotCount < base.keys.size() * 2) slotCount <<= 1;
    std::vector<std::uint16_t> slots(slotCount, 0);
    for (std::size_t i = 0; i < base.keys.size(); ++i) {
        std::uint32_t h = 2166136261u;
        for (char c : base.keys[i].path) {
            h ^= static_cast<unsigned char>(c);
            h *= 16777619u;
        }
        std::size_t at = h & (slotCount - 1);
        while (slots[at] != 0) at = (at + 1) & (slotCount - 1);
        slots[at] = std::uint16_t(i + 1);
    }
    s << "constexpr std::uint16_t kSlots[] = {";
    for (std::size_t i = 0; i < slots.size(); ++i) s << (i % 16 ? " " : "\n    ") << slots[i] << ",";
    s << "\n};\n\n";

    std::vector<bool> segmentsEmitted;
    for (const Locale& l : locales) {
        std::vector<std::string> segLines;
        std::vector<std::string> entryLines;
        for (std::size_t i = 0; i < base.keys.size(); ++i) {
            const Key& bk = base.keys[i];
            const Key& k = l.keys[l.index.at(bk.path)];
            if (!bk.isTemplate) {
                entryLines.push_back("{" + cppU16Literal(k.text) + ", 0, 0, " + std::to_string(firstParam[i]) +
                                     ", 0}");
                continue;
            }
            const std::size_t first = segLines.size();
            for (const Piece& p : k.pieces) {
                if (p.isParam) {
                    const auto pos = std::find(bk.params.begin(), bk.params.end(), p.text) - bk.params.begin();
                    segLines.push_back("{u\"\"sv, " + std::to_string(pos) + "}");
                } else {
                    segLines.push_back("{" + cppU16Literal(p.text) + ", -1}");
                }
            }
            entryLines.push_back("{u\"\"sv, " + std::to_string(first) + ", " +
                                 std::to_string(segLines.size() - first) + ", " + std::to_string(firstParam[i]) +
                                 ", " + std::to_string(bk.params.size()) + "}");
        }
        segmentsEmitted.push_back(!segLines.empty());
        if (!segLines.empty()) {
            s << "constexpr ::i18n::Segment kSegments_" << l.name << "[] = {\n";
            for (const auto& x : segLines) s << "    " << x << ",\n";
            s << "};\n\n";
        }
        s << "constexpr ::i18n::Entry kEntries_" << l.name << "[] = {\n";
        for (std::size_t i = 0; i < entryLines.size(); ++i)
            s << "    " << entryLines[i] << ",  // " << base.keys[i].path << "\n";
        s << "};\n\n";
    }
    s << "}  // namespace\n\n";

    for (std::size_t li = 0; li < locales.size(); ++li) {
        const Locale& l = locales[li];
        s << "constinit const ::i18n::Catalog kCatalog_" << l.name << "{\n"
          << "    \"" << l.name << "\"sv,\n"
          << "    kPaths,\n"
          << "    kEntries_" << l.name << ",\n"
          << "    " << (segmentsEmitted[li] ? "kSegments_" + l.name : std::string("{}")) << ",\n"
          << "    " << (paramCount ? "kParamNames" : "{}") << ",\n"
          << "    kSlots,\n"
          << "    " << (li == 0 ? "nullptr" : "&kCatalog_" + base.name) << ",\n};\n\n";
    }
    for (const Locale& l : locales)
        s << "constinit const " << rootName << " k" << rootName << "_" << l.name << "{&kCatalog_" << l.name
          << "};\n";
    s << "\n}  // namespace " << ns << "\n";
    return s.str();
}

bool writeIfChanged(const std::string& file, const std::string& content) {
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::stringstream old;
            old << in.rdbuf();
            if (old.str() == content) return true;
        }
    }
    std::filesystem::path p(file);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    return bool(out);
}

int usage() {
    std::cerr << "usage: velmora_i18n_gen --namespace NS --root NAME --header FILE --source FILE "
                 "[--header-include NAME] LOCALE=FILE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ns, rootName, header, source, headerInclude;
    std::vector<Locale> locales;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        if (a == "--namespace") {
            if (!value(ns)) return usage();
        } else if (a == "--root") {
            if (!value(rootName)) return usage();
        } else if (a == "--header") {
            if (!value(header)) return usage();
        } else if (a == "--source") {
            if (!value(source)) return usage();
        } else if (a == "--header-include") {
            if (!value(headerInclude)) return usage();
        } else if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) != 0) {
            Locale l;
            l.name = a.substr(0, eq);
            l.file = a.substr(eq + 1);
            locales.push_back(std::move(l));
        } else {
            return usage();
        }
    }
    if (ns.empty() || rootName.empty() || header.empty() || source.empty() || locales.empty()) return usage();
    if (!isIdentifier(rootName)) {
        std::cerr << "error: root name '" << rootName << "' is not an identifier\n";
        return 2;
    }
    if (headerInclude.empty()) headerInclude = std::filesystem::path(header).filename().string();
    for (const auto& l : locales) {
        if (!isIdentifier(l.name)) {
            std::cerr << "error: locale name '" << l.name << "' is not an identifier\n";
            return 2;
        }
    }

    bool readable = true;
    for (auto& l : locales) {
        auto j = readJson(l.file);
        if (!j) {
            readable = false;
            continue;
        }
        l.json = std::move(*j);
        std::vector<std::string> prefix;
        flatten(l, l.json, prefix);
    }
    if (readable) {
        for (std::size_t i = 1; i < locales.size(); ++i) compareWithBase(locales.front(), locales[i]);
    }
    TreeNode root;
    if (errors.empty()) {
        if (locales.front().keys.size() > 65534) error(locales.front().file, "", "too many keys (at most 65534)");
        buildTree(root, locales.front());
        checkNames(root, locales.front(), true, rootName);
    }
    if (!errors.empty()) {
        for (const auto& e : errors) std::cerr << e << "\n";
        std::cerr << errors.size() << " error(s); nothing generated\n";
        return 1;
    }

    if (!writeIfChanged(header, generateHeader(locales, root, ns, rootName)) ||
        !writeIfChanged(source, generateSource(locales, ns, rootName, headerInclude))) {
        std::cerr << "error: cannot write the output files\n";
        return 1;
    }
    return 0;
}
