#pragma once
// Room events: what the classroom reports to the back end and what the room
// record gives back. Extras check their rules when they are built, so an
// unchanged or wrongly directed event cannot be made.
#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "feature/apis/api_json.h"
#include "json/strict.h"

namespace app {

// Wall time, microseconds since the epoch.
using EventTime = std::chrono::sys_time<std::chrono::microseconds>;

class TavrinRoomEventType {
public:
    enum Value : std::uint8_t {
        networkDisconnected,
        networkRecovered,
        networkQualityDegraded,
        networkQualityImproved,
        networkDegradedTillEnd,
        appBackgrounded,
        appResumed,
        configChanged,
    };
    constexpr TavrinRoomEventType(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }            // NOLINT(google-explicit-constructor)
    static const std::array<Value, 8>& values();

    // Exact, case-sensitive; std::invalid_argument "Invalid room event type: " + text.
    static TavrinRoomEventType fromServerValue(std::string_view text);
    std::string_view name() const;
    std::string_view serverValue() const;
    std::string toString() const;  // "TavrinRoomEventType.appResumed"

private:
    Value value_;
};

class TavrinRoomEventConfigKey {
public:
    enum Value : std::uint8_t {
        virtualBackground,
        echoCancellation,
        aiNoiseReduction,
        automaticGainControl,
        decoderStrategy,
        encoderStrategy,
        networkQosPreference,
        microphoneDevice,
        cameraDevice,
        speakerDevice,
    };
    constexpr TavrinRoomEventConfigKey(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }                 // NOLINT(google-explicit-constructor)
    static const std::array<Value, 10>& values();

    // std::invalid_argument "Invalid room event config key: " + text.
    static TavrinRoomEventConfigKey fromServerValue(std::string_view text);
    std::string_view name() const;
    std::string_view serverValue() const;
    std::string toString() const;

private:
    Value value_;
};

class TavrinRoomNetworkQuality {
public:
    enum Value : std::uint8_t { excellent, good, poor, bad, veryBad, down };
    constexpr TavrinRoomNetworkQuality(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }                 // NOLINT(google-explicit-constructor)
    static const std::array<Value, 6>& values();

    // std::invalid_argument "Invalid room network quality: " + text.
    static TavrinRoomNetworkQuality fromServerValue(std::string_view text);
    std::string_view name() const;
    std::string_view serverValue() const;
    std::string toString() const;
    // 1 (excellent) to 6 (down): higher is worse.
    int rank() const { return static_cast<int>(value_) + 1; }

private:
    Value value_;
};

// One network measurement inside a degraded interval.
struct TavrinRoomNetworkStatisticsSample {
    std::int64_t offsetMs = 0;  // from the start of the degraded interval
    std::optional<std::int64_t> rttMs;
    std::optional<std::int64_t> uplinkLossPercent;
    std::optional<std::int64_t> downlinkLossPercent;

    bool operator==(const TavrinRoomNetworkStatisticsSample&) const = default;
    json::Value toJson() const;
    // Numbers are rounded to the nearest integer, halves away from zero.
    static TavrinRoomNetworkStatisticsSample fromJson(const json::Value& value);
};

using TavrinRoomNetworkStatistics = std::vector<TavrinRoomNetworkStatisticsSample>;

class TavrinRoomNetworkQualityExtra {
public:
    // std::invalid_argument when from equals to, or when samples come with a
    // change that is not an improvement.
    TavrinRoomNetworkQualityExtra(TavrinRoomNetworkQuality from, TavrinRoomNetworkQuality to,
                                  TavrinRoomNetworkStatistics statistics = {});
    TavrinRoomNetworkQuality from() const { return from_; }
    TavrinRoomNetworkQuality to() const { return to_; }
    const TavrinRoomNetworkStatistics& statistics() const { return statistics_; }
    json::Value toJson() const;

private:
    TavrinRoomNetworkQuality from_;
    TavrinRoomNetworkQuality to_;
    TavrinRoomNetworkStatistics statistics_;
};

class TavrinRoomNetworkDegradedTillEndExtra {
public:
    explicit TavrinRoomNetworkDegradedTillEndExtra(TavrinRoomNetworkQuality quality,
                                                   TavrinRoomNetworkStatistics statistics = {})
        : quality_(quality), statistics_(std::move(statistics)) {}
    TavrinRoomNetworkQuality quality() const { return quality_; }
    const TavrinRoomNetworkStatistics& statistics() const { return statistics_; }
    json::Value toJson() const;

private:
    TavrinRoomNetworkQuality quality_;
    TavrinRoomNetworkStatistics statistics_;
};

class TavrinRoomConfigChangedExtra {
public:
    // from and to are encoded values (encodeValue); std::invalid_argument
    // when they are equal.
    TavrinRoomConfigChangedExtra(TavrinRoomEventConfigKey key, std::string from, std::string to);
    TavrinRoomEventConfigKey key() const { return key_; }
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    json::Value toJson() const;

