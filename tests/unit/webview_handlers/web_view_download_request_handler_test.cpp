// The web view's download handler against the local back end on loopback,
// with a save dialog that answers as each test says, on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/packages/webview/web_view_download_request_handler.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::WebViewDownloadOutcome;
using app::WebViewDownloadRequest;
using app::WebViewDownloadResponse;
using testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Answers as the test says and keeps what it was asked.
class FakeSaveDialog : public app::SaveFileDialog {
public:
    enum class Answer { pick, cancel, fail };
    struct Asked {
        QString proposedName;
        std::optional<QString> startDirectory;
    };

    Answer answer = Answer::pick;
    QString folder;                      // where a pick goes
    std::optional<QString> pickedPath;   // overrides folder + name
    std::vector<Asked> asked;

    QCoro::Task<std::optional<QString>> pickSavePath(QString proposedName,
                                                     std::optional<QString> startDirectory) override {
        asked.push_back({proposedName, startDirectory});
        if (answer == Answer::fail) throw std::runtime_error("no display to show the dialog on");
        if (answer == Answer::cancel) co_return std::nullopt;
        co_return pickedPath ? *pickedPath : QDir(folder).filePath(proposedName);
    }
};

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(unreadable)";
    return file.readAll();
}

class DownloadHandlerTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        ASSERT_TRUE(temporary.isValid() && downloads.isValid());
        dialog->folder = downloads.path();
        makeHandler();
    }

    void makeHandler(bool mayRename = true, app::DownloadWrite write = {}) {
        app::WebViewDownloadRequestHandler::Services services;
        services.context = &env.ctx;
        services.logger = &log.logger;
        services.network = network;
        services.dialog = dialog;
        services.downloadsDirectory = [this] { return std::optional<QString>(downloads.path()); };
        services.temporaryDirectory = temporary.path();
        services.mayRename = mayRename;
        services.write = std::move(write);
        handler = std::make_unique<app::WebViewDownloadRequestHandler>(std::move(services));
    }

    std::string url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(backend.port()) + pathAndQuery;
    }
    WebViewDownloadRequest request(std::string address, std::string name = {}, std::string mime = {}) const {
        WebViewDownloadRequest r;
        r.url = std::move(address);
        r.suggestedFileName = std::move(name);
        r.mimeType = std::move(mime);
        r.userAgent = "VelmoraTest/1.0 (web view)";
        r.pageUrl = url("/");
        r.pageAllowed = true;
        return r;
    }

    std::shared_ptr<testsupport::Outcome<WebViewDownloadResponse>> start(WebViewDownloadRequest r) {
        async::Context::Scope scope(env.ctx);
        return testsupport::watch(handler->handle(std::move(r)));
    }
    WebViewDownloadResponse download(WebViewDownloadRequest r) {
        auto out = start(std::move(r));
        EXPECT_TRUE(testsupport::settle(out, 30000)) << "the download did not end";
        EXPECT_FALSE(out->error) << "handle() never throws: " << out->errorMessage();
        return out->value.value_or(WebViewDownloadResponse{false});
    }
    std::vector<std::string> warnings() const { return log.messagesAt(app::LogLevel::warning); }

    testsupport::VirtualWindow env;
    testsupport::CapturedLog log{env.scheduler.clock()};
    backend::Backend backend;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<FakeSaveDialog> dialog = std::make_shared<FakeSaveDialog>();
    QTemporaryDir temporary;
    QTemporaryDir downloads;
    std::unique_ptr<app::WebViewDownloadRequestHandler> handler;
};

// ---- what is saved, under which proposed name ------------------------------

