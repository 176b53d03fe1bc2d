#pragma once
// Strict readers of the API's answers. A missing or wrongly typed required
// key fails the whole read; the member and event lists of a room record drop
// the elements they cannot read and report each through the warning sink.
#include <optional>
#include <vector>

#include "feature/apis/api_json.h"
#include "feature/apis/tavrin_api_records.h"

namespace app {

// The body must be an object with texts under "code" and "msg".
TavrinApiResponseDataWrapper readEnvelope(json::Value body);

// Null data: no room.
std::optional<TavrinApiGetRtcRoomResponseData> readRtcRoom(const json::Value& data, const ReadWarning& warn);
std::vector<UserInfo> readUserInfoList(const json::Value& value, const ReadWarning& warn);
std::vector<TavrinApiRoomEventData> readRoomEventList(const json::Value& value, const ReadWarning& warn);
UserInfo readUserInfo(const json::Value& object);

std::vector<TavrinApiGetVideoResourcesResponseData> readVideoResources(const json::Value& data);
std::vector<TavrinApiUserInImRoom> readUsersInImRoom(const json::Value& data);
TavrinApiGenerateImTokenResponseData readImToken(const json::Value& data);
TavrinApiGenerateTrtcUserSigResponseData readTrtcUserSig(const json::Value& data);
TavrinApiStartTrainingResponseData readStartTraining(const json::Value& data);
// Fails with "Unexpected response code: <code> <msg>" unless code is "0";
// a body that is not an object counts as success.
void checkPostEventAnswer(const json::Value& body);

TavrinPublicApiRequestAppLogFilesUploadUrlResponseData readUploadUrl(const json::Value& data);
TavrinPublicApiGetGlobalConfigurationResponseData readGlobalConfiguration(const json::Value& data);

}  // namespace app
