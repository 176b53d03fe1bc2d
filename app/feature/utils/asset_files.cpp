/*
 * Checks an asset path, then copies the asset to the same relative path in a temporary directory.
 * The directory is created lazily on the calling thread, and the copy works on captured values
 * only, so it never touches this object. Returned paths stay usable only while this object lives.
 */
#include "asset_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "async/async.h"

namespace app {

AssetFiles::AssetFiles(QString resourceRoot) : resourceRoot_(std::move(resourceRoot)) {}
AssetFiles::~AssetFiles() = default;

QString AssetFiles::directory() {
    if (!dir_) {
        // QTemporaryDir creates the directory with mode 0700 and an
        // unpredictable name; it is removed when the window goes away.
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-assets-XXXXXX"));
        if (!dir_->isValid()) {
            // The text is read before the reset destroys its source. Dropping the failed directory
            // lets the next call try again.
            auto error = dir_->errorString().toStdString();
            dir_.reset();
            throw std::runtime_error("getAssetUrl: cannot create the asset directory: " + error);
        }
        QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir_->path();
}

QCoro::Task<QString> AssetFiles::getAssetUrl(QString assetPath) {
    // Cleaning first leaves any escape at the front: "a/../../b" becomes "../b" and is refused,
    // while "a/../b" becomes "b" and passes.
    const QString clean = QDir::cleanPath(assetPath);
    if (clean.isEmpty() || QDir::isAbsolutePath(clean) || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../"))) {
        throw std::runtime_error("getAssetUrl: invalid asset path: " + assetPath.toStdString());
    }
    // No separator is added, so the root must end with one: ":/" and "img/a.png" give
    // ":/img/a.png".
    const QString source = resourceRoot_ + clean;
    const QString target = directory() + QLatin1Char('/') + clean;
    // The copy (and the disk sync of its commit) runs off the window's thread.
    auto copy = async::runOffThread<QString>([source, target, assetPath]() -> QString {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("getAssetUrl: asset not found: " + assetPath.toStdString());
        }
        const QByteArray bytes = in.readAll();
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            throw std::runtime_error("getAssetUrl: cannot create a folder for " + assetPath.toStdString());
        }
        // The bytes go to a temporary file that commit() renames over the target, so a failed
        // rewrite leaves the earlier copy intact.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            throw std::runtime_error("getAssetUrl: cannot write " + target.toStdString() + ": " +
                                     out.errorString().toStdString());
        }
        return target;
    });
    co_return co_await std::move(copy);
}

}  // namespace app
