#pragma once
// Compact JSON Web Tokens built by the tests, with Qt's own base64url
// encoder (not the client's decoder) and a real HMAC where one is wanted;
// the records of a captured log as lines to compare.
#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger/log_line.h"
#include "json/strict.h"
#include "testsupport/captured_log.h"

namespace linktest {

inline std::string base64Url(std::string_view bytes, bool padded = false) {
    const auto options = QByteArray::Base64UrlEncoding |
                         (padded ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64(options).toStdString();
}

inline const std::string kHs256Header = R"({"alg":"HS256","typ":"JWT"})";
inline const std::string kNoneHeader = R"({"alg":"none"})";

// header.payload.signature from the raw texts (the signature already encoded).
inline std::string tokenOf(std::string_view headerText, std::string_view payloadText, std::string_view signature) {
    return base64Url(headerText) + "." + base64Url(payloadText) + "." + std::string(signature);
}

// Signed with HS256 under key: the server would refuse any key but its own;
// the client reads the claims whatever the key.
inline std::string signedToken(const json::Value& payload, std::string_view key = "not-the-server-key") {
    const std::string signingInput = base64Url(kHs256Header) + "." + base64Url(payload.dump());
    const QByteArray mac = QMessageAuthenticationCode::hash(QByteArray::fromStdString(signingInput),
                                                            QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                                            QCryptographicHash::Sha256);
    return signingInput + "." + base64Url(mac.toStdString());
}

// An unsecured token: "none" algorithm, empty signature.
inline std::string unsignedToken(const json::Value& payload) { return tokenOf(kNoneHeader, payload.dump(), ""); }

// A token whose payload part needs one "=" of padding, written as `padding`
// ("=", its URL escape "%3D", or a wrong amount such as "==").
inline std::string paddedToken(const json::Value& payload, std::string_view padding) {
    std::string text = payload.dump();
    while (text.size() % 3 != 2) text += ' ';  // two bytes left over: one "="
    std::string part = base64Url(text);
    return base64Url(kHs256Header) + "." + part + std::string(padding) + ".";
}

// Each record as "level: message", with its attached error after " | ".
inline std::vector<std::string> logLines(const testsupport::CapturedLog& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records) {
        std::string line = std::string(app::Logger::levelTitle(record.level)) + ": " + record.message;
        if (!record.error.empty()) line += " | " + record.error;
        lines.push_back(std::move(line));
    }
    return lines;
}

inline std::string lastLogLine(const testsupport::CapturedLog& log) {
    const auto lines = logLines(log);
    return lines.empty() ? "(no line)" : lines.back();
}

// Every text of every record, for searching.
inline std::string allLogText(const testsupport::CapturedLog& log) {
    std::string text;
    for (const auto& record : log.records) text += record.message + "\n" + record.error + "\n" + record.stack + "\n";
    return text;
}

// Parses each location built from path and each token and checks that no
// log line holds the token or its payload, and that the parser left nothing
// for the logger to mask (the tokens are built so that the logger's own
// masking of token-shaped text would not hide a leak).
template <typename Parse>
void expectTokensStayOutOfTheLog(const std::string& path, const std::vector<std::string>& tokens, Parse parse,
                                 const testsupport::CapturedLog& log) {
    for (const auto& token : tokens) {
        ASSERT_FALSE(token.starts_with("eyJ"));
        const std::string payloadPart = token.substr(0, token.rfind('.'));
        for (const std::string& location :
             {path + "?token=" + token, path + "?a=1&token=" + token + "&token=" + token + "#top"}) {
            (void)parse(location);
            const std::string text = allLogText(log);
            EXPECT_EQ(text.find(token), std::string::npos) << location;
            EXPECT_EQ(text.find(payloadPart), std::string::npos) << location;
            EXPECT_EQ(text.find(app::kLogSecretMask), std::string::npos) << location;
        }
    }
}

}  // namespace linktest
