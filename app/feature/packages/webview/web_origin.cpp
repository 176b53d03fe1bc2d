/*
 * Reduces URLs to origin strings that can be compared as text: parseWebOrigin refuses text holding
 * more than an origin, then leaves the serialising to webOrigin.
 */
#include "feature/packages/webview/web_origin.h"

#include <QString>
#include <QUrl>

namespace app {

namespace {

// The scheme's default port; -1 for a scheme that is not http(s).
int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("http")) return 80;
    if (scheme == QLatin1String("https")) return 443;
    return -1;
}

}  // namespace

std::string webOrigin(const QUrl& url) {
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    const int standardPort = defaultPort(scheme);
    if (standardPort < 0) return {};
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return {};
    QString origin = scheme + QStringLiteral("://");
    // QUrl::host gives an IPv6 address without brackets; a colon reveals one, and the brackets
    // keep it apart from a port.
    origin += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // An absent port reads as the default, so https with 443 or none gives the same text, while
    // 8443 is appended.
    const int port = url.port(standardPort);
    if (port != standardPort) origin += QLatin1Char(':') + QString::number(port);
    return origin.toStdString();
}

std::optional<std::string> parseWebOrigin(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    // webOrigin would silently drop these parts, so they must be refused before it runs.
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
    std::string origin = webOrigin(url);
    // Catches another scheme or an empty host.
    if (origin.empty()) return std::nullopt;
    return origin;
}

}  // namespace app
