// The app's texts and engine codes against the golden record in
// tests/data/golden: every key of both translation files with both texts,
// their parameters and the key order, and every code table value with its
// name, integer and both messages as the tables answer them. A fault in the
// data shows as the entries that differ, by name; GoldenComparison shows that
// the comparison finds exactly the entry that was changed.
#include "golden_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "trtc_codes/engine_error_code.h"
#include "trtc_codes/network_quality_label.h"
#include "testsupport/paths.h"

namespace {

using golden::ActualCode;
using golden::FlatTexts;
using golden::Record;

// Both paths are namespace-scope constants, so sourcePath runs during static initialization, ahead
// of any fixture or test body.
const std::filesystem::path kRecordDir(testsupport::sourcePath("tests/data/golden"));
const std::filesystem::path kTranslationsDir(testsupport::sourcePath("app/core/i18n"));

// The compiled translation data of one locale, as the code tables read it.
class CatalogTexts final : public app::TextLookup {
public:
    // Keeps the address of the catalog and no copy, so what catalogOf returns must outlive this
    // object.
    explicit CatalogTexts(app::AppLocale locale) : catalog_(&app::catalogOf(locale)) {}
    // A path that leads to something other than a text, such as a section, answers nullopt. The
    // code tables then see an absent entry and not an empty message.
    std::optional<std::string> lookup(std::string_view dottedPath) const override {
        const auto value = catalog_->lookup(dottedPath);
        if (!value.isText()) return std::nullopt;
        return value.text().toStdString();
    }

private:
    const ::i18n::Catalog* catalog_;
};

// Turns a std::exception thrown while reading a message into a visible text: one whose what() is
// "x" gives "<no text: x>". The failure then shows as a mismatch of that one entry, while the rest
// of the table is still read and compared.
template <typename Read>
std::string readOrNote(Read read) {
    try {
        return read();
    } catch (const std::exception& e) {
        return std::string("<no text: ") + e.what() + ">";
    }
}

// Appends one enum's table in the order trtcEngineCodes gives it. That order must be kept, because
// compareCodes also checks declaration order, and `table` must be spelled as in the table column
// of engine_codes.tsv.
template <app::TrtcEngineCodeEnum E>
void appendTable(const std::string& table, std::vector<ActualCode>& out) {
    const CatalogTexts zh(app::AppLocale::zhHans);
    const CatalogTexts en(app::AppLocale::en);
    for (const auto& row : app::trtcEngineCodes<E>()) {
        // Held as the general code type, so that name, integer and messages are read the same way
        // for each of the three enums.
        const app::TrtcEngineErrorCode value = row.value;
        // Each language is read in its own readOrNote call, so a message that fails in one
        // language leaves the other one comparable.
        out.push_back({table, std::string(value.name()), value.code(),
                       readOrNote([&] { return value.displayMessage(zh); }),
                       readOrNote([&] { return value.displayMessage(en); })});
    }
}

// Every code table as the app answers it; the network-quality scale's integer
// is the SDK's quality index, its position on the scale.
std::vector<ActualCode> actualCodes() {
    std::vector<ActualCode> out;
    appendTable<app::TrtcEngineNativeErrorCode>("native_error", out);
    appendTable<app::TrtcEngineNativeWarningCode>("native_warning", out);
    appendTable<app::TrtcEngineWebErrorCode>("web_error", out);
    const CatalogTexts zh(app::AppLocale::zhHans);
    const CatalogTexts en(app::AppLocale::en);
    // This scale has its own name and label functions and does not go through appendTable. The
    // cast takes the enumerator's own integer, so renumbering the enum shows as a code mismatch.
    for (auto quality : app::kTrtcEngineNetworkQualities) {
        out.push_back({"network_quality", std::string(app::name(quality)), static_cast<std::int64_t>(quality),
                       readOrNote([&] { return app::label(quality, zh); }),
                       readOrNote([&] { return app::label(quality, en); })});
    }
    return out;
}

// Loading stops at the first failure and leaves the members after it empty. If the English file
// cannot be read, record and zh are filled and en is not, so nothing here may be used before error
// is found empty.
struct Loaded {
    Record record;
    FlatTexts zh;
    FlatTexts en;
    std::string error;  // empty when every file was read
};

// The files are read on the first call and the result is shared by the tests in this process, a
// failure included. The reference is const: a test that wants to change something works on a copy.
const Loaded& loaded() {
    static const Loaded data = [] {
        Loaded d;
        try {
            d.record = golden::loadRecord(kRecordDir);
            d.zh = golden::loadTranslations(kTranslationsDir / "strings_zh_Hans.json");
            d.en = golden::loadTranslations(kTranslationsDir / "strings_en.json");
        } catch (const std::exception& e) {
            d.error = e.what();
        }
        return d;
    }();
    return data;
}

// Has to be a macro: ASSERT_EQ returns from the function it stands in, so inside a helper function
// it would leave only the helper and the test would run on. Put it before the first use of the
// loaded data.
#define ASSERT_LOADED() ASSERT_EQ(loaded().error, "") << "a data file is missing or malformed"

// Several mismatches of one entry collapse into one name. A renamed parameter, for instance, is
// reported once for the text and once for its parameters, but counts here as a single key.
std::set<std::string> entriesOf(const std::vector<golden::Mismatch>& mismatches) {
    std::set<std::string> out;
    for (const auto& m : mismatches) out.insert(m.entry);
    return out;
}

TEST(GoldenRecord, TranslationFilesHoldEveryKeyWithItsTextsInOrder) {
    ASSERT_LOADED();
    const auto mismatches = golden::compareTexts(loaded().record, loaded().zh, loaded().en);
    EXPECT_TRUE(mismatches.empty()) << golden::describe(mismatches);
}

TEST(GoldenRecord, CodeTablesAnswerTheirNamesIntegersAndMessages) {
    ASSERT_LOADED();
    const auto mismatches = golden::compareCodes(loaded().record, actualCodes());
    EXPECT_TRUE(mismatches.empty()) << golden::describe(mismatches);
}

// Guards the record itself: a file cut short or edited on one side would
// otherwise let the same fault through the data and the record.
TEST(GoldenRecord, RecordCoversEveryKeyAndCode) {
    ASSERT_LOADED();
    const Record& record = loaded().record;
    std::vector<std::string> sections;
    std::size_t parameterised = 0;
    for (const auto& row : record.texts) {
        // The section is what stands before the first dot: "home.tos.thankYou" gives "home". For a
        // key without a dot, find returns npos and the whole key is taken.
        const std::string section = row.key.substr(0, row.key.find('.'));
        // Compares only with the section before, so a section whose keys are split into two runs
        // is listed twice and fails the comparison with kSections. The list thus checks grouping
        // as well as order.
        if (sections.empty() || sections.back() != section) sections.push_back(section);
        const auto zhParams = golden::parametersOf(row.zh);
        const auto enParams = golden::parametersOf(row.en);
        // Compared as sets, because the languages may place parameters in a different order or
        // repeat one: {device} twice on one side equals {device} once on the other.
        EXPECT_EQ(std::set<std::string>(zhParams.begin(), zhParams.end()),
                  std::set<std::string>(enParams.begin(), enParams.end()))
            << row.key << ": both languages take the same parameters";
        // Counting the Chinese side is enough, since the check above holds both languages to the
        // same names. An outlined text adds nothing here: its cells read kOutlineMarker, which has
        // no braces.
        if (!zhParams.empty()) ++parameterised;
    }
    // These totals are fixed by hand. Adding or removing a key, or giving a text its first
    // parameter, means updating them together with the record.
    EXPECT_EQ(record.texts.size(), 832u);
    EXPECT_EQ(parameterised, 56u);
    const std::vector<std::string> kSections = {"common",
                                                "confirmDialog",
                                                "notifyDialog",
                                                "appLinkTest",
                                                "userType",
                                                "window",
                                                "classroom",
                                                "classroom_ongoing",
                                                "classroom_prepare",
                                                "device",
                                                "home",
                                                "recording",
                                                "settings",
                                                "trtc",
                                                "trtc_native_error",
                                                "trtc_native_warning",
                                                "trtc_web_error",
                                                "webview"};
    EXPECT_EQ(sections, kSections);

    // Each code's texts are also the texts of its key.
    const std::map<std::string, std::string> sectionOf = {{"native_error", "trtc_native_error."},
                                                          {"native_warning", "trtc_native_warning."},
                                                          {"web_error", "trtc_web_error."},
                                                          {"network_quality", "trtc.networkQuality."}};
    // Points into the vector of the shared record, which stays unchanged for the whole run, so the
    // pointers remain valid. Should a key occur twice, emplace keeps the first row.
    std::map<std::string, const golden::TextRow*> byKey;
    for (const auto& row : record.texts) byKey.emplace(row.key, &row);
    std::map<std::string, std::size_t> perTable;
    for (const auto& code : record.codes) {
        ++perTable[code.table];
        // Must come before sectionOf.at below, which would throw for an unknown table and end the
        // test without this message.
        ASSERT_TRUE(sectionOf.contains(code.table)) << code.table;
        // The prefixes end in a dot, so "native_error" with "cameraStartFail" looks up
        // "trtc_native_error.cameraStartFail".
        const auto it = byKey.find(sectionOf.at(code.table) + code.name);
        // An assertion and not an expectation, because the next lines dereference the iterator.
        ASSERT_NE(it, byKey.end()) << code.table << "." << code.name;
        EXPECT_EQ(it->second->zh, code.zh) << it->first;
        EXPECT_EQ(it->second->en, code.en) << it->first;
    }
    const std::map<std::string, std::size_t> kPerTable = {
        {"native_error", 94}, {"native_warning", 56}, {"web_error", 138}, {"network_quality", 7}};
    // Comparing whole maps also catches a table that is absent altogether, which the loop over the
    // codes would not notice.
    EXPECT_EQ(perTable, kPerTable);
}

// ---- The comparison finds the changed entry and nothing else ----

struct Data {
    // What the app ships, as copies a mutation may change. The record is left out on purpose of
    // the comparison: it stays the fixed side.
    FlatTexts zh;
    FlatTexts en;
    std::vector<ActualCode> codes;
};

// Returns a reference into the vector, valid until an element is added or removed. An unknown key
// throws, so a misspelt key in a mutation fails the test instead of changing nothing unnoticed.
std::pair<std::string, std::string>& textOf(FlatTexts& texts, const std::string& key) {
    auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& e) { return e.first == key; });
    if (it == texts.end()) throw std::logic_error("no key " + key);
    return *it;
}

