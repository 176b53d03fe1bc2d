#pragma once
// The operations that need no session: the log upload target, the global
// client configuration and the server-time probe. Requests carry the
// identity header and feed the server clock; no credential.
#include <optional>

#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_api_records.h"

namespace app {

class TavrinPublicApi : public BasePublicApi {
public:
    explicit TavrinPublicApi(const ApiServices& services);

    QCoro::Task<TavrinPublicApiRequestAppLogFilesUploadUrlResponseData> requestAppLogFilesUploadUrl(
        TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body, std::optional<http::CancelToken> cancelToken);
    QCoro::Task<TavrinPublicApiGetGlobalConfigurationResponseData> getGlobalConfiguration();
    // OPTIONS to the base address: any status will do, the answer's `Date`
    // feeds the server clock. Fails with async::TimeoutError after 2 s
    // without cancelling the request, so a late answer still counts.
    QCoro::Task<void> requestServerTime();
};

}  // namespace app
