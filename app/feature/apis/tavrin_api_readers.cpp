/*
 * Converts between the API's JSON and the client's records: toJson writes request bodies, and
 * answers are unpacked in two steps, first the envelope by readEnvelope, then its data by the
 * operation's reader. Strictness varies by place: required ids and texts must be there with the
 * right type, optional fields may be missing, and a room's user and event lists drop unreadable
 * elements instead of failing. Failures are exceptions. Some fields are checked though the records
 * do not keep them, so a wrong type there still fails the read.
 */
#include "feature/apis/tavrin_api_readers.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace app {

namespace {

const json::Value& valueOrNull(const json::Value* v) {
    // Static, so the reference stays valid after the return; v itself must outlive its use.
    static const json::Value null;
    return v ? *v : null;
}

// A required id: a missing key reads as null and fails.
std::string requiredId(const json::Value& object, std::string_view key) {
    return safeParseStringId(valueOrNull(findKey(object, key)));
}

[[noreturn]] void unexpected(const char* what, const json::Value& value) {
    throw json::ReadError(std::string(what) + json::kindName(value));
}

const json::Value& requireDataObject(const json::Value& data) {
    if (!data.is_object()) unexpected("Unexpected response data type: ", data);
    return data;
}

// A number or null/absent, fraction dropped.
std::optional<std::int64_t> optionalTruncatedInt(const json::Reader& reader, std::string_view key) {
    const json::Value* v = findKey(reader.value(), key);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_number_float()) {
        // Drops the fraction towards zero: 1500.9 gives 1500, -3.7 gives -3.
        const double whole = std::trunc(v->get<double>());
        // Written as a negated comparison so that NaN fails too. The bound lies just below 2^63
        // (about 9.223e18), from which on the cast would be undefined.
        if (!(std::abs(whole) < 9.2e18)) throw json::ReadError(std::string(key) + ": number out of range");
        return static_cast<std::int64_t>(whole);
    }
    return reader.optionalInt(key);  // integers, and the type error for the rest
}

TavrinApiVideoResourceExtraData readVideoExtra(const json::Value& object) {
    const json::Reader r(object, "extra");
    TavrinApiVideoResourceExtraData extra;
    extra.userId = safeParseStringOrNullId(findKey(object, "userId"));
    extra.trackType = r.optionalString("trackType");
    extra.mediaId = safeParseStringOrNullId(findKey(object, "mediaId"));
    extra.fileId = safeParseStringOrNullId(findKey(object, "fileId"));
    extra.cacheFile = r.optionalString("cacheFile");
    extra.startTimeStamp = optionalTruncatedInt(r, "startTimeStamp");
    extra.endTimeStamp = optionalTruncatedInt(r, "endTimeStamp");
    return extra;
}

// Elements that are not objects go without a word; objects that do not read
// go with a warning that names the element by its path and kind (never its
// content: it comes from the server and may be of any size).
// read(element, path) reads one element.
template <typename T, typename ReadFn>
std::vector<T> readLenientList(const json::Value& value, std::string_view path, const char* warningPrefix,
                               const ReadWarning& warn, ReadFn read) {
    std::vector<T> out;
    // Anything but an array, null and a missing key included, counts as an empty list.
    if (!value.is_array()) return out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json::Value& element = value[i];
        if (!element.is_object()) continue;
        // i counts the skipped elements too, so "userList[2]" is the third element as the server
        // sent it.
        const std::string at = std::string(path) + "[" + std::to_string(i) + "]";
        try {
            // The element is complete before it is added, so a failed read leaves no half-filled
            // entry.
            out.push_back(read(element, at));
        } catch (const std::exception&) {
            // warn is empty when the window has no logger; the element is then dropped silently.
            if (warn) warn(warningPrefix + describeElement(at, element), std::current_exception());
        }
    }
    return out;
}

}  // namespace

json::Value TavrinApiPostEventRequestBody::toJson() const {
    // Starts as an array, so no events give [] and not null.
    json::Value list = json::Value::array();
    for (const auto& item : eventInfoList) list.push_back(item.toJson());
    json::Value out = json::Value::object();
    out["eventInfoList"] = std::move(list);
    return out;
}