struct SaveCase {
    const char* name;
    std::string url;  // "/..." is on the back end
    std::string suggestedName;
    std::string mimeType;
    std::string proposedName;
    QByteArray bytes;  // empty: the back end's own answer, compared by size only
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveTest : public DownloadHandlerTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, ProposesTheNameAndSavesExactlyTheBytes) {
    const SaveCase& c = GetParam();
    const std::string address = c.url.front() == '/' ? url(c.url) : c.url;
    const WebViewDownloadResponse response = download(request(address, c.suggestedName, c.mimeType));

    EXPECT_TRUE(response.handled);
    EXPECT_EQ(response.outcome, WebViewDownloadOutcome::saved) << testing::PrintToString(warnings());
    ASSERT_EQ(dialog->asked.size(), 1u);
    EXPECT_EQ(dialog->asked[0].proposedName.toStdString(), c.proposedName);
    EXPECT_EQ(dialog->asked[0].startDirectory, downloads.path());
    const QString saved = QDir(downloads.path()).filePath(QString::fromStdString(c.proposedName));
    EXPECT_EQ(response.savedPath, saved);
    if (!c.bytes.isEmpty()) EXPECT_EQ(contentOf(saved), c.bytes);
    EXPECT_THAT(filesIn(downloads.path()), testing::ElementsAre(QString::fromStdString(c.proposedName)));
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty()) << "the temporary file is gone";
    EXPECT_TRUE(warnings().empty()) << testing::PrintToString(warnings());
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, SaveTest,
    testing::Values(
        SaveCase{"data_text_percent_decoded", "data:text/plain,hello%20world", "", "", "download.txt", "hello world"},
        SaveCase{"data_base64_png_named_unknown", std::string("data:image/png;base64,") + kPngBase64, "Unknown", "",
                 "download.png", QByteArray::fromBase64(kPngBase64)},
        SaveCase{"data_type_of_the_request_first", "data:text/plain;charset=utf-8,%25PDF", "", "Application/PDF",
                 "download.pdf", "%PDF"},
        SaveCase{"data_unknown_type_ends_in_a_dot", "data:application/x-velmora-unheard-of,abc", "", "",
                 "download.", "abc"},
        SaveCase{"placeholder_qwe_download", "data:text/plain,abc", "qwe_download.txt", "", "download.txt", "abc"},
        SaveCase{"placeholder_bare_download", "data:text/plain,abc", "download", "", "download.txt", "abc"},
        SaveCase{"suggested_name_kept", "data:text/plain,abc", "notes 2024.txt", "", "notes 2024.txt", "abc"},
        SaveCase{"suggested_name_made_plain", "data:text/plain,abc", "../../.bashrc\x01", "", "._._.bashrc", "abc"},
        SaveCase{"remote_last_path_segment", "/files/report.pdf", "", "", "report.pdf", {}},
        SaveCase{"remote_generated_from_the_request_type", "/download?id=3", "", "application/zip", "download.zip",
                 {}},
        SaveCase{"remote_generated_from_the_answer_type", "/download?id=3", "", "", "download.zip", {}},
        SaveCase{"remote_suggested_name", "/download?id=3", "download-3.zip", "application/zip", "download-3.zip",
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadHandlerTest, RemoteFileIsFetchedOnceWithThePagesUserAgent) {
    const WebViewDownloadResponse response = download(request(url("/files/report.pdf")));
    ASSERT_EQ(response.outcome, WebViewDownloadOutcome::saved);
    const auto requests = backend.server().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, "/files/report.pdf");
    EXPECT_EQ(requests[0].headers.value("User-Agent"), "VelmoraTest/1.0 (web view)");
    const QByteArray pdf = contentOf(response.savedPath);
    EXPECT_TRUE(pdf.startsWith("%PDF-")) << pdf.left(16).toStdString();
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
}

TEST_F(DownloadHandlerTest, ManyDownloadsInFlightEachSaveTheirOwnFile) {
    dialog->folder = downloads.path();
    std::vector<std::shared_ptr<testsupport::Outcome<WebViewDownloadResponse>>> outs;
    for (int id = 1; id <= 6; ++id) {
        outs.push_back(start(request(url("/download?id=" + std::to_string(id)), "file-" + std::to_string(id) + ".zip")));
    }
    for (const auto& out : outs) ASSERT_TRUE(testsupport::settle(out, 30000));
    for (int id = 1; id <= 6; ++id) {
        const QByteArray zip = contentOf(QDir(downloads.path()).filePath(QStringLiteral("file-%1.zip").arg(id)));
        EXPECT_TRUE(zip.contains("Velmora download " + QByteArray::number(id) + "\n")) << "file " << id;
    }
    EXPECT_EQ(filesIn(downloads.path()).size(), 6);
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
}

// ---- nothing to save ---------------------------------------------------------

