/*
 * Ties each warning value to an integer and a name in a compile-time table, and hooks that table
 * into the shared code templates through a traits specialisation. TrtcEngineErrorCode uses a
 * value's ordinal directly as its row index, while fromCode goes the other way by scanning the
 * integers. Enumerators and rows therefore have to be added, moved or removed together, and the
 * assertion at the end stops the build when their order differs.
 */
#pragma once
// Warnings the native real-time SDK reports through its warning callback,
// each with the SDK's integer. fromCode finds a value by that integer.
// Messages live in the text tree's section "trtc_native_warning", one key per value,
// named like the value.
#include <array>
#include <cstdint>
#include <string_view>

#include "trtc_codes/engine_code_table.h"

namespace app {

// The underlying values are ordinals from 0 to 55, not SDK integers: cameraDeviceEmpty is 0 while
// its row holds 1111. A new value needs a row at the same position, a larger array size and a
// message under its name.
enum class TrtcEngineNativeWarningCode : std::uint8_t {
    cameraDeviceEmpty,
    cameraNotAuthorized,
    cameraIsOccupied,
    cameraDeviceError,
    cameraDisconnected,
    cameraStartFailed,
    cameraServerDied,
    // Ordinal 7 with integer 1206, ahead of 1201 at ordinal 8: the order is not numeric, so a
    // binary search by integer would not work on this table.
    screenCaptureNotAuthorized,
    microphoneDeviceEmpty,
    speakerDeviceEmpty,
    microphoneNotAuthorized,
    microphoneDeviceAbnormal,
    speakerDeviceAbnormal,
    bluetoothDeviceConnectFail,
    microphoneIsOccupied,
    hwEncoderStartFail,
    currentEncodeTypeChanged,
    videoEncoderSwToHw,
    insufficientCaptureFps,
    swEncoderStartFail,
    reduceCaptureResolution,
    outOfMemory,
    currentDecodeTypeChanged,
    videoFrameDecodeFail,
    audioFrameDecodeFail,
    videoPlayLag,
    hwDecoderStartFail,
    videoDecoderHwToSw,
    swDecoderStartFail,
    videoRenderFail,
    startCaptureIgnored,
    audioRecordingWriteFail,
    roomDisconnect,
    roomReconnect,
    roomNetBusy,
    // Distinct from roomNetBusy: this value carries 1101 and that one 5103, so fromCode tells them
    // apart.
    netBusy,
    ignoreUpstreamForAudience,
    upstreamAudioAndVideoOutOfSync,
    reconnectOnServerStatusAbnormal,
    recvDataLag,
    rtmpServerReconnect,
    liveStreamServerReconnect,
    rtmpDnsFail,
    rtmpServerConnFail,
    rtmpShakeFail,
    rtmpServerBreakConnect,
    rtmpReadWriteFail,
    rtmpWriteFail,
    rtmpReadFail,
    rtmpNoData,
    playLiveStreamInfoConnectFail,
    noStreamSourceFail,
    virtualBackgroundDeviceUnsupported,
    virtualBackgroundNotAuthorized,
    virtualBackgroundInvalidParameter,
    // Ordinal 55, the last one. TrtcEngineErrorCode compares against the table size and throws for
    // a cast integer of 56 or more.
    virtualBackgroundPerformanceInsufficient,
};

// No integer occurs twice, so the first match in fromCode is the only one: 2105 is found in row 25
// as videoPlayLag, and 1105 matches nothing. The size appears here and in the lambda, and both
// must change together. If rows were missing, the tail would be filled with ordinal 0 and the
// order check would fail.
inline constexpr std::array<TrtcEngineCodeEntry<TrtcEngineNativeWarningCode>, 56> kTrtcEngineNativeWarningCodes = [] {
    using E = TrtcEngineNativeWarningCode;
    return std::array<TrtcEngineCodeEntry<E>, 56>{{
    {E::cameraDeviceEmpty, 1111, "cameraDeviceEmpty"},
    {E::cameraNotAuthorized, 1112, "cameraNotAuthorized"},
    {E::cameraIsOccupied, 1114, "cameraIsOccupied"},
    {E::cameraDeviceError, 1115, "cameraDeviceError"},
    {E::cameraDisconnected, 1116, "cameraDisconnected"},
    {E::cameraStartFailed, 1117, "cameraStartFailed"},
    {E::cameraServerDied, 1118, "cameraServerDied"},
    {E::screenCaptureNotAuthorized, 1206, "screenCaptureNotAuthorized"},
    {E::microphoneDeviceEmpty, 1201, "microphoneDeviceEmpty"},
    {E::speakerDeviceEmpty, 1202, "speakerDeviceEmpty"},
    {E::microphoneNotAuthorized, 1203, "microphoneNotAuthorized"},
    {E::microphoneDeviceAbnormal, 1204, "microphoneDeviceAbnormal"},
    {E::speakerDeviceAbnormal, 1205, "speakerDeviceAbnormal"},
    {E::bluetoothDeviceConnectFail, 1207, "bluetoothDeviceConnectFail"},
    {E::microphoneIsOccupied, 1208, "microphoneIsOccupied"},
    {E::hwEncoderStartFail, 1103, "hwEncoderStartFail"},
    {E::currentEncodeTypeChanged, 1104, "currentEncodeTypeChanged"},
    {E::videoEncoderSwToHw, 1107, "videoEncoderSwToHw"},
    {E::insufficientCaptureFps, 1108, "insufficientCaptureFps"},
    {E::swEncoderStartFail, 1109, "swEncoderStartFail"},
    {E::reduceCaptureResolution, 1110, "reduceCaptureResolution"},
    {E::outOfMemory, 1113, "outOfMemory"},
    {E::currentDecodeTypeChanged, 2008, "currentDecodeTypeChanged"},
    {E::videoFrameDecodeFail, 2101, "videoFrameDecodeFail"},
    {E::audioFrameDecodeFail, 2102, "audioFrameDecodeFail"},
    {E::videoPlayLag, 2105, "videoPlayLag"},
    {E::hwDecoderStartFail, 2106, "hwDecoderStartFail"},
    {E::videoDecoderHwToSw, 2108, "videoDecoderHwToSw"},
    {E::swDecoderStartFail, 2109, "swDecoderStartFail"},
    {E::videoRenderFail, 2110, "videoRenderFail"},
    {E::startCaptureIgnored, 4000, "startCaptureIgnored"},
    {E::audioRecordingWriteFail, 7001, "audioRecordingWriteFail"},
    {E::roomDisconnect, 5101, "roomDisconnect"},
    {E::roomReconnect, 5102, "roomReconnect"},
    {E::roomNetBusy, 5103, "roomNetBusy"},
    {E::netBusy, 1101, "netBusy"},
    {E::ignoreUpstreamForAudience, 6001, "ignoreUpstreamForAudience"},
    {E::upstreamAudioAndVideoOutOfSync, 6006, "upstreamAudioAndVideoOutOfSync"},
    {E::reconnectOnServerStatusAbnormal, 6007, "reconnectOnServerStatusAbnormal"},
    {E::recvDataLag, 2104, "recvDataLag"},
    {E::rtmpServerReconnect, 1102, "rtmpServerReconnect"},
    {E::liveStreamServerReconnect, 2103, "liveStreamServerReconnect"},
    {E::rtmpDnsFail, 3001, "rtmpDnsFail"},
    {E::rtmpServerConnFail, 3002, "rtmpServerConnFail"},
    {E::rtmpShakeFail, 3003, "rtmpShakeFail"},
    {E::rtmpServerBreakConnect, 3004, "rtmpServerBreakConnect"},
    {E::rtmpReadWriteFail, 3005, "rtmpReadWriteFail"},
    {E::rtmpWriteFail, 3006, "rtmpWriteFail"},
    {E::rtmpReadFail, 3007, "rtmpReadFail"},
    {E::rtmpNoData, 3008, "rtmpNoData"},
    {E::playLiveStreamInfoConnectFail, 3009, "playLiveStreamInfoConnectFail"},
    {E::noStreamSourceFail, 3010, "noStreamSourceFail"},
    {E::virtualBackgroundDeviceUnsupported, 8001, "virtualBackgroundDeviceUnsupported"},
    {E::virtualBackgroundNotAuthorized, 8002, "virtualBackgroundNotAuthorized"},
    {E::virtualBackgroundInvalidParameter, 8003, "virtualBackgroundInvalidParameter"},
    {E::virtualBackgroundPerformanceInsufficient, 8004, "virtualBackgroundPerformanceInsufficient"},
    }};
}();

// Gives trtcEngineCodes, fromCode and TrtcEngineErrorCode what they read about this enumeration;
// without it the TrtcEngineCodeEnum concept is not met.
template <>
struct TrtcEngineCodeTraits<TrtcEngineNativeWarningCode> {
    static constexpr std::string_view typeName = "TrtcEngineNativeWarningCode";
    // Has to equal the section name in the text tree, since a message is looked up by section, a
    // dot and the value's name, as in trtc_native_warning.netBusy.
    static constexpr std::string_view section = "trtc_native_warning";
    // Satisfies the requires clause on fromCode; with false, a call for this enumeration would not
    // compile.
    static constexpr bool searchableByCode = true;
    // A reference, so the traits and TrtcEngineErrorCode read the same single table.
    static constexpr const auto& table = kTrtcEngineNativeWarningCodes;
};

// Row lookup by ordinal never checks the row's own value, so two swapped rows would silently
// return each other's integer and name. Only the order is verified here, not that the name strings
// match the enumerators.
static_assert(detail::rowsInDeclarationOrder(kTrtcEngineNativeWarningCodes));

}  // namespace app
