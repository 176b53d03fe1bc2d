#pragma once
// HTTP-only helpers of the HTTP client and API tests.
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <chrono>
#include <memory>

#include "testsupport/network_waits.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace httptest {

// For an answer that arrives a little at a time: moves virtual time one
// second for every step of it that reaches the client, until the call ends
// (or maxSeconds passed). Each step restarts the receive limit first, so only
// the overall limit can end the call, however slowly the steps come in real
// time. Returns the virtual seconds moved.
template <typename T>
int advancePerReceivedStep(testsupport::VirtualWindow& env, QNetworkAccessManager& network,
                           const std::shared_ptr<testsupport::Outcome<T>>& out, int maxSeconds = 100) {
    QNetworkReply* reply = testsupport::replyInFlight(network);
    if (!reply) return 0;
    QObject scope;
    qint64 received = 0;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &scope, [&received](qint64 r, qint64) { received = r; });
    qint64 seen = 0;
    int seconds = 0;
    while (!out->done && seconds < maxSeconds) {
        if (!testsupport::waitUntil([&] { return received > seen || out->done; }) || out->done) break;
        seen = received;
        env.scheduler.advance(std::chrono::seconds(1));
        ++seconds;
    }
    return seconds;
}

}  // namespace httptest
