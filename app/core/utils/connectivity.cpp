#include "core/utils/connectivity.h"

#include <QNetworkInformation>

#include <algorithm>
#include <utility>

namespace app {

namespace {

// The platform's network information, loaded once per process; null when no
// backend is available (no network manager on the bus, as on CI machines).
QNetworkInformation* platformInformation() {
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    return loaded ? QNetworkInformation::instance() : nullptr;
}

ConnectionKind kindOf(QNetworkInformation::TransportMedium medium) {
    using Medium = QNetworkInformation::TransportMedium;
    switch (medium) {
    case Medium::Ethernet: return ConnectionKind::ethernet;
    case Medium::Cellular: return ConnectionKind::mobile;
    case Medium::WiFi: return ConnectionKind::wifi;
    case Medium::Bluetooth: return ConnectionKind::bluetooth;
    case Medium::Unknown: break;
    }
    return ConnectionKind::other;
}

}  // namespace

std::string_view connectionKindName(ConnectionKind kind) {
    switch (kind) {
    case ConnectionKind::none: return "none";
    case ConnectionKind::wifi: return "wifi";
    case ConnectionKind::ethernet: return "ethernet";
    case ConnectionKind::mobile: return "mobile";
    case ConnectionKind::bluetooth: return "bluetooth";
    case ConnectionKind::vpn: return "vpn";
    case ConnectionKind::other: return "other";
    }
    return "other";
}

bool isOnline(const ConnectionKinds& kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [](ConnectionKind k) { return k != ConnectionKind::none; });
}

SystemConnectivity::SystemConnectivity() : platform_(platformInformation()) {
    last_ = fromPlatform();
    if (!platform_) return;
    const auto onPlatformChange = [this] {
        if (!injected_) report(fromPlatform());
    };
    connect(platform_, &QNetworkInformation::reachabilityChanged, this, onPlatformChange);
    connect(platform_, &QNetworkInformation::transportMediumChanged, this, onPlatformChange);
}

SystemConnectivity::~SystemConnectivity() { reports_.close(); }

ConnectionKinds SystemConnectivity::fromPlatform() const {
    if (!platform_) return {ConnectionKind::other};
    using Reach = QNetworkInformation::Reachability;
    switch (platform_->reachability()) {
    case Reach::Disconnected: return {ConnectionKind::none};
    case Reach::Unknown: return {ConnectionKind::other};
    case Reach::Local:
    case Reach::Site:
    case Reach::Online: break;
    }
    if (!platform_->supports(QNetworkInformation::Feature::TransportMedium)) return {ConnectionKind::other};
    return {kindOf(platform_->transportMedium())};
}

// QCoro's task moves from a named lvalue given to co_return, so a member is
// returned through a copy, never by name.
QCoro::Task<ConnectionKinds> SystemConnectivity::current() {
    ConnectionKinds now = last_;
    co_return now;
}

async::Subscription SystemConnectivity::changes(Listener onReport, ErrorListener) {
    // The feed has no error source of its own: the platform only reports values.
    return reports_.listen(std::move(onReport));
}

void SystemConnectivity::inject(ConnectionKinds kinds) {
    injected_ = true;
    report(std::move(kinds));
}

void SystemConnectivity::clearInjection() {
    injected_ = false;
    report(fromPlatform());
}

void SystemConnectivity::report(ConnectionKinds kinds) {
    if (kinds == last_) return;
    last_ = std::move(kinds);
    reports_.publish(last_);
}

}  // namespace app
