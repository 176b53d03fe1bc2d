/*
 * Turns loosely typed JSON flag values into typed settings. Readers fetch a value through
 * lookupGrowthbookFlag and narrow it by type, mostly with the shared helpers for whole numbers,
 * seconds, booleans and objects; an empty optional from a helper leads to the reader's default or
 * to none. A null client becomes a JSON null at the lookup, so a missing client, a missing value
 * and a wrongly typed one mostly share one path. Nothing is cached between calls.
 */
#include "core/growthbook/growthbook_flags.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/growthbook/value_text.h"
#include "core/logger/logger.h"

namespace app {

std::optional<std::int64_t> flagWholeNumber(const nlohmann::ordered_json& v) {
    // Unsigned values are tested first because is_number_integer() is true for them as well, and
    // get<std::int64_t>() would turn 9223372036854775808 into a negative number instead of none.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (!v.is_number_float()) return std::nullopt;
    // The fraction goes before the range check: 15.9 gives 15 and -0.5 gives 0. The upper bound is
    // exclusive because 2^63 does not fit, and casting a double outside the range is undefined
    // behaviour.
    const double d = std::trunc(v.get<double>());
    // Both bounds are exact doubles; NaN fails them.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}


namespace {

using Json = nlohmann::ordered_json;

std::optional<bool> booleanValue(const Json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

// Seconds rounded half away from zero; zero for zero or less (also when the
// rounding gives zero); none for anything that is not a number.
std::optional<std::chrono::seconds> roundedSeconds(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // NaN needs its own test: it compares false with 0 and would otherwise reach the integer cast
    // below, which is undefined for it.
    if (std::isnan(d) || d <= 0) return std::chrono::seconds(0);
    // The cap is applied while the value is still a double, so 1e300 or infinity becomes 31536000
    // before the cast. 2.5 rounds to 3, and 0.4 to 0.
    const double rounded = std::min(std::round(d), static_cast<double>(kMaximumFlagInterval.count()));
    return std::chrono::seconds(static_cast<std::int64_t>(rounded));
}

bool enabledFlag(flags::Client* client, const char* key) {
    // Only the JSON boolean false switches such a flag off; null, 0 and the text "false" leave it
    // on.
    return booleanValue(lookupGrowthbookFlag(client, key)).value_or(true);
}

std::optional<Json> objectFlag(flags::Client* client, const char* key) {
    Json v = lookupGrowthbookFlag(client, key);
    if (!v.is_object()) return std::nullopt;
    return v;
}

}  // namespace

Json lookupGrowthbookFlag(flags::Client* client, std::string_view key) {
    if (!client) return nullptr;
    return client->feature(key).value;
}

bool readSlsEnabledFlag(flags::Client* client) { return enabledFlag(client, kGrowthbookFlagSls); }

std::optional<Json> readSettingsDefaultFlag(flags::Client* client) {
    return objectFlag(client, kGrowthbookFlagSettingsDefault);
}

std::optional<Json> readSettingsForceFlag(flags::Client* client) { return objectFlag(client, kGrowthbookFlagSettingsForce); }

GrowthbookStreamResolution readMainStreamResolutionFlag(flags::Client* client, Logger& logger) {
    // Leaves before the lookup, since the null value of a missing client would otherwise be logged
    // as a parse error.
    if (!client) return kDefaultMainStreamResolution;
    const Json v = lookupGrowthbookFlag(client, kGrowthbookFlagMainStreamResolution);
    if (!v.is_object()) {
        logger.error(std::string("Failed to parse GrowthBook feature ") + kGrowthbookFlagMainStreamResolution +
                         " value: " + jsonValueText(v),
                     std::make_exception_ptr(std::invalid_argument("the value is not a JSON object")));
        return kDefaultMainStreamResolution;
    }
    // The pair is taken whole or not at all, and without a log line: {"width": 640} gives 480 x
    // 300, not 640 x 300.
    auto width = v.find("width");
    auto height = v.find("height");
    if (width == v.end() || height == v.end() || !width->is_number() || !height->is_number())
        return kDefaultMainStreamResolution;
    return {width->get<double>(), height->get<double>()};
}

std::int64_t readSubStreamMaximumPixelsFlag(flags::Client* client) {
    return flagWholeNumber(lookupGrowthbookFlag(client, kGrowthbookFlagSubStreamMaximumPixels))
        .value_or(kDefaultSubStreamMaximumPixels);
}

std::int64_t readMainStreamFpsFlag(flags::Client* client) {
    return flagWholeNumber(lookupGrowthbookFlag(client, kGrowthbookFlagMainStreamFps)).value_or(kDefaultMainStreamFps);
}

std::int64_t readSubStreamFpsFlag(flags::Client* client) {
    return flagWholeNumber(lookupGrowthbookFlag(client, kGrowthbookFlagSubStreamFps)).value_or(kDefaultSubStreamFps);
}

std::optional<GrowthbookNetworkQos> readNetworkQosFlag(flags::Client* client) {
    const Json v = lookupGrowthbookFlag(client, kGrowthbookFlagNetworkQos);
    // Comparing the JSON value itself needs no type check, as a number or null is simply unequal.
    // Case counts: "Clear" gives none.
    if (v == "clear") return GrowthbookNetworkQos::clear;
    if (v == "smooth") return GrowthbookNetworkQos::smooth;
    return std::nullopt;
}

std::chrono::seconds readPresenceSyncIntervalFlag(flags::Client* client) {
    const auto seconds = roundedSeconds(lookupGrowthbookFlag(client, kGrowthbookFlagPresenceSyncInterval));
    if (!seconds) return kDefaultPresenceSyncInterval;
    // Zero must leave before the clamp, which would raise it to 2 s and turn the interval back on.
    // So 0.4 gives 0, 1 gives 2 and 45 gives 30.
    if (seconds->count() == 0) return *seconds;
    return std::clamp(*seconds, kMinimumPresenceSyncInterval, kMaximumPresenceSyncInterval);
}

bool readPresenceNoticeEnabledFlag(flags::Client* client) {
    return enabledFlag(client, kGrowthbookFlagPresenceNoticeEnabled);
}

bool readRoomEventEnabledFlag(flags::Client* client) { return enabledFlag(client, kGrowthbookFlagRoomEventEnabled); }

bool readFinishConfirmDialogEnabledFlag(flags::Client* client) {
    return enabledFlag(client, kGrowthbookFlagFinishConfirmDialogEnabled);
}

bool readTrtcNativeAudioFlag(flags::Client* client) {
    const Json v = lookupGrowthbookFlag(client, kGrowthbookFlagTrtcNativeAudio);
    if (!v.is_object()) return false;
    auto macos = v.find("macos");
    // The end test comes first because the iterator of a missing entry must not be dereferenced.
    return macos != v.end() && macos->is_boolean() && macos->get<bool>();
}

}  // namespace app
