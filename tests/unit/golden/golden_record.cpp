/*
 * Reads a record of expected texts and codes from tab-separated files and reports how the app's
 * translations and code tables differ from it. loadRecord reads three files through readTsv and
 * checks that their rows fit together, while loadTranslations turns a JSON tree into a flat list
 * of dotted keys. compareTexts and compareCodes then collect differences as Mismatch entries,
 * which describe prints. Bad input throws RecordError, whereas a difference never does. The
 * comparisons convert line numbers and codes without checking them again, so they need a record
 * that loadRecord has accepted.
 */
#include "golden_record.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace golden {

namespace {

// The app's tree is a section, nodes and a leaf; well below this.
constexpr int kMaxTreeDepth = 16;
// Longest cell text quoted in a failure line.
constexpr std::size_t kMaxQuoted = 300;

std::string where(const std::filesystem::path& file, std::size_t line) {
    return file.string() + ":" + std::to_string(line);
}

// Turns the two-character escapes of a cell back into the characters they stand for. It runs after
// the line has been split, which is how a cell can hold a tab or a line break. Reading goes left
// to right, so two backslashes followed by n give one backslash and the letter n, not a line
// break.
std::string unescape(std::string_view cell, const std::filesystem::path& file, std::size_t line) {
    std::string out;
    out.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') {
            out += cell[i];
            continue;
        }
        // A backslash at the very end has no partner; the zero character stands in for it and
        // falls through to the error.
        const char next = i + 1 < cell.size() ? cell[i + 1] : '\0';
        switch (next) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // The column is counted in bytes from the start of the cell, not of the line.
                throw RecordError(where(file, line) + ": bad escape at column " + std::to_string(i + 1));
        }
        // Steps over the escape's second character; the loop itself steps over the backslash.
        ++i;
    }
    return out;
}

// The cells are views into the given line and are valid as long as its storage is unchanged. There
// is one cell more than there are tabs, so an empty line gives one empty cell and a tab at the end
// gives a last empty cell.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return cells;
        start = tab + 1;
    }
}

