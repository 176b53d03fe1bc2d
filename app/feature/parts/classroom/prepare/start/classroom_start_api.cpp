/*
 * Adapts the application API client to the interface the start sequence calls, and reads a status
 * and a user-facing text out of HTTP failures. The factory keeps the services and builds a new
 * client from the token of the parameters on each call.
 */
#include "feature/parts/classroom/prepare/start/classroom_start_api.h"

#include <utility>

#include "feature/apis/tavrin_api.h"
#include "feature/parts/classroom/classroom_params.h"

namespace app {
namespace {

class TavrinStartApi final : public ClassroomStartApi {
public:
    TavrinStartApi(std::string token, const ApiServices& services) : api_(std::move(token), services) {}

    QCoro::Task<std::optional<TavrinApiGetRtcRoomResponseData>> getRtcRoom(
        TavrinApiGetRtcRoomRequestParams params) override {
        return api_.getRtcRoom(std::move(params));
    }
    QCoro::Task<TavrinApiStartTrainingResponseData> startTraining() override { return api_.startTraining(); }
    QCoro::Task<TavrinApiGenerateTrtcUserSigResponseData> generateTrtcUserSig() override {
        return api_.generateTrtcUserSig();
    }

private:
    TavrinApi api_;
};

}  // namespace

ClassroomStartApiFactory tavrinStartApi(ApiServices services) {
    return [services = std::move(services)](const ClassroomParams& params) -> std::shared_ptr<ClassroomStartApi> {
        return std::make_shared<TavrinStartApi>(params.token, services);
    };
}

int startFailureStatus(const http::HttpError& error) {
    const int status = error.status();
    // Status 0 becomes 500, which puts such a failure on the side that serverMessageOf() gives no
    // text for.
    return status == 0 ? 500 : status;
}

std::optional<std::string> serverMessageOf(const http::HttpError& error) {
    // For example, 403 with a "msg" of "closed" gives "closed", while 502, or a "msg" that is a
    // number, gives none.
    if (startFailureStatus(error) >= 500 || !error.response()) return std::nullopt;
    const auto& body = error.response()->data;
    if (!body.is_object()) return std::nullopt;
    const auto msg = body.find("msg");
    if (msg == body.end() || !msg->is_string()) return std::nullopt;
    return msg->get<std::string>();
}

}  // namespace app
