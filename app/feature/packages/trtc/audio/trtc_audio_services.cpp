/*
 * Bundles the runtime's context and logger with a factory that builds the download cache and its
 * HTTP client on demand.
 */
#include "feature/packages/trtc/audio/trtc_audio_services.h"

#include "feature/apis/base_api.h"
#include "runtime/app_runtime.h"

namespace app {

TrtcAudioServices trtcAudioServices(AppRuntime& runtime) {
    const ApiServices api = runtime.apiServices();
    const async::Context* ctx = &runtime.async();
    const QString directory = runtime.appSupportDir();
    // The factory can run after this function returns, so it holds copies of the services and
    // directory, but only a pointer to the context.
    return TrtcAudioServices{ctx, &runtime.logger(), [ctx, api, directory] {
                                 auto client = std::make_unique<http::HttpClient>(*api.scheduler, api.network, api.alive);
                                 if (api.httpLog) client->interceptors().push_back(api.httpLog);
                                 return std::make_unique<AudioFileCache>(*ctx, std::move(client), directory);
                             }};
}

}  // namespace app
