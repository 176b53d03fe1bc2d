// Costs of the painting kit: rendering the classroom background for a new
// size (what a resize pays once), and painting it again from the cache (what
// every later repaint of that size pays).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "feature/components/kit/paint/classroom_background.h"

namespace {

using app::ClassroomBackgroundDecor;

void BM_BackgroundRender(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        ClassroomBackgroundDecor::clearCache();
        QImage image = ClassroomBackgroundDecor::cached(size);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_BackgroundRender)->Args({1000, 750})->Args({317, 900})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

void BM_BackgroundPaintCached(benchmark::State& state) {
    const QSize size(1000, 750);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    ClassroomBackgroundDecor::cached(size);
    for (auto _ : state) {
        QPainter p(&target);
        ClassroomBackgroundDecor::paint(p, QSizeF(size));
    }
}
BENCHMARK(BM_BackgroundPaintCached)->Unit(benchmark::kMillisecond);

}  // namespace