// Finds an entry by table and name together, since a name is only looked for within its own table.
// As with textOf, an unknown entry throws and the reference ends with the next change of the
// vector's size.
ActualCode& codeOf(Data& d, const std::string& table, const std::string& name) {
    auto it = std::find_if(d.codes.begin(), d.codes.end(),
                           [&](const ActualCode& c) { return c.table == table && c.name == name; });
    if (it == d.codes.end()) throw std::logic_error("no code " + table + "." + name);
    return *it;
}

// The search goes on behind the inserted text, so a `to` that contains `from` does not loop: "a"
// to "aa" turns "ab" into "aab" and stops. `from` must not be empty. If it does not occur, the
// text stays as it is.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Swaps whole pairs, so each key keeps its own text and only the positions change. What is left to
// find is the key order alone.
void swapKeys(FlatTexts& texts, const std::string& a, const std::string& b) {
    std::swap(textOf(texts, a), textOf(texts, b));
}

// `expected` is the full set of entries the mutation adds to the report, written as
// Mismatch::entry writes them. One entry too many fails the case just as a missing one does.
struct MutationCase {
    const char* name;
    std::function<void(Data&)> mutate;
    std::set<std::string> expected;
};

// Order cases expect only the two swapped keys, even when many unmoved keys lie between them. A
// rename expects two entries, the recorded name that is gone and the new one that is not in the
// record. The removal case subtracts data() from the element's address to get its index, which
// works because a vector is contiguous.
const MutationCase kMutations[] = {
    {"one English text reworded", [](Data& d) { textOf(d.en, "common.cancel").second = "Abort"; }, {"common.cancel"}},
    {"one Chinese text loses its trailing line break",
     [](Data& d) { textOf(d.zh, "home.tos.thankYou").second.pop_back(); },
     {"home.tos.thankYou"}},
    {"a parameter renamed",
     [](Data& d) { replaceAll(textOf(d.zh, "recording.timeline.timeRange").second, "{start}", "{from}"); },
     {"recording.timeline.timeRange"}},
    {"two parameters swapped",
     [](Data& d) {
         // The detour through {tmp} keeps the two names apart: "{start} {end}" becomes "{tmp}
         // {end}", "{tmp} {start}" and then "{end} {start}". Replacing directly would end with
         // "{start} {start}". The set of names is the same afterwards, so only their places
         // differ.
         auto& text = textOf(d.en, "recording.timeline.timeRange").second;
         replaceAll(text, "{start}", "{tmp}");
         replaceAll(text, "{end}", "{start}");
         replaceAll(text, "{tmp}", "{end}");
     },
     {"recording.timeline.timeRange"}},
    {"two neighbouring keys swapped in order (same English text)",
     [](Data& d) { swapKeys(d.en, "common.ok", "common.gotIt"); },
     {"common.ok", "common.gotIt"}},
    {"two distant keys swapped in order",
     [](Data& d) { swapKeys(d.zh, "common.confirm", "webview.missingRuntime.buttonGeneric"); },
     {"common.confirm", "webview.missingRuntime.buttonGeneric"}},
    {"a key removed",
     [](Data& d) { d.zh.erase(d.zh.begin() + (&textOf(d.zh, "recording.controls.playbackRateValue") - d.zh.data())); },
     {"recording.controls.playbackRateValue"}},
    {"a key added", [](Data& d) { d.en.emplace_back("webview.extra", "Extra"); }, {"webview.extra"}},
    {"a line of the outlined notice changed",
     [](Data& d) {
         // The line breaks on both sides tie the match to a whole line. The wording of this text
         // is not in texts.tsv, so the change has to be found through its rows in
         // text_outlines.tsv.
         replaceAll(textOf(d.en, "classroom.authorization.defaultContent").second, "\nPurpose of recording\n",
                    "\nPurpose of the recording\n");
     },
     {"classroom.authorization.defaultContent"}},
    {"a native error's integer changed",
     [](Data& d) { codeOf(d, "native_error", "cameraStartFail").code = -1300; },
     {"native_error.cameraStartFail"}},
    {"a native warning's integer changed to another value's",
     [](Data& d) { codeOf(d, "native_warning", "netBusy").code = 5103; },
     {"native_warning.netBusy"}},
    {"a web error carries another kind's integer",
     [](Data& d) { codeOf(d, "web_error", "deviceErrorNotFound").code = codeOf(d, "web_error", "serverError").code; },
     {"web_error.deviceErrorNotFound"}},
    {"a code's Chinese text changed",
     [](Data& d) { codeOf(d, "native_warning", "roomNetBusy").zh = "网络状况不佳"; },
     {"native_warning.roomNetBusy"}},
    {"a code's English text taken from the neighbouring value",
     [](Data& d) {
         // The new text is a genuine message of another code, so it is wrong only for this row.
         // The value it was copied from is untouched and must not be reported.
         codeOf(d, "web_error", "operationFailedAudioDecodeFailed").en =
             codeOf(d, "web_error", "operationFailedVideoDecodeFailed").en;
     },
     {"web_error.operationFailedAudioDecodeFailed"}},
    {"a network-quality label reads the value's name",
     [](Data& d) { codeOf(d, "network_quality", "poor").en = "Poor"; },
     {"network_quality.poor"}},
    {"a code renamed",
     [](Data& d) { codeOf(d, "native_error", "micOccupy").name = "micOccupied"; },
     {"native_error.micOccupy", "native_error.micOccupied"}},
};

