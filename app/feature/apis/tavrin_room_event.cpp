/*
 * Converts room events between their typed form and the wire's JSON, in both directions. Outgoing
 * events can take their type from the extra through withExtra and are written by toJson. Incoming
 * ones go through TavrinApiRoomEventData::fromJson, which reads the type first because
 * readRoomEventExtra picks the form of the extra by it. The enumerations rest on tables whose row
 * number is the enumerator's value. Bad values are thrown as exceptions; only a bad extra inside a
 * read event is caught here and turned into a warning.
 */
#include "feature/apis/tavrin_room_event.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace app {

namespace {

// One table row: the enumerator's own name, used by name() and toString(), and the text that
// stands for it on the wire.
struct Names {
    std::string_view name;
    std::string_view serverValue;
};

// Rows must keep the order of TavrinRoomEventType::Value, since the value is used as the index:
// configChanged is 7 and sits in row 7. A row out of place would silently swap two types.
constexpr std::array<Names, 8> kEventTypes = {{
    {"networkDisconnected", "NETWORK_DISCONNECTED"},
    {"networkRecovered", "NETWORK_RECOVERED"},
    {"networkQualityDegraded", "NETWORK_QUALITY_DEGRADED"},
    {"networkQualityImproved", "NETWORK_QUALITY_IMPROVED"},
    {"networkDegradedTillEnd", "NETWORK_DEGRADED_TILL_END"},
    {"appBackgrounded", "APP_BACKGROUNDED"},
    {"appResumed", "APP_RESUMED"},
    {"configChanged", "CONFIG_CHANGED"},
}};

// Same rule as above: row order follows TavrinRoomEventConfigKey::Value.
constexpr std::array<Names, 10> kConfigKeys = {{
    {"virtualBackground", "VIRTUAL_BACKGROUND"},
    {"echoCancellation", "ECHO_CANCELLATION"},
    {"aiNoiseReduction", "AI_NOISE_REDUCTION"},
    {"automaticGainControl", "AUTOMATIC_GAIN_CONTROL"},
    {"decoderStrategy", "DECODER_STRATEGY"},
    {"encoderStrategy", "ENCODER_STRATEGY"},
    {"networkQosPreference", "NETWORK_QOS_PREFERENCE"},
    {"microphoneDevice", "MICROPHONE_DEVICE"},
    {"cameraDevice", "CAMERA_DEVICE"},
    {"speakerDevice", "SPEAKER_DEVICE"},
}};

// The order follows the enumerators, which also run from best to worst. rank() is built on that:
// excellent is value 0 and rank 1, down is value 5 and rank 6.
constexpr std::array<Names, 6> kQualities = {{
    {"excellent", "EXCELLENT"},
    {"good", "GOOD"},
    {"poor", "POOR"},
    {"bad", "BAD"},
    {"veryBad", "VERY_BAD"},
    {"down", "DOWN"},
}};

// Searches the table for an exact match and turns the row number into the enumerator. An unknown
// text, the empty one included, throws with the text appended to the given message.
template <typename E, std::size_t N>
E fromServer(const std::array<Names, N>& table, std::string_view text, const char* error) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].serverValue == text) return static_cast<typename E::Value>(i);
    }
    throw std::invalid_argument(error + std::string(text));
}

// Casts 0 to N-1 to enumerators, so it is right only while the enumeration numbers its values from
// 0 without gaps and N is their count.
template <typename V, std::size_t N>
std::array<V, N> allValues() {
    std::array<V, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<V>(i);
    return out;
}

// The integer a JSON number stands for, halves rounded away from zero.
std::optional<std::int64_t> roundedNumber(const json::Value& value) {
    // Unsigned numbers are handled first, so that one above the signed maximum gives nothing
    // instead of wrapping in the signed read below.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // For example, 2.5 becomes 3 and -2.5 becomes -3.
        const double r = std::round(value.get<double>());
        // The bounds lie just inside the 64-bit range of about 9.22e18, which keeps the cast below
        // defined. NaN and infinities give nothing.
        if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(r);
    }
    return std::nullopt;
}

