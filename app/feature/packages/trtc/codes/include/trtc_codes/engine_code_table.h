#pragma once
// Building blocks shared by the engine code enumerations: one table row per
// value ({value, SDK integer, name}, in declaration order) and the linear
// search by integer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace app {

template <typename E>
struct TrtcEngineCodeEntry {
    E value;
    std::int64_t code;      // the SDK's integer
    std::string_view name;  // the value's name, also its key in the text section
};

// Specialised beside each enumeration with:
//   typeName          the text form's prefix ("TrtcEngineNativeErrorCode")
//   section           the section of the text tree that holds its messages
//   searchableByCode  whether fromCode is offered
//   table             its rows in declaration order
template <typename E>
struct TrtcEngineCodeTraits;

template <typename E>
concept TrtcEngineCodeEnum = requires {
    TrtcEngineCodeTraits<E>::typeName;
    TrtcEngineCodeTraits<E>::section;
    TrtcEngineCodeTraits<E>::table;
};

// Every value in declaration order.
template <TrtcEngineCodeEnum E>
constexpr std::span<const TrtcEngineCodeEntry<E>> trtcEngineCodes() noexcept {
    return TrtcEngineCodeTraits<E>::table;
}

// The first value, in declaration order, whose SDK integer equals `code`;
// nothing when no value carries it (the caller keeps the raw integer).
template <TrtcEngineCodeEnum E>
    requires(TrtcEngineCodeTraits<E>::searchableByCode)
constexpr std::optional<E> fromCode(std::int64_t code) noexcept {
    for (const auto& entry : TrtcEngineCodeTraits<E>::table) {
        if (entry.code == code) return entry.value;
    }
    return std::nullopt;
}

namespace detail {

// Row i holds the value with ordinal i; checked at compile time per table.
template <typename E, std::size_t N>
consteval bool rowsInDeclarationOrder(const std::array<TrtcEngineCodeEntry<E>, N>& rows) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].value) != i) return false;
    }
    return true;
}

}  // namespace detail

}  // namespace app
