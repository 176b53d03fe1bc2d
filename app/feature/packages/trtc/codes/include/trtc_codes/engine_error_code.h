#pragma once
// TrtcEngineErrorCode: what the three engine code enumerations have in common.
// A value of any of them converts to it implicitly; it answers the SDK
// integer, the name and the message in the language of the text tree it is
// given, and it compares by identity: equal only to the same value of the same
// enumeration, never to a value of another enumeration or to another value
// that shares its integer or its message.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "trtc_codes/engine_code_table.h"
#include "trtc_codes/native_error_code.h"
#include "trtc_codes/native_warning_code.h"
#include "trtc_codes/text_lookup.h"
#include "trtc_codes/web_error_code.h"

namespace app {

class TrtcEngineErrorCode {
public:
    // Throws std::invalid_argument for an integer cast to the enumeration that
    // names none of its values.
    constexpr TrtcEngineErrorCode(TrtcEngineNativeErrorCode value)  // NOLINT(google-explicit-constructor)
        : TrtcEngineErrorCode(Family::nativeError, value) {}
    constexpr TrtcEngineErrorCode(TrtcEngineNativeWarningCode value)  // NOLINT(google-explicit-constructor)
        : TrtcEngineErrorCode(Family::nativeWarning, value) {}
    constexpr TrtcEngineErrorCode(TrtcEngineWebErrorCode value)  // NOLINT(google-explicit-constructor)
        : TrtcEngineErrorCode(Family::webError, value) {}

    // The SDK's integer for this error or warning.
    constexpr std::int64_t code() const noexcept;
    // The value's name, e.g. "screenCaptureStopped".
    constexpr std::string_view name() const noexcept;
    // The enumeration's name, e.g. "TrtcEngineNativeErrorCode".
    constexpr std::string_view typeName() const noexcept;
    // The text form: "TrtcEngineNativeErrorCode.screenCaptureStopped".
    std::string toString() const;
    // The dotted path of the value's message: "trtc_native_error.screenCaptureStopped".
    std::string textKey() const;
    // The value's message, read from `texts` at this call (nothing is cached):
    // pass the window's current tree. Throws std::out_of_range when the tree
    // has no text for the value's key.
    std::string displayMessage(const TextLookup& texts) const;

    friend constexpr bool operator==(const TrtcEngineErrorCode&, const TrtcEngineErrorCode&) = default;

private:
    enum class Family : std::uint8_t { nativeError, nativeWarning, webError };

    template <TrtcEngineCodeEnum E>
    constexpr TrtcEngineErrorCode(Family family, E value)
        : family_(family), ordinal_(static_cast<std::uint8_t>(value)) {
        if (static_cast<std::size_t>(value) >= TrtcEngineCodeTraits<E>::table.size()) {
            throw std::invalid_argument("TrtcEngineErrorCode: not a value of " +
                                        std::string(TrtcEngineCodeTraits<E>::typeName));
        }
    }

    // Calls `f` with this value's table row.
    template <typename F>
    constexpr decltype(auto) visit(F&& f) const {
        switch (family_) {
            case Family::nativeError: return f(kTrtcEngineNativeErrorCodes[ordinal_]);
            case Family::nativeWarning: return f(kTrtcEngineNativeWarningCodes[ordinal_]);
            case Family::webError: break;
        }
        return f(kTrtcEngineWebErrorCodes[ordinal_]);
    }

    Family family_;
    std::uint8_t ordinal_;
};

constexpr std::int64_t TrtcEngineErrorCode::code() const noexcept {
    return visit([](const auto& entry) { return entry.code; });
}

constexpr std::string_view TrtcEngineErrorCode::name() const noexcept {
    return visit([](const auto& entry) { return entry.name; });
}

constexpr std::string_view TrtcEngineErrorCode::typeName() const noexcept {
    return visit([](const auto& entry) {
        return TrtcEngineCodeTraits<std::remove_cvref_t<decltype(entry.value)>>::typeName;
    });
}

}  // namespace app
