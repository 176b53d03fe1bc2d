#include "runtime/window_services.h"

#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "runtime/app_runtime.h"

namespace app {

UploadLogCollaborators uploadLogCollaboratorsOf(const AppRuntime& runtime) {
    UploadLogCollaborators c;
    std::weak_ptr<BufferedLogPersistor> store = runtime.logStore().shared_from_this();
    c.packageLogs = [store](std::int64_t startMicros, std::int64_t endMicros, std::string name) {
        const auto live = store.lock();
        if (!live) throw std::runtime_error("The window's log store is gone.");
        return live->packageLogs(startMicros, endMicros, std::move(name));
    };
    const ApiServices services = runtime.apiServices();
    c.requestUploadUrl = [services](TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body,
                                    http::CancelToken cancelToken) {
        return defaultRequestUploadUrl(services, std::move(body), std::move(cancelToken));
    };
    c.uploadArchive = [services](UploadArchiveRequest request) {
        return defaultUploadArchive(services, std::move(request));
    };
    c.loadAppMetadata = [lookup = services.appVersion] { return defaultLoadAppMetadata(lookup); };
    c.scheduler = &runtime.scheduler();
    c.zone = runtime.logStore().zone();
    c.logger = &runtime.logger();
    Sls* sls = &runtime.sls();
    c.track = [sls](SlsLog log) { sls->track(std::move(log)); };
    const LocaleSettings* locale = &runtime.localeSettings();
    c.texts = [locale]() -> const Translations& { return locale->t(); };
    return c;
}

std::unique_ptr<UploadLogCubit> makeUploadLogCubit(const AppRuntime& runtime, std::optional<std::string> userId) {
    return std::make_unique<UploadLogCubit>(uploadLogCollaboratorsOf(runtime), std::move(userId),
                                            &runtime.stateObserver());
}

std::unique_ptr<AutoLogCubit> makeAutoLogCubit(const AppRuntime& runtime, state::PersistedStore* store,
                                               std::chrono::microseconds requestedInterval) {
    return std::make_unique<AutoLogCubit>(runtime.async(), runtime.logger(), store, makeUploadLogCubit(runtime),
                                          requestedInterval, &runtime.stateObserver(), runtime.logStore().zone());
}

std::unique_ptr<HomeVersionCubit> makeHomeVersionCubit(const AppRuntime& runtime) {
    return std::make_unique<HomeVersionCubit>(HomeVersionCubit::fetchWith(runtime.apiServices()), &readAppPackageInfo,
                                              &runtime.stateObserver());
}

}  // namespace app