TEST(GoldenComparison, ReportsExactlyTheChangedEntry) {
    ASSERT_LOADED();
    const Data original{loaded().zh, loaded().en, actualCodes()};
    const Record& record = loaded().record;
    // Runs both comparisons for each mutation, so a change to the texts that wrongly shows up
    // among the codes, or the reverse, is noticed too.
    auto reported = [&](const Data& d) {
        auto all = golden::compareTexts(record, d.zh, d.en);
        auto codes = golden::compareCodes(record, d.codes);
        all.insert(all.end(), codes.begin(), codes.end());
        return all;
    };
    // Differences the shipped data may already have (the tests above report
    // them) are left out, so this test speaks only of the comparison.
    const std::set<std::string> before = entriesOf(reported(original));

    for (const auto& c : kMutations) {
        SCOPED_TRACE(c.name);
        // An entry that differs already would be subtracted below and look as if the comparison
        // had missed it. Stopping here gives the real reason.
        for (const auto& entry : c.expected) ASSERT_FALSE(before.contains(entry)) << entry << " differs already";
        // A fresh copy for each case keeps the mutations from adding up.
        Data d = original;
        // Catches the logic_error of textOf and codeOf when a case names an entry that no longer
        // exists.
        ASSERT_NO_THROW(c.mutate(d));
        const auto mismatches = reported(d);
        std::set<std::string> added;
        // set_difference needs both inputs sorted the same way, which std::set provides. With {a}
        // before and {a, b} now, `added` is {b}.
        std::ranges::set_difference(entriesOf(mismatches), before, std::inserter(added, added.end()));
        EXPECT_EQ(added, c.expected) << golden::describe(mismatches);
    }
}

