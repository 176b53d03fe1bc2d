#pragma once
// Distribution channels: where an installed copy came from.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

class Channel {
public:
    enum Value : std::uint8_t {
        unknown,
        official,
        googlePlay,
        appStore,
        huawei,
        xiaomi,
        oppo,
        vivo,
        honor,
        samsung,
        meizu,
        zte,
        lenovo,
        tencentMyapp,
        baidu,
        app360,
        ppAssistant,
        wandoujia,
        anzhi,
        kuan,
        appHui,
        chinaMobile,
        chinaTelecom,
        chinaUnicom,
        iflytek,
        bbk,
        readboy,
        youschool,
        sewo,
        neteaseYoudao,
        xueersi,
        xiaoyuan,
        zuoyebang,
        otherEducationDevice,
    };
    static constexpr std::size_t kCount = 34;

    constexpr Channel(Value value) : value_(value) {}    // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }  // NOLINT(google-explicit-constructor)
    static const std::array<Value, kCount>& values();

    // The channel a configuration text names: its key (blanks trimmed, any
    // case), else its code as an integer; `unknown` for anything else.
    static Channel fromConfig(std::string_view text);

    int code() const;
    std::string_view key() const;   // "APP_STORE"
    std::string_view name() const;  // "appStore"
    std::string toString() const;   // "Channel.appStore"

private:
    Value value_;
};

}  // namespace app
