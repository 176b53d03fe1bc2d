// The translation data itself: its shape, computed from the JSON files, and
// the generated catalogs matching those files text for text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "testsupport/paths.h"

namespace {

using Json = nlohmann::ordered_json;

// One leaf of the JSON tree. The path joins the names from the section down with dots, and the
// text is kept exactly as the file has it, with {name} placeholders still inside.
struct FlatKey {
    std::string path;
    std::string text;
};

// What one JSON file measures to. Keys and sections keep file order, since the tests compare them
// by position. The maps gain an entry only when walk counts something, so a section without
// templates is missing from templatesPerSection.
struct Shape {
    std::vector<FlatKey> keys;
    std::vector<std::string> sections;
    std::map<std::string, int> keysPerSection;
    std::map<std::string, int> nodesPerSection;
    std::map<std::string, int> templatesPerSection;
};

// Collects the distinct {name} placeholders of a text. Order and repeats are dropped: "{a} of {b},
// {a}" gives {a, b}. Empty braces, or braces around anything but ASCII letters, digits and
// underscores, count as plain text.
std::set<std::string> parametersOf(const std::string& text) {
    std::set<std::string> out;
    // The search resumes just after the last opening brace, not after the closing one, so
    // "{{name}" still yields name: the first try sees "{name" and rejects it, the second succeeds.
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        const std::string inner = text.substr(open + 1, close - open - 1);
        if (!inner.empty() && inner.find_first_not_of(
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos)
            out.insert(inner);
    }
    return out;
}

// Depth-first walk that adds to shape as it goes. The prefix grows with each level while the
// section stays the same, so nested objects are counted under their top-level section. The node
// counts itself, which gives a flat section a node count of 1.
void walk(const Json& node, const std::string& prefix, const std::string& section, Shape& shape) {
    shape.nodesPerSection[section] += 1;
    for (const auto& [name, value] : node.items()) {
        const std::string path = prefix + name;
        if (value.is_object()) {
            walk(value, path + ".", section, shape);
        } else {
            // Every leaf has to be a string; a number, array or null makes get throw, which fails
            // the calling test.
            const std::string text = value.get<std::string>();
            shape.keys.push_back({path, text});
            shape.keysPerSection[section] += 1;
            if (!parametersOf(text).empty()) shape.templatesPerSection[section] += 1;
        }
    }
}

// Measures one file. The check on the stream is not fatal, but it names the file before the parser
// throws on unreadable input.
Shape load(const std::string& file) {
    std::ifstream in(testsupport::sourcePath("app/core/i18n") / file);
    EXPECT_TRUE(in.good()) << file;
    const Json root = Json::parse(in);
    Shape shape;
    // The root object is not passed to walk, so it adds nothing to the node counts.
    for (const auto& [name, value] : root.items()) {
        shape.sections.push_back(name);
        walk(value, name + ".", name, shape);
    }
    return shape;
}

// Parsed on first use and then shared by the tests, so the returned reference stays valid between
// them.
const Shape& zh() {
    static const Shape s = load("strings_zh_Hans.json");
    return s;
}
const Shape& en() {
    static const Shape s = load("strings_en.json");
    return s;
}

struct SectionRow {
    const char* name;
    int keys;
    int nodes;
    int templates;
};

// Section order and sizes of the text tree.
const SectionRow kSections[] = {
    {"common", 17, 1, 0},          {"confirmDialog", 1, 1, 0},     {"notifyDialog", 1, 1, 0},
    {"appLinkTest", 7, 1, 0},      {"userType", 5, 1, 0},          {"window", 1, 1, 0},
    {"classroom", 132, 25, 15},    {"classroom_ongoing", 58, 13, 1}, {"classroom_prepare", 30, 4, 2},
    {"device", 38, 8, 3},          {"home", 10, 2, 0},             {"recording", 138, 23, 32},
    {"settings", 71, 16, 2},       {"trtc", 10, 3, 1},             {"trtc_native_error", 94, 1, 0},
    {"trtc_native_warning", 56, 1, 0}, {"trtc_web_error", 138, 1, 0}, {"webview", 25, 5, 0},
};

TEST(TranslationData, BothLocalesHaveTheSectionsOfTheTreeInOrderWithTheirSizes) {
    for (const Shape* shape : {&zh(), &en()}) {
        ASSERT_EQ(shape->sections.size(), std::size(kSections));
        int keys = 0, nodes = 0, templates = 0;
        for (std::size_t i = 0; i < std::size(kSections); ++i) {
            const SectionRow& row = kSections[i];
            SCOPED_TRACE(row.name);
            EXPECT_EQ(shape->sections[i], row.name);
            // The shape is const, so a section missing from the map makes at() throw instead of
            // reading as zero.
            EXPECT_EQ(shape->keysPerSection.at(row.name), row.keys);
            EXPECT_EQ(shape->nodesPerSection.at(row.name), row.nodes);
            EXPECT_EQ(shape->templatesPerSection.count(row.name) ? shape->templatesPerSection.at(row.name) : 0,
                      row.templates);
            keys += shape->keysPerSection.at(row.name);
            nodes += shape->nodesPerSection.at(row.name);
            templates += shape->templatesPerSection.count(row.name) ? shape->templatesPerSection.at(row.name) : 0;
        }
        // These totals add up the measured counts, not the table rows, so a new text needs both
        // its row and the total changed.
        EXPECT_EQ(keys, 832);
        EXPECT_EQ(nodes, 108);
        EXPECT_EQ(templates, 56);
    }
}

TEST(TranslationData, LocalesShareKeyOrderAndParametersAndNoTextIsEmpty) {
    ASSERT_EQ(zh().keys.size(), en().keys.size());
    for (std::size_t i = 0; i < zh().keys.size(); ++i) {
        const FlatKey& a = zh().keys[i];
        const FlatKey& b = en().keys[i];
        // Fatal because one extra or moved key would shift every later pair and flood the output.
        ASSERT_EQ(a.path, b.path) << "at position " << i;
        // Compared as sets, so a translation may reorder or repeat its parameters but not add,
        // drop or rename one.
        EXPECT_EQ(parametersOf(a.text), parametersOf(b.text)) << a.path;
        EXPECT_FALSE(a.text.empty()) << a.path;
        EXPECT_FALSE(b.text.empty()) << b.path;
    }
}

// Writes a catalog entry back in the file notation ({name} for parameters).
std::string asWritten(const i18n::Catalog& c, std::size_t i) {
    if (!c.isTemplate(i)) return c.text(i).toStdString();
    QString out;
    for (const i18n::Segment& s : c.templateSegments(i)) {
        // A negative param marks literal UTF-16 text; otherwise it indexes the entry's parameter
        // names. Segments "Hi ", param 0 and "!" with the name user become "Hi {user}!".
        if (s.param < 0)
            out += QString::fromUtf16(s.literal.data(), qsizetype(s.literal.size()));
        else
            out += u'{' + QString::fromUtf8(c.parameterNames(i)[std::size_t(s.param)]) + u'}';
    }
    return out.toStdString();
}

TEST(TranslationData, GeneratedCatalogsHoldEveryTextOfTheFilesInOrder) {
    const std::pair<const i18n::Catalog*, const Shape*> pairs[] = {
        {&app::catalogOf(app::AppLocale::zhHans), &zh()},
        {&app::catalogOf(app::AppLocale::en), &en()},
    };
    for (const auto& [catalog, shape] : pairs) {
        SCOPED_TRACE(std::string(catalog->locale));
        ASSERT_EQ(catalog->size(), shape->keys.size());
        for (std::size_t i = 0; i < catalog->size(); ++i) {
            EXPECT_EQ(catalog->paths[i], shape->keys[i].path);
            EXPECT_EQ(asWritten(*catalog, i), shape->keys[i].text) << shape->keys[i].path;
            // Compares addresses: looking up the path must lead back to this very catalog object,
            // not to an equal one.
            EXPECT_EQ(catalog->lookup(shape->keys[i].path).catalog(), catalog) << shape->keys[i].path;
        }
    }
}

// The built-in recording-consent notice: 18 lines, each ended by a line
// break, with its headings on fixed lines.
TEST(TranslationData, ConsentNoticeHasItsLineStructureAndHeadings) {
    // The length counts UTF-16 units, including the final line break. Headings are keyed by line
    // number starting at 1.
    struct Expected {
        app::AppLocale locale;
        qsizetype length;
        std::map<int, QString> headings;
    };
    const Expected cases[] = {
        {app::AppLocale::en,
         3074,
         {{3, "If you are an adult user"},
          {5, "If you are a minor user"},
          {7, "If you are the parent or other guardian of a minor user"},
          {9, "Purpose of recording"},
          {11, "Scope and content of recording"},
          {13, "Storage and retention"},
          {15, "Withdrawing authorization"}}},
        {app::AppLocale::zhHans,
         865,
         {{3, "若您是成年用户"},
          {5, "如您是未成年用户"},
          {7, "若您是未成年用户的父母或其他监护人"},
          {9, "录制目的"},
          {11, "录制范围与内容"},
          {13, "存储与留存"},
          {15, "撤回授权"}}},
    };
    for (const Expected& e : cases) {
        const QString notice = app::buildSync(e.locale).classroom.authorization.defaultContent();
        SCOPED_TRACE(app::toString(e.locale).toStdString());
        EXPECT_EQ(notice.size(), e.length);
        // Fatal because chopped(1) below drops the last character unseen. Without that cut, split
        // would return an empty 19th line.
        ASSERT_TRUE(notice.endsWith(u'\n'));
        const QStringList lines = notice.chopped(1).split(u'\n');
        ASSERT_EQ(lines.size(), 18);
        for (int n = 1; n <= 18; ++n) {
            // Line numbers start at 1 and the list at 0, so heading 3 is read from lines[2].
            EXPECT_FALSE(lines[n - 1].trimmed().isEmpty()) << "line " << n;
            if (e.headings.count(n)) {
                EXPECT_EQ(lines[n - 1], e.headings.at(n)) << "line " << n;
            }
        }
        const QString privacy = e.locale == app::AppLocale::en ? "Velmora Privacy Policy" : "《维莫拉隐私政策》";
        EXPECT_TRUE(lines[3].contains(privacy));
        if (e.locale == app::AppLocale::en) {
            EXPECT_TRUE(lines[17].endsWith(u'!'));
        } else {
            EXPECT_TRUE(lines[0].contains("AI知行坞"));
            EXPECT_TRUE(lines[17].endsWith("与我们联系！"));
        }
    }
}

}  // namespace