// A changed parameter is named as such, beside the changed text.
TEST(GoldenComparison, NamesTheParametersThatDiffer) {
    ASSERT_LOADED();
    FlatTexts zh = loaded().zh;
    replaceAll(textOf(zh, "device.optionFallbackLabel").second, "{index}", "{number}");
    const auto mismatches = golden::compareTexts(loaded().record, zh, loaded().en);
    // Unlike the test above, this one subtracts no earlier differences, so the shipped texts must
    // match the record for the count to be two. The changed text comes first and its parameters
    // second, and the index below relies on that.
    ASSERT_EQ(mismatches.size(), 2u) << golden::describe(mismatches);
    EXPECT_EQ(mismatches[1].what, "zh: parameters");
    EXPECT_EQ(mismatches[1].expected, "[device, index]");
    EXPECT_EQ(mismatches[1].actual, "[device, number]");
}

// ---- Reading the record ----

class RecordFileTest : public ::testing::Test {
protected:
    // The folder carries the name of the running test, so tests of this fixture do not share
    // files. Removing it first clears what an interrupted run may have left behind.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-golden-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode keeps "\n" and "\r\n" exactly as given on every platform. The temporary stream
    // is closed at the end of its statement, so the file is complete when the path is returned.
    std::filesystem::path write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return dir_ / name;
    }

    std::filesystem::path dir_;
};