// A value as a message shows it: a text as itself, anything else as JSON.
std::string textForm(const json::Value& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The static object lets callers hold a reference to a null that outlives the call.
const json::Value& nullValue() {
    static const json::Value null;
    return null;
}

// A text or absent (absent and null read as the empty text); anything else fails.
std::string optionalText(const json::Value& object, std::string_view key) {
    return json::Reader(object).optionalString(key).value_or(std::string());
}

// A missing or null list reads as empty. One bad sample throws and so loses the whole list; no
// partial list is returned.
TavrinRoomNetworkStatistics readStatistics(const json::Value& object) {
    const json::Value* raw = findKey(object, "statistics");
    if (!raw || raw->is_null()) return {};
    if (!raw->is_array()) throw std::invalid_argument("网络指标不是数组: " + textForm(*raw));
    TavrinRoomNetworkStatistics out;
    out.reserve(raw->size());
    for (const auto& element : *raw) out.push_back(TavrinRoomNetworkStatisticsSample::fromJson(element));
    return out;
}

// Leaves the key out for an empty list, which readStatistics reads back as empty.
void putStatistics(json::Value& out, const TavrinRoomNetworkStatistics& statistics) {
    if (statistics.empty()) return;
    json::Value list = json::Value::array();
    for (const auto& sample : statistics) list.push_back(sample.toJson());
    out["statistics"] = std::move(list);
}

// floor rounds towards the past even before the epoch: -1 microsecond gives -1 ms, where a plain
// duration_cast would give 0.
std::int64_t epochMillis(EventTime t) {
    return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

}  // namespace

// ---- Enumerations ---------------------------------------------------------------

const std::array<TavrinRoomEventType::Value, 8>& TavrinRoomEventType::values() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const auto all = allValues<Value, 8>();
    return all;
}
TavrinRoomEventType TavrinRoomEventType::fromServerValue(std::string_view text) {
    return fromServer<TavrinRoomEventType>(kEventTypes, text, "Invalid room event type: ");
}
// The value is the row number, with no bounds check; this relies on the table having a row for
// each enumerator.
std::string_view TavrinRoomEventType::name() const { return kEventTypes[value_].name; }
std::string_view TavrinRoomEventType::serverValue() const { return kEventTypes[value_].serverValue; }
std::string TavrinRoomEventType::toString() const { return "TavrinRoomEventType." + std::string(name()); }

const std::array<TavrinRoomEventConfigKey::Value, 10>& TavrinRoomEventConfigKey::values() {
    static const auto all = allValues<Value, 10>();
    return all;
}
TavrinRoomEventConfigKey TavrinRoomEventConfigKey::fromServerValue(std::string_view text) {
    return fromServer<TavrinRoomEventConfigKey>(kConfigKeys, text, "Invalid room event config key: ");
}
std::string_view TavrinRoomEventConfigKey::name() const { return kConfigKeys[value_].name; }
std::string_view TavrinRoomEventConfigKey::serverValue() const { return kConfigKeys[value_].serverValue; }
std::string TavrinRoomEventConfigKey::toString() const { return "TavrinRoomEventConfigKey." + std::string(name()); }

const std::array<TavrinRoomNetworkQuality::Value, 6>& TavrinRoomNetworkQuality::values() {
    static const auto all = allValues<Value, 6>();
    return all;
}
TavrinRoomNetworkQuality TavrinRoomNetworkQuality::fromServerValue(std::string_view text) {
    return fromServer<TavrinRoomNetworkQuality>(kQualities, text, "Invalid room network quality: ");
}
std::string_view TavrinRoomNetworkQuality::name() const { return kQualities[value_].name; }
std::string_view TavrinRoomNetworkQuality::serverValue() const { return kQualities[value_].serverValue; }
std::string TavrinRoomNetworkQuality::toString() const { return "TavrinRoomNetworkQuality." + std::string(name()); }

// ---- Samples --------------------------------------------------------------------