// Shows a text on one line with its line breaks and tabs visible.
std::string visible(std::string_view text) {
    std::string out = "\"";
    for (char c : text.substr(0, kMaxQuoted)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
    // Both the cut and the total count bytes of the original text: 300 bytes are shown in full
    // with no suffix, 301 are cut and followed by the total.
    if (text.size() > kMaxQuoted) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out + "]";
}

// Counts code points by skipping UTF-8 continuation bytes, whose top two bits are 10. An e with an
// acute accent, stored as C3 A9, counts as one.
std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Walks depth first in file order, so {"a": {"b": "x", "c": "y"}} appends a.b and then a.c.
// compareNames later relies on that order. An object without entries adds nothing.
void flatten(const nlohmann::ordered_json& node, const std::string& prefix, int depth, FlatTexts& out) {
    // The root is level 1, so sixteen nested objects are accepted and the seventeenth throws,
    // which bounds the recursion.
    if (depth > kMaxTreeDepth)
        throw RecordError("translation tree deeper than " + std::to_string(kMaxTreeDepth) + " levels at " + prefix);
    for (const auto& [name, value] : node.items()) {
        const std::string path = prefix.empty() ? name : prefix + "." + name;
        if (value.is_object()) {
            flatten(value, path, depth + 1, out);
        } else if (value.is_string()) {
            out.emplace_back(path, value.get<std::string>());
        } else {
            // Numbers, booleans, null and arrays all end up here; the message carries the full
            // path because the caller knows no more than the file.
            throw RecordError("not a text: " + path + " (" + value.type_name() + ")");
        }
    }
}

// Compares the names of the record with the actual ones: what is missing,
// what is not in the record, and which names stand elsewhere in the order.
// The order is compared over the names both hold, so one removed or added
// name does not shift the rest; a name is reported when another name stands
// at its place. Positions in the messages are 1-based in the full lists.
void compareNames(const std::string& label, const std::string& entryPrefix, const std::vector<std::string>& expected,
                  const std::vector<std::string>& actual, std::vector<Mismatch>& out) {
    const std::set<std::string> expectedSet(expected.begin(), expected.end());
    const std::set<std::string> actualSet(actual.begin(), actual.end());
    std::map<std::string, std::size_t> expectedPos;
    std::map<std::string, std::size_t> actualPos;
    // emplace keeps the first position when a name repeats, and the check for repeated names below
    // depends on that.
    for (std::size_t i = 0; i < expected.size(); ++i) expectedPos.emplace(expected[i], i + 1);
    for (std::size_t i = 0; i < actual.size(); ++i) actualPos.emplace(actual[i], i + 1);

    for (const auto& name : expected) {
        if (!actualSet.contains(name)) out.push_back({entryPrefix + name, label + ": missing", "present", "absent"});
    }
    // Names already reported as repeated, so a name that stands three times gives one entry and
    // not two.
    std::set<std::string> reportedTwice;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const std::string& name = actual[i];
        if (!expectedSet.contains(name)) {
            out.push_back({entryPrefix + name, label + ": not in the record", "absent", "present"});
        } else if (actualPos[name] != i + 1 && reportedTwice.insert(name).second) {
            out.push_back({entryPrefix + name, label + ": appears more than once", "once",
                           "also at position " + std::to_string(i + 1)});
        }
    }

    std::vector<std::string> expectedShared;
    std::vector<std::string> actualShared;
    for (const auto& name : expected) {
        if (actualSet.contains(name)) expectedShared.push_back(name);
    }
    // Keeps just the first occurrence of each name; a repeated one would otherwise shift
    // everything behind it and show up as false order differences.
    std::set<std::string> seen;
    for (const auto& name : actual) {
        if (expectedSet.contains(name) && seen.insert(name).second) actualShared.push_back(name);
    }
    // With a, b, c, d recorded and a, c, b, x present, the shared lists are a, b, c and a, c, b.
    // Place 2 reports b as "position 2, after a" against "position 3, where c stands", and place 3
    // reports c. The missing d and the extra x play no part here.
    for (std::size_t i = 0; i < expectedShared.size() && i < actualShared.size(); ++i) {
        if (expectedShared[i] == actualShared[i]) continue;
        const std::string& name = expectedShared[i];
        out.push_back({entryPrefix + name, label + ": order",
                       "position " + std::to_string(expectedPos[name]) + ", after " +
                           (i ? expectedShared[i - 1] : std::string("nothing")),
                       "position " + std::to_string(actualPos[name]) + ", where " + actualShared[i] + " stands"});
    }
}

// Checks a long text against the rows recorded for it, as the record holds no full copy. An exact
// row fixes a line's wording, a paragraph row asks for a line that is not empty, and a chars row
// fixes the length of the whole text.
void compareOutlined(const std::string& key, const std::string& label, std::string_view text,
                     const std::vector<const OutlineRow*>& checks, bool chinese, std::vector<Mismatch>& out) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A line counts once a line break ends it. What remains after the last break is reported
    // separately and is not added to the lines, so "a\nb" has one line.
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (start != text.size()) {
        out.push_back({key, label + ": last line", "ended by a line break", visible(text.substr(start))});
    }
    std::size_t lineRows = 0;
    for (const OutlineRow* row : checks) {
        const std::string& want = chinese ? row->zh : row->en;
        if (row->check == "chars") {
            const std::string count = std::to_string(characterCount(text));
            if (count != want) out.push_back({key, label + ": length in characters", want, count});
            continue;
        }
        // Counts exact and paragraph rows, one per line of the text; chars rows have already left
        // the loop.
        ++lineRows;
        // loadRecord has checked that these numbers run 1, 2, 3 for each key, so the conversion
        // cannot fail and the subtraction cannot go below zero.
        const std::size_t index = std::stoul(row->line) - 1;
        if (index >= lines.size()) continue;  // reported by the line count below
        const std::string_view line = lines[index];
        if (row->check == "exact" && line != want) {
            out.push_back({key, label + ": line " + row->line, visible(want), visible(line)});
        } else if (row->check == "paragraph" && line.empty()) {
            out.push_back({key, label + ": line " + row->line, "a paragraph", "an empty line"});
        }
    }
    // The rows are numbered without gaps, so their count is the number of lines the text must
    // have.
    if (lines.size() != lineRows) {
        out.push_back({key, label + ": line count", std::to_string(lineRows), std::to_string(lines.size())});
    }
}

