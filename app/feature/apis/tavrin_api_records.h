#pragma once
// Requests and answers of the product's application API, field for field
// as named on the wire.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feature/apis/tavrin_room_event.h"
#include "feature/apis/tavrin_user_type.h"
#include "json/strict.h"

namespace app {

// {code, msg, data}: the body of every answer, error statuses included.
struct TavrinApiResponseDataWrapper {
    std::string code;  // "0" means success
    std::string msg;
    json::Value data;
};

// ---- Application API (with the bearer credential) -------------------------------

struct TavrinApiGetRtcRoomRequestParams {
    std::string bizId;  // the training's business id
    std::string appId;
};

struct TavrinApiGetVideoResourcesRequestParams {
    std::string trainingOrderId;
};

struct TavrinApiGetAllUsersInImRoomRequestBody {
    std::string roomId;
};

struct TavrinApiPostEventRequestBody {
    std::vector<TavrinApiPostEventInfo> eventInfoList;
    json::Value toJson() const;
};

// One room member.
struct UserInfo {
    std::string userId;
    TavrinUserType userType = TavrinUserType::student;
    std::string userName;  // empty when absent
};

// The room record.
struct TavrinApiGetRtcRoomResponseData {
    std::string id;
    std::optional<std::int64_t> startTime;  // ms since the epoch
    std::optional<std::int64_t> endTime;
    std::vector<UserInfo> userList;
    std::vector<TavrinApiRoomEventData> eventList;
};

struct TavrinApiVideoResourceExtraData {
    std::optional<std::string> userId;
    std::optional<std::string> trackType;
    std::optional<std::string> mediaId;
    std::optional<std::string> fileId;
    std::optional<std::string> cacheFile;
    std::optional<std::int64_t> startTimeStamp;  // fraction dropped
    std::optional<std::int64_t> endTimeStamp;
};

// One recorded media item.
struct TavrinApiGetVideoResourcesResponseData {
    std::string id;
    std::string videoResource;  // the media address; empty when absent
    std::optional<std::string> roomId;
    std::optional<std::string> trainingOrderId;
    std::optional<TavrinApiVideoResourceExtraData> extra;
};

// One member of an instant-messaging room; info is the item without userId
// (an object in the server's key order).
struct TavrinApiUserInImRoom {
    std::string userId;
    json::Value info = json::Value::object();
};

struct TavrinApiGenerateImTokenResponseData {
    std::string token;
};

struct TavrinApiGenerateTrtcUserSigResponseData {
    std::string userSig;
    std::string privateMapKey;
};

struct TavrinApiStartTrainingResponseData {
    std::string roomId;
    std::optional<std::int64_t> startTime;  // ms since the epoch
};

// ---- Public API (no credential) ----------------------------------------------------

struct TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody {
    std::string appId;
    std::string appVersion;
    std::string platform;
    std::string uploadType;
    std::string fileSize;  // decimal text
    std::optional<std::string> userId;
    // Five keys in order, then "userId" only when present and not empty.
    json::Value toJson() const;
};

struct TavrinPublicApiRequestAppLogFilesUploadUrlResponseData {
    std::optional<std::string> file;
    std::optional<std::string> uploadUrl;  // the pre-signed target: never log it
    std::optional<std::string> method;
    std::optional<std::string> contentType;
};

struct TavrinPublicApiGetGlobalConfigurationResponseData {
    std::optional<std::int64_t> clientVersionCode;
    std::optional<std::string> clientVersionName;
    std::optional<std::string> clientVersionDescription;
    std::optional<bool> clientForceUpdate;
    // Of the first "CLASSROOM_AUTHORIZATION" agreement.
    std::optional<std::string> version;
    std::optional<std::string> content;
};

}  // namespace app
