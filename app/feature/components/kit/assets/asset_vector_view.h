#pragma once
// The view of a vector asset (the generated *VectorGraphic types): the
// picture placed by its fit, centred, clipped to the item, tinted when a
// colour is set. It is drawn from a raster made at the laid-out size × the
// window's device pixel ratio and reused while that size, the fit and the
// tint stay. Desaturated, the raster is drawn in greys (alpha kept): each
// colour's luma, or with `luminanceGreys` its luminance (0.2126 red + 0.7152
// green + 0.0722 blue). A missing asset draws nothing and logs a warning.
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "feature/components/kit/assets/asset_pictures.h"

class QSvgRenderer;

namespace app {

class AssetVectorView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString asset READ asset WRITE setAsset NOTIFY assetChanged)
    Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
    Q_PROPERTY(bool desaturated READ desaturated WRITE setDesaturated NOTIFY desaturatedChanged)
    Q_PROPERTY(bool luminanceGreys READ luminanceGreys WRITE setLuminanceGreys NOTIFY desaturatedChanged)
    // The picture's own size (its view box); empty while none is loaded.
    Q_PROPERTY(QSizeF naturalSize READ naturalSize NOTIFY loadedChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
public:
    enum Fit { Contain, Cover, Fill };
    Q_ENUM(Fit)

    explicit AssetVectorView(QQuickItem* parent = nullptr);
    ~AssetVectorView() override;

    QString asset() const { return asset_; }
    void setAsset(const QString& asset);
    Fit fit() const { return fit_; }
    void setFit(Fit fit);
    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);
    bool desaturated() const { return desaturated_; }
    void setDesaturated(bool desaturated);
    bool luminanceGreys() const { return luminanceGreys_; }
    void setLuminanceGreys(bool luminance);
    QSizeF naturalSize() const { return naturalSize_; }
    bool loaded() const { return renderer_ != nullptr; }

    void paint(QPainter* painter) override;

    // The raster the view draws from and how many it made so far.
    const QImage& raster() const { return raster_; }
    int rasterCount() const { return rasterCount_; }

Q_SIGNALS:
    void assetChanged();
    void fitChanged();
    void tintChanged();
    void desaturatedChanged();
    void loadedChanged();

protected:
    void componentComplete() override;

private:
    void load();

    QString asset_;
    Fit fit_ = Contain;
    QColor tint_;
    bool desaturated_ = false;
    bool luminanceGreys_ = false;
    QSizeF naturalSize_;
    std::unique_ptr<QSvgRenderer> renderer_;
    QImage raster_;
    QSize rasterPixels_;
    bool rasterStale_ = true;
    int rasterCount_ = 0;
};

}  // namespace app