json::Value TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody::toJson() const {
    json::Value out = json::Value::object();
    out["appId"] = appId;
    out["appVersion"] = appVersion;
    out["platform"] = platform;
    out["uploadType"] = uploadType;
    out["fileSize"] = fileSize;
    // An empty user id is left out like a missing one, so the server never sees userId as "".
    if (userId && !userId->empty()) out["userId"] = *userId;
    return out;
}

TavrinApiResponseDataWrapper readEnvelope(json::Value body) {
    const json::Reader r(body, "response");
    // Refuses a text, an array or null before any key is looked up.
    if (!body.is_object()) r.fail("object", body);
    TavrinApiResponseDataWrapper envelope;
    envelope.code = r.requireString("code");
    envelope.msg = r.requireString("msg");
    // body is this function's own value, so data can be moved out instead of copied. A missing
    // data is no error here; the operation's reader decides.
    if (auto it = body.find("data"); it != body.end()) envelope.data = std::move(*it);
    return envelope;
}

UserInfo readUserInfo(const json::Value& object) {
    const json::Reader r(object);
    UserInfo user;
    user.userId = requiredId(object, "userId");
    user.userType = TavrinUserType::fromServerValue(r.requireString("userType"));
    // A missing name becomes empty and does not cost the user its place in the list.
    user.userName = r.optionalString("userName").value_or("");
    r.optionalString("userPhotoUrl");  // checked, not kept
    return user;
}

std::vector<UserInfo> readUserInfoList(const json::Value& value, const ReadWarning& warn) {
    return readLenientList<UserInfo>(value, "userList", "_parseUserInfoList failed: ignoring this user: ", warn,
                                     [](const json::Value& element, const std::string&) { return readUserInfo(element); });
}

std::vector<TavrinApiRoomEventData> readRoomEventList(const json::Value& value, const ReadWarning& warn) {
    // warn can be captured by reference because the elements are read before this function
    // returns.
    return readLenientList<TavrinApiRoomEventData>(
        value, "eventList", "_parseRoomEventList failed: ignoring this event: ", warn,
        [&warn](const json::Value& element, const std::string& path) {
            return TavrinApiRoomEventData::fromJson(element, warn, path);
        });
}

std::optional<TavrinApiGetRtcRoomResponseData> readRtcRoom(const json::Value& data, const ReadWarning& warn) {
    // Null means there is no room; any other non-object fails below.
    if (data.is_null()) return std::nullopt;
    requireDataObject(data);
    const json::Reader r(data);
    TavrinApiGetRtcRoomResponseData room;
    room.id = requiredId(data, "id");
    // Checked, not kept, as are appId and appData below: a bad value fails the whole room.
    requiredId(data, "bizId");
    room.startTime = r.optionalInt("startTime");
    room.endTime = r.optionalInt("endTime");
    requiredId(data, "appId");
    // The lists are lenient where the room's own fields are strict: an unreadable user is dropped
    // with a warning and the room still reads.
    room.userList = readUserInfoList(valueOrNull(findKey(data, "userList")), warn);
    room.eventList = readRoomEventList(valueOrNull(findKey(data, "eventList")), warn);
    r.optionalString("appData");
    return room;
}

