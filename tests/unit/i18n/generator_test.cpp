// The generator refuses translation files that disagree or are malformed,
// naming the key, and writes nothing then.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "testsupport/paths.h"

namespace {

// Copies of what one generator run left behind, taken before its output directory is deleted, so
// the tests can inspect them freely. The defaults describe a run that failed: no exit code, no
// header text, nothing written.
struct GeneratorRun {
    int exitCode = -1;
    QString errors;
    QString header;
    bool wroteAnything = false;
};

// Runs the generator as a separate process and collects its results. The base file is passed as
// zh_Hans and the other as en; an empty `other` leaves the second locale out, which suits a
// problem that lies within a single file.
GeneratorRun generate(const QString& base, const QString& other) {
    // A new empty directory per call, so a file found in it later was written by this run. It is
    // removed on return, which is why the header is read into the result rather than returned as a
    // path.
    QTemporaryDir out;
    const QString fixtures = testsupport::qtSourcePath("tests/unit/i18n/fixtures");
    QStringList args{"--namespace", "fixture",
                     "--root",      "Texts",
                     "--header",    out.filePath("texts.h"),
                     "--source",    out.filePath("texts.cpp"),
                     "zh_Hans=" + fixtures + "/" + base};
    if (!other.isEmpty()) args << "en=" + fixtures + "/" + other;
    QProcess p;
    p.start(testsupport::builtProgram("velmora_i18n_gen"), args);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and would not
    // compile in a function that returns a GeneratorRun.
    EXPECT_TRUE(p.waitForFinished(30000));
    GeneratorRun r;
    // After a crash Qt's exitCode() is not meaningful, so -1 stands in and cannot pass for the 0
    // or 1 the tests expect.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.errors = QString::fromUtf8(p.readAllStandardError());
    QFile h(out.filePath("texts.h"));
    if (h.open(QIODevice::ReadOnly)) r.header = QString::fromUtf8(h.readAll());
    // Either file counts, so a refusal that came after writing just one of the two is noticed.
    r.wroteAnything = QFile::exists(out.filePath("texts.h")) || QFile::exists(out.filePath("texts.cpp"));
    return r;
}

struct FailureRow {
    const char* base;
    const char* other;
    const char* key;       // the key the message names
    const char* problem;   // and what it says about it
};

TEST(Generator, RefusesDisagreeingOrMalformedFilesNamingTheKey) {
    const FailureRow rows[] = {
        {"base.json", "en_missing_key.json", "common.and", "missing"},
        {"base.json", "en_order_differs.json", "common.delete", "key order differs"},
        {"base.json", "en_parameter_mismatch.json", "recording.duration.hours", "parameter mismatch: {hour} here, {hours}"},
        {"base.json", "en_stray_open_brace.json", "recording.duration.hours", "stray brace '{'"},
        {"base.json", "en_stray_close_brace.json", "common.cancel", "stray brace '}'"},
        {"base.json", "en_unclosed_literal_group.json", "recording.sample", "not closed"},
        {"base.json", "en_duplicate_key.json", "common.delete", "duplicate key"},
        {"base.json", "en_not_a_text.json", "common.cancel", "expected a text or an object"},
        {"base_keyword_collision.json", "", "common.delete_", "collides with 'common.delete'"},
    };
    for (const FailureRow& row : rows) {
        // The single-file row has an empty `other`, so its base name labels the trace instead.
        SCOPED_TRACE(row.other[0] ? row.other : row.base);
        const GeneratorRun r = generate(row.base, row.other);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.errors.contains(QStringLiteral("key '%1'").arg(row.key))) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(row.problem))) << r.errors.toStdString();
        EXPECT_FALSE(r.wroteAnything);
    }
}

// Broken JSON yields no keys to name, so the message has to carry the file name.
TEST(Generator, InvalidJsonNamesTheFile) {
    const GeneratorRun r = generate("base.json", "en_invalid_json.json");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains("en_invalid_json.json")) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("invalid JSON")) << r.errors.toStdString();
    EXPECT_FALSE(r.wroteAnything);
}

TEST(Generator, AcceptsAgreeingFilesRenamingKeywordsAndKeepingLiteralBraces) {
    const GeneratorRun r = generate("base.json", "en_ok.json");
    // ASSERT, because without a successful run there is no header worth searching.
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // `delete` and `and` are reserved in C++, so their methods get a trailing underscore. That
    // renaming is also why a key 'common.delete_' collides with 'common.delete' in the refusal
    // table.
    EXPECT_TRUE(r.header.contains("QString delete_() const")) << r.header.toStdString();
    EXPECT_TRUE(r.header.contains("QString and_() const"));
    EXPECT_TRUE(r.header.contains("struct HoursArgs { ::i18n::Arg hours; };"));
    EXPECT_TRUE(r.header.contains("QString sample() const"));  // literal braces: a constant text
}

}  // namespace
