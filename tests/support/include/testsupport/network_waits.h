#pragma once
// Waits on a network manager's one call in flight, for tests that move
// virtual time against a real loopback connection.
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "testsupport/test_main.h"

namespace testsupport {

// The one reply in flight on network, once the client has sent it out
// (null when none comes within the bound).
inline QNetworkReply* replyInFlight(QNetworkAccessManager& network) {
    QNetworkReply* found = nullptr;
    waitUntil([&] {
        const auto replies = network.findChildren<QNetworkReply*>();
        found = replies.size() == 1 ? replies.front() : nullptr;
        return found != nullptr;
    });
    return found;
}

// Call right after a fetch started, before any event is processed: waits
// until the network layer reports its one request as sent, so that the
// call's limits run from the virtual time of now on, whatever the order in
// which the loop delivers events.
inline bool waitUntilSent(QNetworkAccessManager& network) {
    const auto replies = network.findChildren<QNetworkReply*>();
    if (replies.size() != 1) return false;
    QObject scope;
    bool sent = false;
    QObject::connect(replies.front(), &QNetworkReply::requestSent, &scope, [&sent] { sent = true; });
    return waitUntil([&sent] { return sent; });
}

}  // namespace testsupport