void compareLocale(const Record& record, const FlatTexts& texts, bool chinese, std::vector<Mismatch>& out) {
    const std::string label = chinese ? "zh" : "en";
    std::vector<std::string> expected;
    std::vector<std::string> actual;
    for (const auto& row : record.texts) expected.push_back(row.key);
    for (const auto& [key, _] : texts) actual.push_back(key);
    compareNames(label, "", expected, actual, out);

    // The views point into texts, which the caller keeps alive for the whole comparison.
    std::map<std::string_view, std::string_view> byKey;
    for (const auto& [key, text] : texts) byKey.emplace(key, text);
    for (const auto& row : record.texts) {
        auto it = byKey.find(row.key);
        // compareNames has already reported the key as missing.
        if (it == byKey.end()) continue;
        const std::string& want = chinese ? row.zh : row.en;
        const std::string_view got = it->second;
        if (want == kOutlineMarker) {
            std::vector<const OutlineRow*> checks;
            // The rows are collected in record order from the one list that holds the outlines of
            // all keys.
            for (const auto& o : record.outlines) {
                if (o.key == row.key) checks.push_back(&o);
            }
            compareOutlined(row.key, label, got, checks, chinese, out);
            // The recorded cell is just the marker here, so comparing its text or parameters would
            // report a difference that means nothing.
            continue;
        }
        if (got != want) out.push_back({row.key, label + ": text", visible(want), visible(got)});
        // Parameters that differ imply a text that differs, so this adds a second entry for the
        // same key. It makes a lost or renamed placeholder stand out from a change of wording.
        const auto wantParams = parametersOf(want);
        const auto gotParams = parametersOf(got);
        if (wantParams != gotParams) {
            out.push_back({row.key, label + ": parameters", joined(wantParams), joined(gotParams)});
        }
    }
}

// Accepts a text that is an integer from end to end. from_chars stops at the first character it
// cannot use, so comparing the end rejects "12x"; a leading space or plus sign and a number beyond
// 64 bits fail too.
bool parseInteger(std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::vector<std::vector<std::string>> readTsv(const std::filesystem::path& file,
                                              const std::vector<std::string>& header) {
    // Binary mode keeps the bytes as stored on each platform; the carriage return of a Windows
    // line ending is removed below.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw RecordError(file.string() + ": cannot be read");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        // Blank lines are counted as well, so the number in an error message is the one an editor
        // shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto cells = splitTabs(line);
        if (number == 1) {
            // Names and order of the columns must match exactly, because the callers pick cells by
            // index.
            if (std::vector<std::string>(cells.begin(), cells.end()) != header) {
                throw RecordError(where(file, 1) + ": header is not " + joined(header));
            }
            continue;
        }
        // Skipped before the cell count is checked, since a blank line would otherwise fail as a
        // row with one cell.
        if (line.empty()) continue;
        if (cells.size() != header.size()) {
            throw RecordError(where(file, number) + ": " + std::to_string(cells.size()) + " cells, expected " +
                              std::to_string(header.size()));
        }
        auto& row = rows.emplace_back();
        for (auto cell : cells) row.push_back(unescape(cell, file, number));
    }
    // Zero means not even a header was read. A file with a header and nothing else is accepted and
    // gives no rows.
    if (number == 0) throw RecordError(file.string() + ": empty");
    return rows;
}

