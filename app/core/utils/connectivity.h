#pragma once
// One window's view of the device's network links: the kinds of connection
// it has now and a feed of changes. An empty list, or a list of only `none`,
// means no connection; every other kind counts as online.
//
// SystemConnectivity reads the platform's network information (reachability
// and transport medium) when a backend for it loads; without one it reports
// ["other"] (online) and never changes. A test injects reports per window.
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"

class QNetworkInformation;

namespace app {

enum class ConnectionKind { none, wifi, ethernet, mobile, bluetooth, vpn, other };
using ConnectionKinds = std::vector<ConnectionKind>;

std::string_view connectionKindName(ConnectionKind kind);
// Whether a report names a connection (a kind other than `none`).
bool isOnline(const ConnectionKinds& kinds);

class Connectivity {
public:
    using Listener = std::function<void(const ConnectionKinds&)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;

    virtual ~Connectivity() = default;

    // The current list of connection kinds.
    virtual QCoro::Task<ConnectionKinds> current() = 0;
    // Each later report that differs from the one before it; errors of the
    // feed go to onError (dropped when none is given).
    virtual async::Subscription changes(Listener onReport, ErrorListener onError = nullptr) = 0;
};

class SystemConnectivity final : public QObject, public Connectivity {
    Q_OBJECT
public:
    SystemConnectivity();
    ~SystemConnectivity() override;

    QCoro::Task<ConnectionKinds> current() override;
    async::Subscription changes(Listener onReport, ErrorListener onError = nullptr) override;

    // Test control: from now on this window's service reports `kinds`
    // instead of what the platform says (published when it differs).
    void inject(ConnectionKinds kinds);
    // Ends injection: the service reports what the platform says again
    // (published when it differs from the last report).
    void clearInjection();

private:
    void report(ConnectionKinds kinds);
    ConnectionKinds fromPlatform() const;

    QPointer<QNetworkInformation> platform_;
    bool injected_ = false;
    ConnectionKinds last_;
    async::Broadcast<ConnectionKinds> reports_;
};

}  // namespace app