struct NothingCase {
    const char* name;
    std::string url;
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class NothingTest : public DownloadHandlerTest, public testing::WithParamInterface<NothingCase> {};

TEST_P(NothingTest, HandledWithoutADialog) {
    const std::string& address = GetParam().url;
    const WebViewDownloadResponse response = download(request(address.front() == '/' ? url(address) : address));
    EXPECT_TRUE(response.handled);
    EXPECT_EQ(response.outcome, WebViewDownloadOutcome::nothing);
    EXPECT_TRUE(dialog->asked.empty());
    EXPECT_TRUE(filesIn(downloads.path()).isEmpty());
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Downloads, NothingTest,
                         testing::Values(NothingCase{"data_without_a_comma", "data:text/plain;base64"},
                                         NothingCase{"data_empty_payload", "data:text/plain,"},
                                         NothingCase{"data_empty_base64", "data:image/png;base64,"},
                                         NothingCase{"remote_empty_body", "/__fixture/status/200?empty=1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- refused -------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string url;  // "/..." is on the back end
    bool pageAllowed;
    const char* warning;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public DownloadHandlerTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, NothingIsFetchedAskedOrSaved) {
    const RefusalCase& c = GetParam();
    WebViewDownloadRequest r = request(c.url.front() == '/' ? url(c.url) : c.url, "report.pdf");
    r.pageAllowed = c.pageAllowed;
    r.pageUrl = c.pageAllowed ? url("/") : "http://localhost:1/evil.html?token=secret";
    const WebViewDownloadResponse response = download(r);

    EXPECT_TRUE(response.handled);
    EXPECT_EQ(response.outcome, WebViewDownloadOutcome::refused);
    EXPECT_TRUE(backend.server().requests().isEmpty());
    EXPECT_TRUE(dialog->asked.empty());
    EXPECT_TRUE(filesIn(downloads.path()).isEmpty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], c.warning);
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, RefusalTest,
    testing::Values(
        RefusalCase{"file_address", "file:///etc/passwd", true,
                    "Refused a web-view download (scheme \"file\"): file:///etc/passwd"},
        RefusalCase{"blob_address", "blob:http://127.0.0.1/9f1c", true,
                    "Refused a web-view download (scheme \"blob\"): blob:http://127.0.0.1/9f1c"},
        RefusalCase{"ftp_address", "ftp://127.0.0.1/report.pdf", true,
                    "Refused a web-view download (scheme \"ftp\"): ftp://127.0.0.1/report.pdf"},
        RefusalCase{"foreign_page", "/files/report.pdf", false,
                    "Refused a web-view download from a page that may not download: http://localhost:1/evil.html"}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr qint64 k101MiB = 101LL * 1024 * 1024;

struct LimitCase {
    const char* name;
    testsupport::Fault fault;  // of "/big"
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SizeLimitTest : public DownloadHandlerTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimitTest, RemoteFileOverOneHundredMegabytesIsRefused) {
    backend.server().setFault("/big", GetParam().fault);
    const WebViewDownloadResponse response = download(request(url("/big?mb=1"), "big.bin"));

    EXPECT_TRUE(response.handled);
    EXPECT_EQ(response.outcome, WebViewDownloadOutcome::refused);
    EXPECT_TRUE(dialog->asked.empty());
    EXPECT_TRUE(filesIn(downloads.path()).isEmpty());
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty()) << "the partial temporary file is removed";
    ASSERT_EQ(warnings().size(), 1u) << testing::PrintToString(warnings());
    EXPECT_EQ(warnings()[0], "Refused a web-view download over the limit of 104857600 bytes: " + url("/big"));
    EXPECT_THAT(log.records.back().error, HasSubstr("104857600"));
}

INSTANTIATE_TEST_SUITE_P(Downloads, SizeLimitTest,
                         testing::Values(LimitCase{"announced", testsupport::Fault::stream(k101MiB, "velmora!", true)},
                                         LimitCase{"streamed", testsupport::Fault::stream(k101MiB, "velmora!", false)},
                                         LimitCase{"chunked", testsupport::Fault::chunkedStream(k101MiB, "velmora!")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadHandlerTest, DataAddressDecodingToOverOneHundredMegabytesIsRefused) {
    std::string address = "data:application/octet-stream,";
    address.append(static_cast<std::size_t>(app::kMaxDownloadBytes) + 1, 'v');
    const WebViewDownloadResponse response = download(request(std::move(address), "big.bin"));
    EXPECT_EQ(response.outcome, WebViewDownloadOutcome::refused);
    EXPECT_TRUE(dialog->asked.empty());
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "Refused a web-view download of 104857601 bytes, over the limit of 104857600 bytes: "
                             "data:application/octet-stream,length=104857631");
}

// ---- failures --------------------------------------------------------------------

TEST_F(DownloadHandlerTest, InvalidBase64AndErrorStatusAreLoggedAndSaveNothing) {
    const WebViewDownloadResponse bad = download(request("data:image/png;base64,iVBOR w0K%%%"));
    EXPECT_EQ(bad.outcome, WebViewDownloadOutcome::failed);
    const WebViewDownloadResponse missing = download(request(url("/__fixture/status/404?token=abc")));
    EXPECT_EQ(missing.outcome, WebViewDownloadOutcome::failed);
    EXPECT_TRUE(bad.handled && missing.handled);

    EXPECT_TRUE(dialog->asked.empty());
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
    const auto lines = warnings();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0],
              "A web-view download of a data address that is not valid Base64; nothing was saved: "
              "data:image/png;base64,length=34");
    EXPECT_EQ(lines[1], "A web-view download failed; nothing was saved: " + url("/__fixture/status/404"))
        << "never the query";
    EXPECT_THAT(log.records.back().error, HasSubstr("status 404"));
}

TEST_F(DownloadHandlerTest, StalledServerTimesOutAtSixtySecondsOfVirtualTimeAndLeavesNoFile) {
    auto out = start(request(url("/__fixture/stall?firstByteMs=120000"), "late.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.server().requests().size() == 1; }));
    ASSERT_EQ(filesIn(temporary.path()).size(), 1) << "the transfer has its temporary file";

    env.scheduler.advance(app::kDownloadTimeout - 1ms);
    EXPECT_FALSE(out->done) << "still waiting just before the limit";
    env.scheduler.advance(1ms);
    ASSERT_TRUE(testsupport::settle(out));
    EXPECT_EQ(out->value->outcome, WebViewDownloadOutcome::failed);
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
    EXPECT_TRUE(dialog->asked.empty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "A web-view download failed; nothing was saved: " + url("/__fixture/stall"));
    EXPECT_THAT(log.records.back().error, HasSubstr("overall limit of 60000 ms"));
}

struct DialogCase {
    const char* name;
    FakeSaveDialog::Answer answer;
    WebViewDownloadOutcome outcome;
    std::vector<std::string> warnings;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogTest : public DownloadHandlerTest, public testing::WithParamInterface<DialogCase> {};

TEST_P(DialogTest, NothingIsWrittenWithoutAPickedPath) {
    const DialogCase& c = GetParam();
    dialog->answer = c.answer;
    const WebViewDownloadResponse response = download(request(url("/files/report.pdf")));
    EXPECT_TRUE(response.handled);
    EXPECT_EQ(response.outcome, c.outcome);
    EXPECT_EQ(dialog->asked.size(), 1u);
    EXPECT_TRUE(filesIn(downloads.path()).isEmpty());
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
    EXPECT_EQ(warnings(), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, DialogTest,
    testing::Values(DialogCase{"cancelled", FakeSaveDialog::Answer::cancel, WebViewDownloadOutcome::cancelled, {}},
                    DialogCase{"failing",
                               FakeSaveDialog::Answer::fail,
                               WebViewDownloadOutcome::failed,
                               {"The save dialog failed; the web-view download was not saved."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadHandlerTest, DiskFullWhileSavingLeavesTheOldFileWholeAndNothingBeside) {
    // The copy (another file system) stops half-way, as on a full disk.
    makeHandler(false, [](QFileDevice& file, const char* data, qint64 size) -> qint64 {
        file.write(data, size / 2);
        return -1;
    });
    const QString target = QDir(downloads.path()).filePath(QStringLiteral("report.pdf"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's old report");
    }
    dialog->pickedPath = target;
    const WebViewDownloadResponse response = download(request(url("/files/report.pdf")));

    EXPECT_TRUE(response.handled);
    EXPECT_EQ(response.outcome, WebViewDownloadOutcome::failed);
    EXPECT_EQ(contentOf(target), "the user's old report");
    EXPECT_THAT(filesIn(downloads.path()), testing::ElementsAre(QStringLiteral("report.pdf")))
        << "no half-written file beside it";
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "The web-view download could not be saved to " + target.toStdString() + ".");
    EXPECT_THAT(log.records.back().error, HasSubstr("is the disk full?"));
}

TEST_F(DownloadHandlerTest, PickedPathThatIsNoRegularFileIsLeftAlone) {
    const QString folder = QDir(downloads.path()).filePath(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    dialog->pickedPath = folder;
    const WebViewDownloadResponse response = download(request("data:text/plain,abc"));
    EXPECT_EQ(response.outcome, WebViewDownloadOutcome::failed);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(filesIn(temporary.path()).isEmpty());
    ASSERT_EQ(log.records.back().level, app::LogLevel::warning);
    EXPECT_THAT(log.records.back().error, HasSubstr("not a regular file"));
}

TEST_F(DownloadHandlerTest, TemporaryFilesOfTransfersCutShortGoWithTheHandler) {
    auto out = start(request(url("/__fixture/stall?firstByteMs=120000"), "late.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.server().requests().size() == 1; }));
    ASSERT_EQ(filesIn(temporary.path()).size(), 1);
    env.ctx.close();  // the window goes: nothing of it resumes
    handler.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return filesIn(temporary.path()).isEmpty(); }));
}

// ---- the final move ----------------------------------------------------------------

struct PlaceCase {
    const char* name;
    bool mayRename;
    bool targetExists;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PlaceTest : public testing::Test, public testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceTest, TargetEndsWithTheWholeNewFile) {
    const PlaceCase& c = GetParam();
    QTemporaryDir folder;
    const QString temp = folder.filePath(QStringLiteral("transfer.part"));
    const QString target = folder.filePath(QStringLiteral("saved.bin"));
    const QByteArray bytes(3 * 1024 * 1024 + 7, 'n');
    {
        QFile file(temp);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    if (c.targetExists) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    }
    app::placeDownloadedFile(temp, target, c.mayRename);
    EXPECT_EQ(contentOf(target), bytes);
    EXPECT_EQ(QFile::exists(temp), !c.mayRename) << "a copy leaves the temporary file to its owner";
    const QFileDevice::Permissions permissions = QFileInfo(target).permissions();
    if (c.targetExists) {
        EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadGroup) && !permissions.testFlag(QFileDevice::ReadOther))
            << "a replaced file keeps its permissions";
    } else {
        EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOther)) << "a new file is readable as usual";
    }
}

INSTANTIATE_TEST_SUITE_P(Downloads, PlaceTest,
                         testing::Values(PlaceCase{"rename_new", true, false}, PlaceCase{"rename_over_old", true, true},
                                         PlaceCase{"copy_new", false, false}, PlaceCase{"copy_over_old", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- names ---------------------------------------------------------------------------

TEST(DownloadNames, SanitizedNamesStayOnePlainFileName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"report.pdf", "report.pdf"},
        {"a/b\\c.txt", "a_b_c.txt"},
        {"../../etc/passwd", "._._etc_passwd"},
        {"..", ""},
        {" . ", ""},
        {"tab\there\n.txt", "tabhere.txt"},
        {"report...pdf", "report.pdf"},
        {"\xe6\x8a\xa5\xe5\x91\x8a.pdf", "\xe6\x8a\xa5\xe5\x91\x8a.pdf"},
        {std::string(300, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(app::sanitizedDownloadName(in), expected) << in;
}

TEST(DownloadNames, GeneratedNamesTakeThePreferredSuffixInLowerCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text/plain", "download.txt"},   {"IMAGE/PNG", "download.png"},
        {"application/zip", "download.zip"}, {"application/pdf; name=x", "download.pdf"},
        {"", "download."},                {"application/x-velmora-unheard-of", "download."},
    };
    for (const auto& [type, expected] : cases) EXPECT_EQ(app::generatedDownloadName(type), expected) << type;
}

}  // namespace
