// The download cache of sounds: reuse of fresh entries, a new download of a
// stale one, eviction beyond the entry limit, the index kept on disk and the
// limit on downloads at the same time.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

#include "audio_fixture.h"

namespace trtcenginetest {
namespace {

using namespace std::chrono_literals;

// Microseconds, the unit of nowMicros(). The LL suffix makes the whole product 64-bit:
// 86,400,000,000 does not fit in a 32-bit int.
constexpr std::int64_t kDayMicros = 24LL * 3600 * 1000 * 1000;

class AudioCacheTest : public AudioTest {
protected:
    std::shared_ptr<testsupport::Outcome<std::string>> fetch(app::AudioFileCache& cache, const std::string& path) {
        return finish(cache.getFilePath(url(path)));
    }
    std::int64_t now() const { return window.scheduler.clock().nowMicros(); }
};

TEST_F(AudioCacheTest, AnEntryIsReusedWhileFreshAndFetchedAgainOnceStale) {
    struct Case {
        int ageDays;
        int requests;
    };
    // The second fetch comes ageDays after the first. At 29 days the entry is still reused and the
    // total stays at 1 request; at 31 days it is downloaded again, making 2.
    const Case cases[] = {{0, 1}, {29, 1}, {31, 2}};
    int n = 0;
    for (const Case& c : cases) {
        auto cache = makeCache();
        // Each case has its own path because the caches share the fixture's directory and server;
        // a repeated path would find the earlier entry and skew the request count.
        const std::string path = "/audio/age" + std::to_string(n++) + ".wav";
        auto first = fetch(*cache, path);
        ASSERT_TRUE(first->value) << first->errorMessage();
        EXPECT_EQ(QFile::exists(QString::fromStdString(*first->value)), true);
        // The shifts add up over the cases, which does no harm: each path is first fetched after
        // the earlier shifts, so its age is just this one.
        window.scheduler.setWallMicros(now() + c.ageDays * kDayMicros);
        auto second = fetch(*cache, path);
        ASSERT_TRUE(second->value) << second->errorMessage();
        EXPECT_EQ(*second->value, *first->value);
        EXPECT_EQ(requestsFor(path), c.requests) << c.ageDays << " days";
    }
}

TEST_F(AudioCacheTest, TheIndexOutlivesTheCacheObject) {
    std::string first;
    {
        // The block destroys the first cache before the second is built, so the second can know
        // the file only from what was left on disk.
        auto cache = makeCache();
        auto out = fetch(*cache, "/audio/kept.wav");
        ASSERT_TRUE(out->value) << out->errorMessage();
        first = *out->value;
    }
    auto again = makeCache();
    auto out = fetch(*again, "/audio/kept.wav");
    ASSERT_TRUE(out->value) << out->errorMessage();
    EXPECT_EQ(*out->value, first);
    EXPECT_EQ(requestsFor("/audio/kept.wav"), 1);
    QFile file(QString::fromStdString(first));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), backend::silentWav());
}

TEST_F(AudioCacheTest, TheEntryBeyondTheLimitEvictsTheLeastRecentlyUsed) {
    auto cache = makeCache();
    std::string oldestPath;
    // Stores e0 to e199 one second apart, so that every entry has a distinct time of last use and
    // the eviction order is unambiguous.
    for (int i = 0; i < 200; ++i) {
        auto out = fetch(*cache, "/audio/e" + std::to_string(i) + ".wav");
        ASSERT_TRUE(out->value) << out->errorMessage();
        if (i == 0) oldestPath = *out->value;
        window.scheduler.setWallMicros(now() + 1'000'000);
    }
    // e1 is used again, so e0 is now the least recently used.
    ASSERT_TRUE(fetch(*cache, "/audio/e1.wav")->value);
    window.scheduler.setWallMicros(now() + 1'000'000);
    // This is the 201st entry, one more than the cache keeps, so the file of e0 must be gone
    // afterwards.
    ASSERT_TRUE(fetch(*cache, "/audio/e200.wav")->value);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(oldestPath)));

    // e0 comes last on purpose. Downloading it again evicts another entry, and e2 would be the
    // oldest if it had not been used just before; it would then need a second request.
    for (const char* path : {"/audio/e1.wav", "/audio/e2.wav", "/audio/e0.wav"}) ASSERT_TRUE(fetch(*cache, path)->value);
    EXPECT_EQ(requestsFor("/audio/e0.wav"), 2);
    EXPECT_EQ(requestsFor("/audio/e1.wav"), 1);
    EXPECT_EQ(requestsFor("/audio/e2.wav"), 1);
}

TEST_F(AudioCacheTest, AtMostThreeDownloadsRunAtOnceAndFailuresStayUncached) {
    auto cache = makeCache();
    std::vector<std::shared_ptr<testsupport::Outcome<std::string>>> outs;
    {
        // All the lookups begin before the event loop runs, so they compete for the download slots
        // instead of finishing one by one.
        async::Context::Scope scope(window.ctx);
        for (const char* path : {"/audio/c1.wav", "/audio/c2.wav", "/audio/c3.wav", "/audio/gone",
                                 "/audio/c4.wav", "/audio/c5.wav", "/audio/c1.wav"})
            outs.push_back(testsupport::watch(cache->getFilePath(url(path))));
    }
    testsupport::waitUntil([&] {
        window.scheduler.runUntilIdle();
        return std::all_of(outs.begin(), outs.end(), [](const auto& o) { return o->done; });
    });
    int ok = 0;
    for (const auto& o : outs) ok += o->value ? 1 : 0;
    // Seven lookups were made and only the one for /audio/gone fails; the repeated c1 counts as a
    // success of its own.
    EXPECT_EQ(ok, 6);
    EXPECT_EQ(cache->mostDownloadsInFlight(), 3);
    EXPECT_EQ(cache->downloadsInFlight(), 0);
    // The second ask for c1 shared the first one's download.
    EXPECT_EQ(requestsFor("/audio/c1.wav"), 1);

    // A failure leaves no entry behind, so asking again sends a second request.
    auto gone = fetch(*cache, "/audio/gone");
    EXPECT_FALSE(gone->value);
    EXPECT_EQ(requestsFor("/audio/gone"), 2);
}

}  // namespace
}  // namespace trtcenginetest
