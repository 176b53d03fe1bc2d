#pragma once
// The golden record of every user text and every engine code, kept in
// tests/data/golden apart from the translation files, and its comparison with
// what the app ships: the two translation files and the code tables.
//
// Record files are tab-separated, one header line, one entry per line, UTF-8.
// Inside a cell "\n", "\t", "\r" and "\\" stand for a line break, a tab, a
// carriage return and a backslash; no other backslash sequence is allowed.
//   texts.tsv          key, zh, en: every key in key order
//   text_outlines.tsv  key, line, check, zh, en: texts whose wording the
//                      record leaves open (their cells in texts.tsv read
//                      kOutlineMarker), given by their line structure
//   engine_codes.tsv   table, name, code, zh, en: each code table in
//                      declaration order; code is the SDK integer, or
//                      "kind:<name>" for a value that carries the integer of
//                      the general value <name> of its table
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace golden {

// A record or translation file that is missing or malformed; the message
// names the file and, where it applies, the line.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kOutlineMarker = "(outline: text_outlines.tsv)";

struct TextRow {
    std::string key;
    std::string zh;
    std::string en;
};

// One check of an outlined text. check is "chars" (line "-"; zh and en hold
// the length in characters), "exact" (the line reads zh / en) or "paragraph"
// (the line is not empty). The line rows of a key number every line of the
// text, each ended by a line break.
struct OutlineRow {
    std::string key;
    std::string line;
    std::string check;
    std::string zh;
    std::string en;
};

struct CodeRow {
    std::string table;
    std::string name;
    std::string code;
    std::string zh;
    std::string en;
};

struct Record {
    std::vector<TextRow> texts;
    std::vector<OutlineRow> outlines;
    std::vector<CodeRow> codes;
};

// The cells of every line after the header. Throws RecordError when the file
// cannot be read, the header differs from `header`, or a line has another
// number of cells or a bad escape.
std::vector<std::vector<std::string>> readTsv(const std::filesystem::path& file,
                                              const std::vector<std::string>& header);

// Reads the three record files from `dir` and checks that the outlined keys
// of texts.tsv and text_outlines.tsv agree. Throws RecordError.
Record loadRecord(const std::filesystem::path& dir);

// One locale's translations as (dotted key, text) in file order.
using FlatTexts = std::vector<std::pair<std::string, std::string>>;

// Flattens a translation tree (sections and nodes as nested objects, texts at
// the leaves). Throws RecordError for a leaf that is not a text or a tree
// deeper than the app's.
FlatTexts flattenTranslations(const nlohmann::ordered_json& root);
// Parses and flattens a translation file. Throws RecordError.
FlatTexts loadTranslations(const std::filesystem::path& file);

// A code table entry as the app answers it.
struct ActualCode {
    std::string table;
    std::string name;
    std::int64_t code = 0;
    std::string zh;
    std::string en;
};

// One difference, named by its entry: the key path for texts,
// "<table>.<name>" for codes.
struct Mismatch {
    std::string entry;
    std::string what;
    std::string expected;
    std::string actual;
};

// The parameter names of a text ({name}), in order of appearance.
std::vector<std::string> parametersOf(std::string_view text);

// Every key, both texts, their parameters and the key order of both locales.
std::vector<Mismatch> compareTexts(const Record& record, const FlatTexts& zh, const FlatTexts& en);

// Every table and value, in declaration order: names, integers and both texts.
std::vector<Mismatch> compareCodes(const Record& record, const std::vector<ActualCode>& actual);

// The mismatches one per line, at most `limit` of them, then how many more.
std::string describe(const std::vector<Mismatch>& mismatches, std::size_t limit = 40);

}  // namespace golden