std::vector<TavrinApiGetVideoResourcesResponseData> readVideoResources(const json::Value& data) {
    // Null fails here as well, unlike in readRtcRoom.
    if (!data.is_array()) unexpected("Unexpected response data type: ", data);
    std::vector<TavrinApiGetVideoResourcesResponseData> out;
    out.reserve(data.size());
    for (const auto& element : data) {
        // Strict, unlike readLenientList: one bad element fails the whole list.
        if (!element.is_object()) unexpected("Unexpected video resource item type: ", element);
        const json::Reader r(element);
        TavrinApiGetVideoResourcesResponseData item;
        item.id = requiredId(element, "id");
        item.videoResource = r.optionalString("videoResource").value_or("");
        item.roomId = safeParseStringOrNullId(findKey(element, "roomId"));
        item.trainingOrderId = safeParseStringOrNullId(findKey(element, "trainingOrderId"));
        // An extra of another type is ignored, but a wrong field inside an extra object fails the
        // list, as nothing here catches it.
        if (const json::Value* extra = findKey(element, "extra"); extra && extra->is_object()) {
            item.extra = readVideoExtra(*extra);
        }
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<TavrinApiUserInImRoom> readUsersInImRoom(const json::Value& data) {
    if (data.is_null()) throw json::ReadError("Response data is null");
    if (!data.is_array()) unexpected("Unexpected response data type: ", data);
    std::vector<TavrinApiUserInImRoom> out;
    out.reserve(data.size());
    for (const auto& element : data) {
        if (!element.is_object()) unexpected("Unexpected item data type: ", element);
        TavrinApiUserInImRoom user;
        user.userId = requiredId(element, "userId");
        for (const auto& [key, value] : element.items()) {
            // The remaining keys are kept under their own names: {"userId": 7, "nick": "A"} gives
            // userId "7" and an info with nick alone.
            if (key != "userId") user.info[key] = value;
        }
        out.push_back(std::move(user));
    }
    return out;
}

TavrinApiGenerateImTokenResponseData readImToken(const json::Value& data) {
    // The data is the token itself, not an object around it.
    if (!data.is_string()) unexpected("Unexpected response data type: ", data);
    return {data.get<std::string>()};
}

TavrinApiGenerateTrtcUserSigResponseData readTrtcUserSig(const json::Value& data) {
    const json::Reader r(requireDataObject(data));
    TavrinApiGenerateTrtcUserSigResponseData out;
    out.userSig = r.requireString("userSig");
    out.privateMapKey = r.requireString("privateMapKey");
    return out;
}

TavrinApiStartTrainingResponseData readStartTraining(const json::Value& data) {
    // requireDataObject runs before the reader is built, so a wrong type gets its message.
    const json::Reader r(requireDataObject(data));
    TavrinApiStartTrainingResponseData out;
    out.roomId = requiredId(data, "roomId");
    out.startTime = r.optionalInt("startTime");
    r.requireString("userSig");  // checked, not kept
    r.requireString("privateMapKey");
    requiredId(data, "bizId");
    return out;
}

void checkPostEventAnswer(const json::Value& body) {
    // An answer that is no object, such as null, passes as success.
    if (!body.is_object()) return;
    const json::Reader r(body, "response");
    const std::string code = r.requireString("code");
    const std::string msg = r.requireString("msg");
    // The code is compared as a text: "0" passes, while a number 0 has already failed at
    // requireString.
    if (code != "0") throw std::runtime_error("Unexpected response code: " + code + " " + msg);
}

TavrinPublicApiRequestAppLogFilesUploadUrlResponseData readUploadUrl(const json::Value& data) {
    const json::Reader r(requireDataObject(data));
    TavrinPublicApiRequestAppLogFilesUploadUrlResponseData out;
    out.file = r.optionalString("file");
    out.uploadUrl = r.optionalString("uploadUrl");
    r.optionalString("expireTime");  // checked, not kept
    out.method = r.optionalString("method");
    out.contentType = r.optionalString("contentType");
    return out;
}

TavrinPublicApiGetGlobalConfigurationResponseData readGlobalConfiguration(const json::Value& data) {
    const json::Reader r(requireDataObject(data));
    TavrinPublicApiGetGlobalConfigurationResponseData out;
    // Agreements that are missing or not an array leave version and content unset.
    if (const json::Value* agreements = findKey(data, "agreements"); agreements && agreements->is_array()) {
        for (std::size_t i = 0; i < agreements->size(); ++i) {
            const json::Value& element = (*agreements)[i];
            if (!element.is_object()) continue;
            const json::Value* type = findKey(element, "type");
            // A type that is not a text differs from the name too and is skipped.
            if (!type || *type != "CLASSROOM_AUTHORIZATION") continue;
            const json::Reader agreement(element, "agreements[" + std::to_string(i) + "]");
            agreement.optionalString("url");  // checked, not kept
            out.version = agreement.optionalString("version");
            out.content = agreement.optionalString("content");
            // The first match wins; a later one of the same type is not looked at, even if this
            // one lacks a version or content.
            break;
        }
    }
    out.clientVersionCode = r.optionalInt("clientVersionCode");
    out.clientVersionName = r.optionalString("clientVersionName");
    out.clientVersionDescription = r.optionalString("clientVersionDescription");
    out.clientForceUpdate = r.optionalBool("clientForceUpdate");
    return out;
}

}  // namespace app