Record loadRecord(const std::filesystem::path& dir) {
    Record record;
    // readTsv gives each row as many cells as the header has, so the fixed indexes here and in the
    // two loops below stay in range.
    for (auto& c : readTsv(dir / "texts.tsv", {"key", "zh", "en"})) {
        record.texts.push_back({std::move(c[0]), std::move(c[1]), std::move(c[2])});
    }
    for (auto& c : readTsv(dir / "text_outlines.tsv", {"key", "line", "check", "zh", "en"})) {
        record.outlines.push_back(
            {std::move(c[0]), std::move(c[1]), std::move(c[2]), std::move(c[3]), std::move(c[4])});
    }
    for (auto& c : readTsv(dir / "engine_codes.tsv", {"table", "name", "code", "zh", "en"})) {
        record.codes.push_back({std::move(c[0]), std::move(c[1]), std::move(c[2]), std::move(c[3]), std::move(c[4])});
    }

    // Outlined keys are marked in both languages and have their checks.
    std::set<std::string> marked;
    for (const auto& row : record.texts) {
        // The outline rows hold both languages side by side, so a text outlined in one of them
        // would leave the other without a meaningful expectation.
        if ((row.zh == kOutlineMarker) != (row.en == kOutlineMarker)) {
            throw RecordError("texts.tsv: " + row.key + " is outlined in one language only");
        }
        if (row.zh == kOutlineMarker) marked.insert(row.key);
    }
    std::map<std::string, std::size_t> lineRows;
    for (const auto& o : record.outlines) {
        if (!marked.contains(o.key)) throw RecordError("text_outlines.tsv: " + o.key + " is not outlined in texts.tsv");
        std::int64_t n = 0;
        if (o.check == "chars") {
            std::int64_t zh = 0;
            std::int64_t en = 0;
            // The length belongs to the whole text and not to a line, which is why the line cell
            // must be a dash.
            if (o.line != "-" || !parseInteger(o.zh, zh) || !parseInteger(o.en, en)) {
                throw RecordError("text_outlines.tsv: " + o.key + ": a chars row has line - and two counts");
            }
        } else if (o.check == "exact" || o.check == "paragraph") {
            // Advances the key's counter and compares in one step, so a gap, a repeated number or
            // a start other than 1 throws. The counters are kept per key, so rows of different
            // keys may be mixed.
            if (!parseInteger(o.line, n) || n != static_cast<std::int64_t>(++lineRows[o.key])) {
                throw RecordError("text_outlines.tsv: " + o.key + ": line " + o.line + " out of sequence");
            }
        } else {
            throw RecordError("text_outlines.tsv: " + o.key + ": unknown check " + o.check);
        }
    }
    for (const auto& key : marked) {
        // Chars rows do not enter lineRows, so a key that has nothing but a length is refused.
        if (!lineRows.contains(key)) throw RecordError("text_outlines.tsv: no lines for " + key);
    }
    for (const auto& c : record.codes) {
        std::int64_t n = 0;
        // The name after kind: is not looked up here; compareCodes resolves it against the actual
        // table and reports a name it cannot find as a mismatch.
        if (!c.code.starts_with("kind:") && !parseInteger(c.code, n)) {
            throw RecordError("engine_codes.tsv: " + c.table + "." + c.name + ": code is neither an integer nor kind:");
        }
    }
    return record;
}

FlatTexts flattenTranslations(const nlohmann::ordered_json& root) {
    // flatten checks the values but not the node it starts from. An array at the root would be
    // walked with its indexes as names, so it has to be stopped here.
    if (!root.is_object()) throw RecordError("a translation file holds an object of sections");
    FlatTexts out;
    flatten(root, "", 1, out);
    return out;
}

FlatTexts loadTranslations(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw RecordError(file.string() + ": cannot be read");
    try {
        return flattenTranslations(nlohmann::ordered_json::parse(in));
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors from the JSON library are turned into RecordError, so callers have one
        // type to catch, with the file named in front.
        throw RecordError(file.string() + ": " + e.what());
    } catch (const RecordError& e) {
        // Errors raised while flattening name the key path but not the file, so they are thrown
        // again with it.
        throw RecordError(file.string() + ": " + e.what());
    }
}

// Lists the {name} placeholders in order of appearance, repeats included, so swapped parameters
// compare as different. A name starts with an ASCII letter or underscore: "{a} {1} { b } {c" gives
// just a.
std::vector<std::string> parametersOf(std::string_view text) {
    std::vector<std::string> names;
    // The search goes on right behind the opening brace, not behind the name, so in "{a{b}" the
    // unclosed a is passed over and b is still found.
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        std::size_t end = open + 1;
        const auto identStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
        const auto identChar = [&](char c) { return identStart(c) || (c >= '0' && c <= '9'); };
        if (end >= text.size() || !identStart(text[end])) continue;
        while (end < text.size() && identChar(text[end])) ++end;
        if (end < text.size() && text[end] == '}') names.emplace_back(text.substr(open + 1, end - open - 1));
    }
    return names;
}

