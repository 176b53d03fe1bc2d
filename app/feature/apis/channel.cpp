/*
 * Maps a distribution channel to its name, code and key through one table, and finds the channel
 * that a configuration text means. The enum value doubles as the row index, so lookups by value
 * need no search, while fromConfig walks the table by key and then by code.
 */
#include "feature/apis/channel.h"

#include <QString>

#include <optional>

namespace app {

namespace {

struct Row {
    std::string_view name;
    int code;
    std::string_view key;
};

// Row i must describe enumerator i, so this order, the enum and kCount have to change together.
// Fewer rows than kCount would still compile and leave empty ones at the end.
constexpr std::array<Row, Channel::kCount> kRows = {{
    {"unknown", 0, "UNKNOWN"},
    {"official", 1, "OFFICIAL"},
    {"googlePlay", 10, "GOOGLE_PLAY"},
    {"appStore", 11, "APP_STORE"},
    {"huawei", 20, "HUAWEI"},
    {"xiaomi", 21, "XIAOMI"},
    {"oppo", 22, "OPPO"},
    {"vivo", 23, "VIVO"},
    {"honor", 24, "HONOR"},
    {"samsung", 25, "SAMSUNG"},
    {"meizu", 26, "MEIZU"},
    {"zte", 27, "ZTE"},
    {"lenovo", 28, "LENOVO"},
    {"tencentMyapp", 40, "TENCENT_MYAPP"},
    {"baidu", 41, "BAIDU"},
    {"app360", 42, "APP360"},
    {"ppAssistant", 43, "PP_ASSISTANT"},
    {"wandoujia", 44, "WANDOUJIA"},
    {"anzhi", 45, "ANZHI"},
    {"kuan", 46, "KUAN"},
    {"appHui", 47, "APP_HUI"},
    {"chinaMobile", 60, "CHINA_MOBILE"},
    {"chinaTelecom", 61, "CHINA_TELECOM"},
    {"chinaUnicom", 62, "CHINA_UNICOM"},
    {"iflytek", 80, "IFLYTEK"},
    {"bbk", 81, "BBK"},
    {"readboy", 82, "READBOY"},
    {"youschool", 83, "YOUSCHOOL"},
    {"sewo", 84, "SEWO"},
    {"neteaseYoudao", 85, "NETEASE_YOUDAO"},
    {"xueersi", 86, "XUEERSI"},
    {"xiaoyuan", 87, "XIAOYUAN"},
    {"zuoyebang", 88, "ZUOYEBANG"},
    {"otherEducationDevice", 89, "OTHER_EDUCATION_DEVICE"},
}};

// A decimal integer with an optional sign, or a hexadecimal one after 0x.
std::optional<long long> parseInteger(const QString& text) {
    bool ok = false;
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    // A second sign is refused, so "+-5" is no number.
    if (digits.isEmpty() || digits.startsWith(u'+') || digits.startsWith(u'-')) return std::nullopt;
    long long value = 0;
    // Capital X is enough because fromConfig has upper-cased the text: "0x14" arrives as "0X14"
    // and gives 20.
    if (digits.startsWith(QStringLiteral("0X"))) {
        value = digits.mid(2).toLongLong(&ok, 16);
    } else {
        // toLongLong would also accept blanks around the digits, so "+ 5" is turned away here.
        for (QChar c : digits) {
            if (c < u'0' || c > u'9') return std::nullopt;
        }
        value = digits.toLongLong(&ok, 10);
    }
    // Also the way out for a value too large for long long.
    if (!ok) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

const std::array<Channel::Value, Channel::kCount>& Channel::values() {
    static const auto all = [] {
        std::array<Value, kCount> out{};
        // Works because the enumerators count up from 0 without gaps.
        for (std::size_t i = 0; i < kCount; ++i) out[i] = static_cast<Value>(i);
        return out;
    }();
    return all;
}

Channel Channel::fromConfig(std::string_view text) {
    const QString normalized = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toUpper();
    const std::string key = normalized.toStdString();
    // Keys win over codes: " app_store " matches the key APP_STORE, "11" matches no key and is
    // found by its code, and "12" ends as unknown.
    for (Value v : values()) {
        if (kRows[v].key == key) return v;
    }
    const auto number = parseInteger(normalized);
    if (!number) return unknown;
    for (Value v : values()) {
        if (kRows[v].code == *number) return v;
    }
    return unknown;
}

int Channel::code() const { return kRows[value_].code; }
std::string_view Channel::key() const { return kRows[value_].key; }
std::string_view Channel::name() const { return kRows[value_].name; }
std::string Channel::toString() const { return "Channel." + std::string(name()); }

}  // namespace app