TEST_F(RecordFileTest, MalformedFilesAreErrorsNamingFileAndLine) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: the file does not exist
        const char* messagePart;
    };
    const Case cases[] = {
        {"missing file", nullptr, "cannot be read"},
        {"empty file", "", "empty"},
        {"other header", "key\ten\tzh\n", ":1: header"},
        {"a cell short", "key\tzh\ten\na\tb\tc\nd\te\n", ":3: 2 cells, expected 3"},
        {"a cell too many", "key\tzh\ten\na\tb\tc\td\n", ":2: 4 cells"},
        {"unknown escape", "key\tzh\ten\na\tb\\x\tc\n", ":2: bad escape"},
        {"lone backslash at the end", "key\tzh\ten\na\tb\tc\\\n", ":2: bad escape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string is not nullptr, so "empty file" does write a file, of zero bytes. Only a
        // null content leads to the path that does not exist.
        const auto file = c.content ? write("t.tsv", c.content) : dir_ / "absent.tsv";
        try {
            golden::readTsv(file, {"key", "zh", "en"});
            // Reached only when readTsv returns. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const golden::RecordError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST_F(RecordFileTest, CellsKeepLineBreaksTabsAndBackslashes) {
    // The "\r" before each line break and the blank last line must vanish, while the space at the
    // end of the last cell stays. In that cell an escaped backslash is followed by x, which must
    // read as a backslash and x and not as the unknown escape of the test above.
    const auto file = write("t.tsv", "key\tzh\ten\r\na.b\t一\\n二\t\\\\x\\ty \r\n\n");
    const auto rows = golden::readTsv(file, {"key", "zh", "en"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"a.b", "一\n二", "\\x\ty "}));
}

TEST_F(RecordFileTest, ARecordFolderWithoutItsFilesIsAnError) {
    // Only this file is written, with its header and no entries; the other two record files stay
    // absent.
    write("texts.tsv", "key\tzh\ten\n");
    EXPECT_THROW(golden::loadRecord(dir_), golden::RecordError);
}

TEST(TranslationFile, LeavesThatAreNoTextsAndRunawayNestingAreErrors) {
    EXPECT_THROW(golden::flattenTranslations(nlohmann::ordered_json::parse(R"({"a": {"b": 1}})")), golden::RecordError);
    EXPECT_THROW(golden::flattenTranslations(nlohmann::ordered_json::parse(R"({"a": ["x"]})")), golden::RecordError);
    EXPECT_THROW(golden::flattenTranslations(nlohmann::ordered_json::parse(R"(["x"])")), golden::RecordError);
    std::string deep = "\"x\"";
    // Each pass wraps one more object around the text, so two passes give {"n": {"n": "x"}} and
    // the loop ends 40 levels deep.
    for (int i = 0; i < 40; ++i) deep = "{\"n\": " + deep + "}";
    EXPECT_THROW(golden::flattenTranslations(nlohmann::ordered_json::parse(deep)), golden::RecordError);

    // The keys z, n, a are deliberately not alphabetical: ordered_json keeps them as written,
    // whereas a sorted tree would give a, n, z and break the file order compareTexts depends on.
    const auto flat =
        golden::flattenTranslations(nlohmann::ordered_json::parse(R"({"s": {"z": "1", "n": {"k": "2"}, "a": "3"}})"));
    EXPECT_EQ(flat, (FlatTexts{{"s.z", "1"}, {"s.n.k", "2"}, {"s.a", "3"}}));
}

TEST(Parameters, AreTheNamesInBracesInOrderOfAppearance) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // A repeated name is listed each time it appears. Braces around spaces, a leading digit, a
    // hyphen or nothing, and a brace that is not closed, give no name; doubled braces give the
    // inner name once.
    const Case cases[] = {
        {"Total {duration} · {start} → {end}", {"duration", "start", "end"}},
        {"{device} in \"Settings > {device}\"", {"device", "device"}},
        {"TRTC.create({ enableSEI: true })", {}},
        {"{1x} {a-b} {} {open", {}},
        {"{{nested}}", {"nested"}},
    };
    for (const auto& c : cases) EXPECT_EQ(golden::parametersOf(c.text), c.names) << c.text;
}

}  // namespace