json::Value TavrinRoomNetworkStatisticsSample::toJson() const {
    json::Value out = json::Value::object();
    out["offsetMs"] = offsetMs;
    // A measurement that was not taken is left out, which keeps it apart from a measured 0.
    if (rttMs) out["rttMs"] = *rttMs;
    if (uplinkLossPercent) out["uplinkLossPercent"] = *uplinkLossPercent;
    if (downlinkLossPercent) out["downlinkLossPercent"] = *downlinkLossPercent;
    return out;
}

TavrinRoomNetworkStatisticsSample TavrinRoomNetworkStatisticsSample::fromJson(const json::Value& value) {
    if (!value.is_object()) throw std::invalid_argument("网络指标采样点不是对象: " + textForm(value));
    TavrinRoomNetworkStatisticsSample sample;
    const json::Value* offset = findKey(value, "offsetMs");
    // A missing offset, a null and a non-number all end up empty here and fail with the same
    // message. An offset of 12.5 is kept as 13.
    const auto offsetMs = offset ? roundedNumber(*offset) : std::nullopt;
    if (!offsetMs) throw std::invalid_argument("网络指标采样点缺少偏移: " + textForm(value));
    sample.offsetMs = *offsetMs;
    // Absent and null both mean not measured; any other value must be a number in range or the
    // sample fails.
    const auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
        const json::Value* v = findKey(value, key);
        if (!v || v->is_null()) return std::nullopt;
        auto rounded = roundedNumber(*v);
        if (!rounded) throw std::invalid_argument("网络指标不是数字: " + textForm(*v));
        return rounded;
    };
    sample.rttMs = number("rttMs");
    sample.uplinkLossPercent = number("uplinkLossPercent");
    sample.downlinkLossPercent = number("downlinkLossPercent");
    return sample;
}

// ---- Extras ---------------------------------------------------------------------

TavrinRoomNetworkQualityExtra::TavrinRoomNetworkQualityExtra(TavrinRoomNetworkQuality from, TavrinRoomNetworkQuality to,
                                                             TavrinRoomNetworkStatistics statistics)
    : from_(from), to_(to), statistics_(std::move(statistics)) {
    // The members are compared, and they are already set here because the initialiser list runs
    // first.
    if (from_ == to_) {
        throw std::invalid_argument("网络质量没有变化，不应上报事件: " + from_.toString() + " -> " + to_.toString());
    }
    // A higher rank is worse, so samples need a falling rank: bad (4) to good (2) may carry them,
    // good to bad may not. Without samples either direction is accepted.
    if (!statistics_.empty() && to_.rank() >= from_.rank()) {
        throw std::invalid_argument("只有变好才能收尾一段变差区间，带指标的事件必须是从差变好: " + from_.toString() +
                                    " -> " + to_.toString());
    }
}

json::Value TavrinRoomNetworkQualityExtra::toJson() const {
    json::Value out = json::Value::object();
    out["from"] = from_.serverValue();
    out["to"] = to_.serverValue();
    putStatistics(out, statistics_);
    return out;
}

json::Value TavrinRoomNetworkDegradedTillEndExtra::toJson() const {
    json::Value out = json::Value::object();
    out["quality"] = quality_.serverValue();
    putStatistics(out, statistics_);
    return out;
}

TavrinRoomConfigChangedExtra::TavrinRoomConfigChangedExtra(TavrinRoomEventConfigKey key, std::string from,
                                                           std::string to)
    : key_(key), from_(std::move(from)), to_(std::move(to)) {
    // The encoded texts are compared, so two settings that encode alike count as unchanged, such
    // as an absent value and the text "DEFAULT". The members must be used here, as the parameters
    // have been moved from.
    if (from_ == to_) {
        throw std::invalid_argument("配置项没有变化，不应上报事件: " + std::string(key_.serverValue()) + " " + from_ +
                                    " -> " + to_);
    }
}

json::Value TavrinRoomConfigChangedExtra::toJson() const {
    json::Value out = json::Value::object();
    out["key"] = key_.serverValue();
    out["from"] = from_;
    out["to"] = to_;
    return out;
}

