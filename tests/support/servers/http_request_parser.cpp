/*
 * Turns a byte stream into requests with a state machine that can stop at any byte and go on when
 * more arrive. Bytes collect in buffer_, pos_ marks how far they are used, and stage_ says what is
 * expected next. The next method loops over the stages: parseHead reads the head and picks the
 * body stage, the body stages fill current_, and finish moves it out and returns to the head
 * stage. A failure is final, since the failed stage is never left.
 */
#include "http_request_parser.h"

#include <QUrl>

namespace testsupport::detail {

namespace {

// The head limit, used for trailers too, and the chunk line limit bound how much may pile up while
// the end of that part has not arrived.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxChunkLineBytes = 1024;
// Checked before body bytes are copied: against Content-Length as a whole, and for chunks against
// the body so far plus the size just announced.
constexpr qint64 kMaxBodyBytes = 512LL * 1024 * 1024;

// Plain ranges keep the answer independent of the locale; spaces, control characters and bytes
// above 0x7F are refused.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& s) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (!isTokenChar(c)) return false;
    return true;
}

// Looks through repeated headers and comma lists alike, and compares whole parts: "keep-alive,
// Upgrade" holds "upgrade", but "closed" does not hold "close".
bool hasToken(const QList<QByteArray>& values, QByteArrayView token) {
    for (const QByteArray& v : values)
        for (const QByteArray& part : v.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

RequestParser::Result RequestParser::fail(const QString& message) {
    stage_ = Stage::Failed;
    error_ = message;
    return Result::Error;
}

bool RequestParser::takeContinueRequest() {
    return std::exchange(continueRequested_, false);
}

// The loop runs on while a stage reports progress. Without progress the result stays NeedMore, and
// the partial request waits in current_ for the next call. The out parameter is written only on
// Complete.
RequestParser::Result RequestParser::next(Request& out) {
    Result result = Result::NeedMore;
    for (bool progress = true; progress && result == Result::NeedMore;) {
        progress = false;
        switch (stage_) {
        case Stage::Failed:
            return Result::Error;
        case Stage::Head: {
            // Empty lines before a request line are tolerated.
            while (pos_ < buffer_.size() && (buffer_[pos_] == '\r' || buffer_[pos_] == '\n')) ++pos_;
            const qsizetype end = buffer_.indexOf("\r\n\r\n", pos_);
            if (end < 0) {
                if (buffer_.size() - pos_ > kMaxHeadBytes) return fail(QStringLiteral("request head too large"));
                break;
            }
            // On success this returns NeedMore with a body stage set, so the next pass reads the
            // body. A request without one is completed there with zero bytes to take.
            result = parseHead(end);
            if (result == Result::Error) return result;
            progress = true;
            break;
        }
        case Stage::FixedBody:
        case Stage::ChunkData: {
            // With 10 bytes remaining and 4 buffered, 4 are taken, 6 remain and the loop ends; the
            // next call carries on from there.
            const qint64 take = std::min<qint64>(remaining_, buffer_.size() - pos_);
            current_.body.append(buffer_.constData() + pos_, take);
            pos_ += take;
            remaining_ -= take;
            if (remaining_ > 0) break;
            if (stage_ == Stage::FixedBody) {
                result = finish(out);
            } else {
                stage_ = Stage::ChunkEnd;
                progress = true;
            }
            break;
        }
        case Stage::ChunkEnd:
            // The CR may arrive without its LF, so both are awaited before they are compared.
            if (buffer_.size() - pos_ < 2) break;
            if (buffer_.mid(pos_, 2) != "\r\n") return fail(QStringLiteral("chunk data not followed by CRLF"));
            pos_ += 2;
            stage_ = Stage::ChunkSize;
            progress = true;
            break;
        case Stage::ChunkSize: {
            const qsizetype end = buffer_.indexOf("\r\n", pos_);
            if (end < 0) {
                if (buffer_.size() - pos_ > kMaxChunkLineBytes) return fail(QStringLiteral("chunk size line too long"));
                break;
            }
            QByteArray line = buffer_.mid(pos_, end - pos_);
            pos_ = end + 2;
            if (const qsizetype semi = line.indexOf(';'); semi >= 0) line.truncate(semi);  // chunk extension
            line = line.trimmed();
            // Fifteen hex digits are at most 60 bits, so neither the conversion nor the sum with
            // the body size below can overflow. "1A;x=y" loses its extension and gives 26.
            bool ok = !line.isEmpty() && line.size() <= 15;
            const qint64 size = ok ? line.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0) return fail(QStringLiteral("malformed chunk size"));
            if (current_.body.size() + size > kMaxBodyBytes) return fail(QStringLiteral("request body too large"));
            // A zero chunk does not end the request yet: the trailer stage still has to read the
            // closing empty line, even when no trailer fields come.
            if (size == 0) {
                stage_ = Stage::Trailer;
            } else {
                remaining_ = size;
                stage_ = Stage::ChunkData;
            }
            progress = true;
            break;
        }
        case Stage::Trailer: {
            const qsizetype end = buffer_.indexOf("\r\n", pos_);
            if (end < 0) {
                if (buffer_.size() - pos_ > kMaxHeadBytes) return fail(QStringLiteral("trailer too large"));
                break;
            }
            const QByteArray line = buffer_.mid(pos_, end - pos_);
            pos_ = end + 2;
            if (line.isEmpty()) {
                result = finish(out);
                break;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(line.left(colon))) return fail(QStringLiteral("malformed trailer field"));
            current_.headers.add(line.left(colon), line.mid(colon + 1).trimmed());
            progress = true;
            break;
        }
        }
    }
    // Used bytes are cut once per call, so positions stay valid during the loop. What is left may
    // be the start of the following request.
    buffer_.remove(0, pos_);
    pos_ = 0;
    return result;
}

RequestParser::Result RequestParser::parseHead(qsizetype end) {
    const QByteArray head = buffer_.mid(pos_, end - pos_);
    pos_ = end + 4;
    current_ = Request{};

    const QList<QByteArray> lines = head.split('\n');
    QList<QByteArray> parts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Splitting at '\n' leaves a '\r' on each line but the last, whose own belongs to the
        // terminator. A line before it without '\r' was ended by a bare LF.
        if (!line.endsWith('\r') && i + 1 < lines.size()) return fail(QStringLiteral("line not ended by CRLF"));
        if (line.endsWith('\r')) line.chop(1);
        if (i == 0) {
            parts = line.split(' ');
            continue;
        }
        if (line.startsWith(' ') || line.startsWith('\t')) return fail(QStringLiteral("folded header lines are not supported"));
        const qsizetype colon = line.indexOf(':');
        // This covers a missing colon (-1), an empty name (0) and a space before the colon, since
        // "Host " is not a token.
        if (colon <= 0 || !isToken(line.left(colon)))
            return fail(QStringLiteral("malformed header line: %1").arg(QString::fromLatin1(line.left(80))));
        current_.headers.add(line.left(colon), line.mid(colon + 1).trimmed());
    }

    // The split is at single spaces, so a doubled space gives a fourth, empty part and is refused
    // here.
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return fail(QStringLiteral("malformed request line"));
    const QByteArray& version = parts[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return fail(QStringLiteral("unsupported HTTP version: %1").arg(QString::fromLatin1(version.left(20))));
    current_.method = parts[0];
    current_.target = parts[1];

    // Target: origin form "/p?q", absolute form "http://h/p?q", or "*".
    QByteArray target = current_.target;
    if (const qsizetype hash = target.indexOf('#'); hash >= 0) target.truncate(hash);
    QByteArray pathPart;
    QByteArray queryPart;
    if (target.startsWith('/')) {
        const qsizetype q = target.indexOf('?');
        pathPart = q < 0 ? target : target.left(q);
        queryPart = q < 0 ? QByteArray() : target.mid(q + 1);
    } else if (target == "*") {
        pathPart = target;
    } else if (target.startsWith("http://") || target.startsWith("https://")) {
        const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
        if (!url.isValid()) return fail(QStringLiteral("malformed request target"));
        pathPart = url.path(QUrl::FullyEncoded).toLatin1();
        if (pathPart.isEmpty()) pathPart = "/";
        queryPart = url.query(QUrl::FullyEncoded).toLatin1();
    } else {
        return fail(QStringLiteral("malformed request target"));
    }
    // Decoding comes after the query is split off, so "/a%3Fb" gives the path "/a?b" and no query.
    current_.path = QUrl::fromPercentEncoding(pathPart);
    current_.query.setQuery(QString::fromUtf8(queryPart));

    const QList<QByteArray> connection = current_.headers.values("Connection");
    keepAlive_ = version == "HTTP/1.1" ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");

    // Body framing: chunked wins over Content-Length.
    const QList<QByteArray> codings = current_.headers.values("Transfer-Encoding");
    bool hasBody = false;
    if (!codings.isEmpty()) {
        const QList<QByteArray> all = codings.join(',').split(',');
        if (all.last().trimmed().compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("unsupported transfer coding"));
        stage_ = Stage::ChunkSize;
        hasBody = true;
    } else if (const QList<QByteArray> lengths = current_.headers.values("Content-Length"); !lengths.isEmpty()) {
        const QByteArray first = lengths.first().trimmed();
        // Twelve digits at most fit the 64-bit conversion. Repeated headers pass only when they
        // agree: "5" twice is 5, while "5" and "6" are refused.
        bool ok = !first.isEmpty() && first.size() <= 12;
        for (char c : first) ok = ok && c >= '0' && c <= '9';
        for (const QByteArray& other : lengths) ok = ok && other.trimmed() == first;
        if (!ok) return fail(QStringLiteral("malformed Content-Length"));
        remaining_ = first.toLongLong();
        if (remaining_ > kMaxBodyBytes) return fail(QStringLiteral("request body too large"));
        stage_ = Stage::FixedBody;
        hasBody = remaining_ > 0;
    } else {
        remaining_ = 0;
        stage_ = Stage::FixedBody;
    }
    continueRequested_ = hasBody && current_.headers.value("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    return Result::NeedMore;
}

// Clearing the continue flag here means a body that came together with its head brings no interim
// answer.
RequestParser::Result RequestParser::finish(Request& out) {
    out = std::move(current_);
    current_ = Request{};
    stage_ = Stage::Head;
    remaining_ = 0;
    continueRequested_ = false;
    return Result::Complete;
}

}  // namespace testsupport::detail