std::vector<Mismatch> compareTexts(const Record& record, const FlatTexts& zh, const FlatTexts& en) {
    std::vector<Mismatch> out;
    compareLocale(record, zh, true, out);
    compareLocale(record, en, false, out);
    return out;
}

std::vector<Mismatch> compareCodes(const Record& record, const std::vector<ActualCode>& actual) {
    std::vector<Mismatch> out;
    std::vector<std::string> tables;
    // Collects the tables in order of first appearance, those of the record first. A table that
    // exists on one side alone is still compared, and its names are reported as missing or as not
    // in the record.
    auto addTable = [&](const std::string& t) {
        if (std::find(tables.begin(), tables.end(), t) == tables.end()) tables.push_back(t);
    };
    for (const auto& c : record.codes) addTable(c.table);
    for (const auto& c : actual) addTable(c.table);

    for (const auto& table : tables) {
        std::vector<const CodeRow*> want;
        std::vector<const ActualCode*> got;
        for (const auto& c : record.codes) {
            if (c.table == table) want.push_back(&c);
        }
        for (const auto& c : actual) {
            if (c.table == table) got.push_back(&c);
        }
        std::vector<std::string> wantNames;
        std::vector<std::string> gotNames;
        for (const auto* c : want) wantNames.push_back(c->name);
        for (const auto* c : got) gotNames.push_back(c->name);
        compareNames(table, table + ".", wantNames, gotNames, out);

        std::map<std::string_view, const ActualCode*> byName;
        for (const auto* c : got) byName.emplace(c->name, c);
        for (const auto* w : want) {
            auto it = byName.find(w->name);
            if (it == byName.end()) continue;
            const ActualCode& g = *it->second;
            const std::string entry = table + "." + w->name;

            std::int64_t expectedCode = 0;
            std::string expectedText = w->code;
            // A code may refer to another value of the same table. If the row of A says kind:B and
            // B is actually 7, then A must be 7 too, and the message shows "7 (the integer of B)".
            if (w->code.starts_with("kind:")) {
                const std::string kind = w->code.substr(5);
                auto k = byName.find(kind);
                if (k == byName.end()) {
                    out.push_back({entry, "code", "the integer of " + kind, "no value " + kind + " in the table"});
                    // An empty text marks the code as already reported, so the comparison below is
                    // skipped and does not add a second entry against 0.
                    expectedText.clear();
                } else {
                    expectedCode = k->second->code;
                    expectedText = std::to_string(expectedCode) + " (the integer of " + kind + ")";
                }
            } else {
                parseInteger(w->code, expectedCode);  // checked when the record was read
            }
            if (!expectedText.empty() && g.code != expectedCode) {
                out.push_back({entry, "code", expectedText, std::to_string(g.code)});
            }
            // The texts are compared even when the code differs, so one entry can give up to three
            // mismatches.
            if (g.zh != w->zh) out.push_back({entry, "zh: text", visible(w->zh), visible(g.zh)});
            if (g.en != w->en) out.push_back({entry, "en: text", visible(w->en), visible(g.en)});
        }
    }
    return out;
}

// Prints the first limit mismatches in the order they were found. No mismatches give an empty
// string, and a limit of 0 leaves just the line with the number of those not shown.
std::string describe(const std::vector<Mismatch>& mismatches, std::size_t limit) {
    std::ostringstream out;
    const std::size_t shown = std::min(limit, mismatches.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& m = mismatches[i];
        out << m.entry << " (" << m.what << ")\n    expected: " << m.expected << "\n    actual:   " << m.actual << "\n";
    }
    if (mismatches.size() > shown) out << "... and " << mismatches.size() - shown << " more\n";
    return out.str();
}

}  // namespace golden
