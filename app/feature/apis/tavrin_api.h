#pragma once
// The authenticated operations of the application API. Every request carries
// "Content-Type: application/json", "Authorization: Bearer <token>" and the
// identity header, and feeds the window's server clock. Failures of the HTTP
// client reach the caller unchanged (a rejected status keeps its envelope).
#include <optional>
#include <string>
#include <vector>

#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_api_records.h"

namespace app {

class TavrinApi : public BaseApi {
public:
    TavrinApi(std::string token, const ApiServices& services);

    // Nothing when the record is null: no room yet.
    QCoro::Task<std::optional<TavrinApiGetRtcRoomResponseData>> getRtcRoom(TavrinApiGetRtcRoomRequestParams params);
    QCoro::Task<std::vector<TavrinApiGetVideoResourcesResponseData>> getVideoResources(
        TavrinApiGetVideoResourcesRequestParams params);
    QCoro::Task<std::vector<TavrinApiUserInImRoom>> getAllUsersInImRoom(TavrinApiGetAllUsersInImRoomRequestBody body);
    QCoro::Task<TavrinApiGenerateImTokenResponseData> generateImToken();
    QCoro::Task<TavrinApiGenerateTrtcUserSigResponseData> generateTrtcUserSig();
    QCoro::Task<TavrinApiStartTrainingResponseData> startTraining();
    // Fails unless the envelope's code is "0".
    QCoro::Task<void> postEvent(TavrinApiPostEventRequestBody body);
};

}  // namespace app
