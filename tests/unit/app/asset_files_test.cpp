/*
 * Checks that app::AssetFiles turns an asset path inside a package folder into a file on disk that
 * can be read back. The fixture builds a temporary package, each test points AssetFiles at it, and
 * testsupport::runTask yields the resulting path or throws. Most checks then compare paths or
 * bytes with what the fixture wrote.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "feature/utils/asset_files.h"
#include "testsupport/test_main.h"

namespace {

// ASSERT_TRUE needs a void function, and its failure leaves only this helper, so the caller
// carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AssetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(package.isValid());
        // Same file name but different bytes, so mixing up the two folders shows in the content.
        writeFile(package.path() + "/assets/audios/tone.mp3", "tone-a");
        writeFile(package.path() + "/assets/images/tone.mp3", "tone-b");
    }
    QTemporaryDir package;
};

TEST_F(AssetFilesTest, SameFileNameInTwoFoldersGivesTwoFiles) {
    app::AssetFiles files(package.path() + "/");
    QString a = testsupport::runTask(files.getAssetUrl("assets/audios/tone.mp3"));
    QString b = testsupport::runTask(files.getAssetUrl("assets/images/tone.mp3"));
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).fileName(), "tone.mp3");
    EXPECT_EQ(readFile(a), "tone-a");
    EXPECT_EQ(readFile(b), "tone-b");
}

TEST_F(AssetFilesTest, FilesLiveInAPrivateUnpredictableDirectory) {
    app::AssetFiles one(package.path() + "/"), two(package.path() + "/");
    QString a = testsupport::runTask(one.getAssetUrl("assets/audios/tone.mp3"));
    EXPECT_TRUE(a.startsWith(one.directory() + "/"));
    EXPECT_NE(one.directory(), two.directory());
    EXPECT_NE(one.directory(), QDir::tempPath());
    QFileInfo dir(one.directory());
    // The mask drops the owner bits: mode 0700 leaves nothing, while 0750 would leave ReadGroup
    // and ExeGroup and fail.
    EXPECT_EQ(dir.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

TEST_F(AssetFilesTest, EveryCallRewritesTheFile) {
    app::AssetFiles files(package.path() + "/");
    QString a = testsupport::runTask(files.getAssetUrl("assets/audios/tone.mp3"));
    writeFile(a, "tampered");
    // The returned path is ignored because the rewrite must land at the first path.
    testsupport::runTask(files.getAssetUrl("assets/audios/tone.mp3"));
    EXPECT_EQ(readFile(a), "tone-a");
}

TEST_F(AssetFilesTest, MissingOrEscapingAssetFails) {
    app::AssetFiles files(package.path() + "/");
    // "assets/../../x" goes one level down and two up, ending outside the package.
    for (const char* path : {"assets/none.mp3", "../etc/passwd", "/etc/passwd", "assets/../../x", ""}) {
        EXPECT_THROW(testsupport::runTask(files.getAssetUrl(path)), std::runtime_error) << path;
    }
}

}  // namespace
