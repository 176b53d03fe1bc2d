#pragma once
// The engine fixture plus what the audio players download from: a loopback
// server with the back end's sound routes, an HTTP client on the window's
// virtual time and a scratch directory for the download cache.
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "audio_routes.h"
#include "engine_fixture.h"
#include "feature/packages/trtc/audio/audio_file_cache.h"
#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "http/http_client.h"
#include "testsupport/http_server.h"
#include "testsupport/test_main.h"

namespace trtcenginetest {

class AudioTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        backend::installAudioRoutes(server);
        ASSERT_TRUE(server.listen(0));
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        manager.reset();
        EngineTest::TearDown();
    }

    std::string url(const std::string& pathAndQuery) const {
        return server.url(QString::fromStdString(pathAndQuery)).toString().toStdString();
    }
    std::unique_ptr<app::AudioFileCache> makeCache(app::AudioFileCacheOptions options = {}) {
        return std::make_unique<app::AudioFileCache>(window.ctx, http, dir.path(), options);
    }
    // A manager over the engine whose cache lives in the scratch directory.
    std::shared_ptr<app::TrtcAudioManager> makeManager() {
        app::TrtcAudioServices services{&window.ctx, &log.logger, [this] { return makeCache(); }};
        return std::make_shared<app::TrtcAudioManager>(engine, services);
    }

    // Starts a task inside the window and lets the network, the worker and
    // the SDK's queued events run until it ends (virtual time stands still).
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> finish(QCoro::Task<T> task) {
        auto out = start(std::move(task));
        testsupport::waitUntil([&] {
            window.scheduler.runUntilIdle();
            return out->done;
        });
        EXPECT_TRUE(out->done);
        return out;
    }
    int requestsFor(const std::string& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.path == QString::fromStdString(path)) ++n;
        return n;
    }
    std::vector<std::string> callsNamed(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& call : trtc::test::callLog())
            if (call.name == name) out.push_back(call.args.dump());
        return out;
    }

    testsupport::HttpServer server;
    QTemporaryDir dir;
    http::HttpClient http{window.scheduler};
    std::shared_ptr<app::TrtcAudioManager> manager;
};

}  // namespace trtcenginetest
