#pragma once
// The upload-log panels in a window of their own over the settings screens'
// fixture (virtual time, scope of user "u-1"), each holder made on scripted
// steps: packaging gives an archive of `records` records, the target is
// {file, a loopback address}, and the transfer reports the scripted
// (sent, total) pairs, then holds until released or cancelled (the run's
// token ends it as a cancelled request does).
//
//     class MyTest : public uploadlogtest::UploadLogPanelWindow {};
//     TEST_F(MyTest, ...) {
//         ASSERT_TRUE(load("SettingsUploadLogPanelViewForTablet { scope: testScope; width: 600 }"));
//         panelController()->holder()->updateTimeRange(2h);
//     }
#include <QQuickItem>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "feature/parts/settings/cubits/upload_log_cubit.h"
#include "feature/parts/settings/upload_log/upload_log_panel_controller.h"
#include "feature/parts/settings/upload_log/upload_log_panel_services.h"
#include "http/http_client.h"
#include "testsupport/settings_layout_window.h"

namespace uploadlogtest {

struct ScriptedUpload {
    std::size_t records = 1;
    std::optional<std::string> file = "logs/app-log.zip";
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    // Completed by release(); the transfer holds until then.
    std::optional<async::Completer<void>> hold;
    int transfers = 0;

    void release() {
        if (hold) std::exchange(hold, std::nullopt)->complete();
    }
};

inline QCoro::Task<void> scriptedTransfer(std::shared_ptr<ScriptedUpload> script, app::UploadArchiveRequest request) {
    ++script->transfers;
    for (const auto& [sent, total] : script->reports)
        if (request.onSendProgress) request.onSendProgress(sent, total);
    if (!script->hold) co_return;
    auto held = script->hold->future();
    std::optional<std::uint64_t> listener;
    if (request.cancelToken) {
        std::weak_ptr<ScriptedUpload> weak = script;
        listener = request.cancelToken->addListener([weak] {
            if (auto live = weak.lock(); live && live->hold)
                std::exchange(live->hold, std::nullopt)
                    ->completeError(std::make_exception_ptr(
                        http::HttpError(http::HttpError::Kind::cancel, "cancelled", nullptr)));
        });
    }
    co_await std::move(held);
    if (listener) request.cancelToken->removeListener(*listener);
}

class UploadLogPanelWindow : public settingstest::LayoutViewWindow {
protected:
    UploadLogPanelWindow() { app::UploadLogPanelServices::install(engine, panelServices()); }

    app::UploadLogCollaborators collaborators() {
        app::UploadLogCollaborators c;
        c.packageLogs = [script = script](std::int64_t, std::int64_t, std::string name) -> QCoro::Task<app::LogPersistorArchive> {
            co_return app::LogPersistorArchive{std::move(name), QByteArray("PK archive"), script->records};
        };
        c.requestUploadUrl = [script = script](app::TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody,
                                               http::CancelToken)
            -> QCoro::Task<app::TavrinPublicApiRequestAppLogFilesUploadUrlResponseData> {
            app::TavrinPublicApiRequestAppLogFilesUploadUrlResponseData data;
            data.file = script->file;
            data.uploadUrl = "http://127.0.0.1:1/upload/logs/app-log.zip";
            co_return data;
        };
        c.uploadArchive = [script = script](app::UploadArchiveRequest request) {
            return scriptedTransfer(script, std::move(request));
        };
        c.loadAppMetadata = []() -> QCoro::Task<app::UploadLogAppMetadata> { co_return {"10001", "1.0.0", "macos"}; };
        c.scheduler = &window.scheduler;
        c.logger = &log.logger;
        c.track = [](app::SlsLog) {};
        c.texts = [this]() -> const app::Translations& { return locale.t(); };
        return c;
    }
    app::UploadLogPanelServices panelServices() {
        app::UploadLogPanelServices s;
        s.makeHolder = [this](std::optional<std::string> userId) {
            madeFor.push_back(userId);
            return std::make_unique<app::UploadLogCubit>(collaborators(), std::move(userId), &observer);
        };
        s.locale = &locale;
        return s;
    }

    // The controller of the first panel view shown.
    app::UploadLogPanelController* panelController() const {
        for (const char* name : {"settingsUploadLogPanel", "settingsUploadLogPanelForPhone"})
            if (QQuickItem* view = item(QString::fromLatin1(name)))
                return view->property("controller").value<app::UploadLogPanelController*>();
        return nullptr;
    }
    // Starts the holder's upload as the panel's button does and lets it run
    // as far as it gets.
    void pressUpload() {
        panelController()->upload();
        draw();
    }

    std::shared_ptr<ScriptedUpload> script = std::make_shared<ScriptedUpload>();
    // The user id of every holder made, in order.
    std::vector<std::optional<std::string>> madeFor;
};

}  // namespace uploadlogtest