std::string TavrinRoomConfigChangedExtra::encodeValue(double value) {
    // NaN and infinities are handled first; to_chars would write them without a point or an
    // exponent, and the suffix step below would then spoil them.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // Writes the shortest text that reads back as the same double, which fits well within 64
    // characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Keeps a whole number recognisable as a floating-point one: 3.0 is written as "3" and becomes
    // "3.0", while 0.5 and 1e+30 stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

json::Value extraToJson(const TavrinRoomEventExtra& extra) {
    return std::visit([](const auto& e) { return e.toJson(); }, extra);
}

std::optional<TavrinRoomEventExtra> readRoomEventExtra(TavrinRoomEventType type, const json::Value& raw) {
    // An empty object is how toJson writes "no extra", so it is read back as none and not as a
    // form with missing keys.
    if (!raw.is_object() || raw.empty()) return std::nullopt;
    // Keys are read one statement each, in the order of the form, so that the
    // first bad key is the one reported.
    switch (type) {
        case TavrinRoomEventType::networkDisconnected:
        case TavrinRoomEventType::networkRecovered:
        case TavrinRoomEventType::networkQualityDegraded:
        case TavrinRoomEventType::networkQualityImproved: {
            // An absent key arrives as the empty text, which no table row matches, so both
            // qualities are in effect required.
            const auto from = TavrinRoomNetworkQuality::fromServerValue(optionalText(raw, "from"));
            const auto to = TavrinRoomNetworkQuality::fromServerValue(optionalText(raw, "to"));
            return TavrinRoomNetworkQualityExtra(from, to, readStatistics(raw));
        }
        case TavrinRoomEventType::networkDegradedTillEnd: {
            const auto quality = TavrinRoomNetworkQuality::fromServerValue(optionalText(raw, "quality"));
            return TavrinRoomNetworkDegradedTillEndExtra(quality, readStatistics(raw));
        }
        case TavrinRoomEventType::configChanged: {
            const auto key = TavrinRoomEventConfigKey::fromServerValue(optionalText(raw, "key"));
            // Absent values read as empty texts here, so a form lacking both is rejected by the
            // constructor as unchanged.
            std::string from = optionalText(raw, "from");
            std::string to = optionalText(raw, "to");
            return TavrinRoomConfigChangedExtra(key, std::move(from), std::move(to));
        }
        case TavrinRoomEventType::appBackgrounded:
        case TavrinRoomEventType::appResumed:
            return std::nullopt;
    }
    // Each enumerator has returned above; this covers a value outside them.
    return std::nullopt;
}

// ---- Report item ------------------------------------------------------------------

TavrinApiPostEventInfo::TavrinApiPostEventInfo(std::string eventId, TavrinRoomEventType type, EventTime occurrenceTime)
    : eventId(std::move(eventId)), type(type), occurrenceTime(occurrenceTime) {}

TavrinApiPostEventInfo TavrinApiPostEventInfo::withExtra(std::string eventId, TavrinRoomEventExtra extra,
                                                         EventTime occurrenceTime) {
    // The type must be worked out before the extra is moved into the item below.
    const TavrinRoomEventType type = std::visit(
        [](const auto& e) -> TavrinRoomEventType {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, TavrinRoomNetworkDegradedTillEndExtra>) {
                return TavrinRoomEventType::networkDegradedTillEnd;
            } else if constexpr (std::is_same_v<E, TavrinRoomNetworkQualityExtra>) {
                // Moves to or from down are tested before the ranks, because down has a rank too:
                // good (2) to down (6) would otherwise count as degraded, and down to good as
                // improved.
                if (e.to() == TavrinRoomNetworkQuality::down) return TavrinRoomEventType::networkDisconnected;
                if (e.from() == TavrinRoomNetworkQuality::down) return TavrinRoomEventType::networkRecovered;
                if (e.from().rank() < e.to().rank()) return TavrinRoomEventType::networkQualityDegraded;
                // Only a falling rank is left here, as the extra's constructor refuses equal
                // qualities.
                return TavrinRoomEventType::networkQualityImproved;
            } else {
                return TavrinRoomEventType::configChanged;
            }
        },
        extra);
    TavrinApiPostEventInfo info(std::move(eventId), type, occurrenceTime);
    info.extra = std::move(extra);
    return info;
}

