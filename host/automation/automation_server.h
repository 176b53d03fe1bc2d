#pragma once
// The automation hook's socket: an owner-only Unix socket at a path the
// tester names (VELMORA_AUTOMATION), speaking JSON lines. Each line a client
// sends is one request; the server answers each with one line, in order.
//
// The path is taken only when nothing is there, or a socket nobody listens
// on any more (left by an earlier run; it is replaced). Anything else there
// (a file, a directory, a link, a socket in use) is left alone and the hook
// does not start. The socket is made owner-only (0600) before any
// connection is taken, and a connection from another user is dropped.
// A line longer than kMaxLine bytes gets an error reply and ends that
// connection; the hook goes on. The server removes its socket when it goes.
// Requests and replies are never logged (they may carry tokens).
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>

namespace host {

class AutomationServer : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;
    // A request line (without its line break) → the reply line.
    using Handler = std::function<std::string(const std::string& request)>;

    explicit AutomationServer(Handler handler, QObject* parent = nullptr);
    ~AutomationServer() override;

    // Listens at path; an empty text when it does, else why not.
    QString listen(const QString& path);

private:
    void accept();
    void serve(class QLocalSocket* socket);

    Handler handler_;
    QLocalServer server_;
    QString path_;
};

}  // namespace host
