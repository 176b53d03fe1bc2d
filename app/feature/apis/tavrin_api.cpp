/*
 * Sends the authenticated requests and turns the answers into typed records. The constructor
 * completes the client set up by the base class; after that an operation builds a request, fetches
 * it and hands the answer to its reader, mostly through readEnvelopeData. What a reader throws
 * reaches the caller when the task is awaited.
 */
#include "feature/apis/tavrin_api.h"

namespace app {

namespace {

http::RequestOptions request(std::string method, std::string path) {
    http::RequestOptions r;
    r.method = std::move(method);
    r.path = std::move(path);
    return r;
}

}  // namespace

TavrinApi::TavrinApi(std::string token, const ApiServices& services) : BaseApi(std::move(token), services) {
    // The base constructor has run by now, so both interceptors land behind its HTTP log.
    apiClient_->interceptors().push_back(std::make_shared<XuaInterceptor>(services_.appVersion));
    apiClient_->interceptors().push_back(std::make_shared<ServerClockHttpInterceptor>(services_.serverClock));
    apiClient_->options().baseUrl = apiBaseUrl(services_);
    apiClient_->options().headers = {{"Content-Type", "application/json"},
                                     {"Authorization", "Bearer " + this->token()}};
}

QCoro::Task<std::optional<TavrinApiGetRtcRoomResponseData>> TavrinApi::getRtcRoom(
    TavrinApiGetRtcRoomRequestParams params) {
    auto r = request("GET", "/customer/training-room");
    r.query = {{"bizId", std::move(params.bizId)}, {"appId", std::move(params.appId)}};
    // The warning sink is held by value and does not refer to this object, so the task may finish
    // after the client is dropped.
    return readEnvelopeData(apiClient_->fetch(std::move(r)),
                            [warn = warning()](const json::Value& data) { return readRtcRoom(data, warn); });
}

QCoro::Task<std::vector<TavrinApiGetVideoResourcesResponseData>> TavrinApi::getVideoResources(
    TavrinApiGetVideoResourcesRequestParams params) {
    auto r = request("GET", "/customer/training-room/vedio-resource");
    r.query = {{"trainingOrderId", std::move(params.trainingOrderId)}};
    return readEnvelopeData(apiClient_->fetch(std::move(r)), readVideoResources);
}

QCoro::Task<std::vector<TavrinApiUserInImRoom>> TavrinApi::getAllUsersInImRoom(
    TavrinApiGetAllUsersInImRoomRequestBody body) {
    auto r = request("GET", "/customer/im/all-user");
    // The body type travels as a query, since this is a GET.
    r.query = {{"roomId", std::move(body.roomId)}};
    return readEnvelopeData(apiClient_->fetch(std::move(r)), readUsersInImRoom);
}

QCoro::Task<TavrinApiGenerateImTokenResponseData> TavrinApi::generateImToken() {
    return readEnvelopeData(apiClient_->fetch(request("POST", "/customer/im/generate-token")), readImToken);
}

QCoro::Task<TavrinApiGenerateTrtcUserSigResponseData> TavrinApi::generateTrtcUserSig() {
    return readEnvelopeData(apiClient_->fetch(request("POST", "/customer/rtc-rooms/usersig")), readTrtcUserSig);
}

QCoro::Task<TavrinApiStartTrainingResponseData> TavrinApi::startTraining() {
    return readEnvelopeData(apiClient_->fetch(request("POST", "/customer/training-room/training/start")),
                            readStartTraining);
}

// The whole envelope goes to checkPostEventAnswer, as its code decides success; readEnvelopeData
// would pass on only the data.
QCoro::Task<void> TavrinApi::postEvent(TavrinApiPostEventRequestBody body) {
    auto r = request("POST", "/customer/training-room/event");
    r.body = body.toJson();
    auto call = apiClient_->fetch(std::move(r));
    // call is a parameter and not a capture: parameters are kept in the coroutine's frame, while
    // captures would die with this temporary lambda once the return statement ends.
    return [](QCoro::Task<http::Response> call) -> QCoro::Task<void> {
        const http::Response response = co_await std::move(call);
        checkPostEventAnswer(response.data);
    }(std::move(call));
}

}  // namespace app