json::Value TavrinApiPostEventInfo::toJson() const {
    json::Value out = json::Value::object();
    out["eventId"] = eventId;
    out["type"] = type.serverValue();
    out["occurrenceTime"] = epochMillis(occurrenceTime);
    // The key is written even without an extra, as an empty object.
    out["extra"] = extra ? extraToJson(*extra) : json::Value::object();
    return out;
}

// ---- Read item ---------------------------------------------------------------------

TavrinApiRoomEventData TavrinApiRoomEventData::fromJson(const json::Value& object, const ReadWarning& warn,
                                                        std::string_view path) {
    if (!object.is_object()) throw json::ReadError("event: expected object, got " + json::kindName(object));
    TavrinApiRoomEventData event;
    event.type = TavrinRoomEventType::fromServerValue(optionalText(object, "type"));
    event.id = safeParseStringOrNullId(findKey(object, "id")).value_or("");

    const json::Value* time = findKey(object, "occurrenceTime");
    // A missing time is treated as null, so it falls through the number checks to the error below,
    // which still tells missing from wrongly typed.
    const json::Value& timeValue = time ? *time : nullValue();
    std::int64_t millis = 0;
    if (timeValue.is_number_integer()) {
        // Must come before the signed read: a huge unsigned value would wrap, 2^64-1 to -1 for
        // instance, and then pass the range check further down.
        if (timeValue.is_number_unsigned() &&
            timeValue.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000)) {
            throw json::ReadError("occurrenceTime: out of range");
        }
        millis = timeValue.get<std::int64_t>();
    } else if (timeValue.is_number_float()) {
        // The fraction is dropped towards zero, unlike the rounding of samples: 1700.9 becomes
        // 1700.
        const double whole = std::trunc(timeValue.get<double>());
        // Written as a negated less-than so that NaN, for which each comparison is false, is
        // rejected as well.
        if (!(std::abs(whole) < 9.2e15)) throw json::ReadError("occurrenceTime: out of range");
        millis = static_cast<std::int64_t>(whole);
    } else {
        throw json::ReadError("occurrenceTime: expected number, got " + (time ? json::kindName(*time) : "missing"));
    }
    // EventTime counts microseconds, so the milliseconds are multiplied by 1000 on conversion; the
    // limit of 9223372036854775 keeps that product from overflowing.
    if (millis > std::numeric_limits<std::int64_t>::max() / 1000 ||
        millis < std::numeric_limits<std::int64_t>::min() / 1000) {
        throw json::ReadError("occurrenceTime: out of range");
    }
    event.occurrenceTime = EventTime(std::chrono::milliseconds(millis));

    event.userId = safeParseStringOrNullId(findKey(object, "userId")).value_or("");

    const json::Value* extra = findKey(object, "extra");
    if (extra) {
        try {
            // If this throws, the assignment never happens and the event goes on without an extra.
            // A null or empty extra gives none without a warning.
            event.extra = readRoomEventExtra(event.type, *extra);
        } catch (const std::exception&) {
            // The sink may be empty; the extra is then dropped silently.
            if (warn) {
                // A path of "events[2]" is reported as "events[2].extra".
                const std::string at = path.empty() ? "extra" : std::string(path) + ".extra";
                warn("_parseRoomEventExtra failed: ignoring extra of " + event.type.toString() + ": " +
                         describeElement(at, *extra),
                     std::current_exception());
            }
        }
    }
    // This stands outside the try block, so a wrongly typed text here fails the whole event,
    // unlike a bad extra.
    optionalText(object, "msg");  // checked, not kept
    return event;
}

}  // namespace app