    // A setting's value as reported: absent "DEFAULT", booleans "ON"/"OFF",
    // enumeration values their name, anything else its text form.
    static std::string encodeValue(std::nullopt_t) { return "DEFAULT"; }
    static std::string encodeValue(bool value) { return value ? "ON" : "OFF"; }
    static std::string encodeValue(std::string_view text) { return std::string(text); }
    static std::string encodeValue(const char* text) { return std::string(text); }
    static std::string encodeValue(const std::string& text) { return text; }
    template <typename T>
    requires std::integral<T> &&(!std::same_as<T, bool>)static std::string encodeValue(T value) {
        return std::to_string(value);
    }
    static std::string encodeValue(double value);
    // Enumerations: the value's name, from a name() member or an enumName()
    // function found next to the enumeration.
    template <typename E>
    requires requires(const E& e) {
        { e.name() } -> std::convertible_to<std::string_view>;
    }
    static std::string encodeValue(const E& value) { return std::string(std::string_view(value.name())); }
    template <typename E>
    requires std::is_enum_v<E> && requires(E e) {
        { enumName(e) } -> std::convertible_to<std::string_view>;
    }
    static std::string encodeValue(E value) { return std::string(std::string_view(enumName(value))); }
    template <typename T>
    static std::string encodeValue(const std::optional<T>& value) {
        return value ? encodeValue(*value) : encodeValue(std::nullopt);
    }

private:
    TavrinRoomEventConfigKey key_;
    std::string from_;
    std::string to_;
};

using TavrinRoomEventExtra =
    std::variant<TavrinRoomNetworkQualityExtra, TavrinRoomNetworkDegradedTillEndExtra, TavrinRoomConfigChangedExtra>;

json::Value extraToJson(const TavrinRoomEventExtra& extra);
// Reads the extra that an event of this type carries: nothing for anything
// but a non-empty object and for types without extra. Throws when the
// object breaks the extra's rules or holds wrong values.
std::optional<TavrinRoomEventExtra> readRoomEventExtra(TavrinRoomEventType type, const json::Value& raw);

// One item of the room-event report.
struct TavrinApiPostEventInfo {
    TavrinApiPostEventInfo(std::string eventId, TavrinRoomEventType type, EventTime occurrenceTime);
    // The type follows from the extra.
    static TavrinApiPostEventInfo withExtra(std::string eventId, TavrinRoomEventExtra extra, EventTime occurrenceTime);

    std::string eventId;
    TavrinRoomEventType type;
    EventTime occurrenceTime;
    std::optional<TavrinRoomEventExtra> extra;

    // {"eventId", "type", "occurrenceTime" (ms, rounded down), "extra" ({} when none)}
    json::Value toJson() const;
};

// One event of a room record.
struct TavrinApiRoomEventData {
    std::string id;  // empty when the server gave none
    TavrinRoomEventType type = TavrinRoomEventType::networkDisconnected;
    EventTime occurrenceTime;
    std::string userId;  // empty when the server gave none
    std::optional<TavrinRoomEventExtra> extra;

    // Throws when the event cannot be read; an extra that cannot be read is
    // dropped with a warning instead, naming it by path ("<path>.extra").
    static TavrinApiRoomEventData fromJson(const json::Value& object, const ReadWarning& warn,
                                           std::string_view path = {});
};

}  // namespace app
