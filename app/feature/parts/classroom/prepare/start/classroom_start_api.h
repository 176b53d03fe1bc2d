#pragma once
// The three calls of the application API the start sequence makes, behind an
// interface so a test can script their answers (a real http::HttpError with
// its status and body for a rejected call). The sequence makes one client per
// attempt with the session's token.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_api_records.h"
#include "http/http_client.h"

namespace app {

struct ClassroomParams;

class ClassroomStartApi {
public:
    virtual ~ClassroomStartApi() = default;
    // None when the training has no room yet.
    virtual QCoro::Task<std::optional<TavrinApiGetRtcRoomResponseData>> getRtcRoom(
        TavrinApiGetRtcRoomRequestParams params) = 0;
    virtual QCoro::Task<TavrinApiStartTrainingResponseData> startTraining() = 0;
    virtual QCoro::Task<TavrinApiGenerateTrtcUserSigResponseData> generateTrtcUserSig() = 0;
};

// Makes the client of one attempt for the session's parameters.
using ClassroomStartApiFactory = std::function<std::shared_ptr<ClassroomStartApi>(const ClassroomParams&)>;

// The application API (TavrinApi) with the session's token.
ClassroomStartApiFactory tavrinStartApi(ApiServices services);

// The status an HTTP failure counts with: its answer's, 500 without one.
int startFailureStatus(const http::HttpError& error);

// The body's "msg" when the failure's status is below 500 and the body is a
// JSON object whose "msg" is a text; otherwise none.
std::optional<std::string> serverMessageOf(const http::HttpError& error);

}  // namespace app
