#pragma once
// Copies application assets into files for native services that take a path
// (the speaker test tone, the virtual-background image).
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include <qcoro/qcorotask.h>

namespace app {

class AssetFiles {
public:
    // Assets are read below resourceRoot (":/" in the application).
    explicit AssetFiles(QString resourceRoot = QStringLiteral(":/"));
    ~AssetFiles();

    // Writes the asset's bytes to a file and gives its path. Each asset path
    // has its own file inside a directory private to this process (0700), so
    // two assets with the same file name never share one. Every call rewrites
    // the file. Throws std::runtime_error for a missing asset, a path that
    // leaves the asset tree, or a failed write.
    QCoro::Task<QString> getAssetUrl(QString assetPath);

    // The private directory (created on first use).
    QString directory();

private:
    QString resourceRoot_;
    std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace app
