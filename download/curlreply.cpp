/*
 * Runs one HTTP transfer on a libcurl easy handle and presents it as a QNetworkReply. begin() sets
 * the handle up and gives it to the session; onHeader() and onBody() then run inside libcurl's
 * calls, where they fill buffers and raise flags but emit nothing. tell() later turns those flags
 * into signals, and done() takes the end code, which leads either to finish() or, for a redirect,
 * to another start of the same handle. m_running means the session has the handle, m_paused that
 * onBody() asked libcurl to wait, and m_done that finish() has run.
 */
#include "download/curlreply.h"

#include "download/curlsession.h"

#include <QPointer>

#include <curl/curl.h>

#include <cstring>
#include <limits>

namespace {

// Unread body past this much is moved to the front before more is added.
constexpr qint64 CompactAbove = 1048576;

// 300 and 304 are left out on purpose of the test: such an answer is published as the final one
// even when it carries a Location.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// done() asks this for a status of 400 or more. Listed codes win; the rest fall back by class, so
// 502 gives UnknownServerError and 429 gives UnknownContentError.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::UnknownContentError;
}

} // namespace

CurlReply::CurlReply(CurlSession *session, QNetworkAccessManager::Operation operation, const QNetworkRequest &request)
    : QNetworkReply(session)
    , m_session(session)
    , m_current(request.url())
{
    setRequest(request);
    setOperation(operation);
    setUrl(request.url());
    // Unbuffered, so QIODevice does not read ahead into a buffer of its own: m_body then holds the
    // unread bytes, and the limit on it means what it says.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The verdict may come from inside the redirected() handler or much later. The waiting flag
    // makes sure that a stray or repeated signal does not start the transfer twice.
    connect(this, &QNetworkReply::redirectAllowed, this, [this]() {
        m_redirectAllowed = true;
        if (m_waitingForVerdict) {
            m_waitingForVerdict = false;
            followRedirect();
        }
    });
}

CurlReply::~CurlReply()
{
    // The order matters: the session lets go of the handle before it is cleaned up, and the header
    // list goes last because libcurl keeps a pointer to it, not a copy.
    detach();
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
}

void CurlReply::begin()
{
    m_share = m_session->share();
    m_easy = curl_easy_init();
    configure();
    // Raised before the session gets the handle, since done() ignores a reply that is not running.
    m_running = true;
    m_session->start(this, m_easy);
}

// Runs once per reply. A redirect changes only the URL on the same handle, so the other options
// set here hold for each hop. libcurl copies string options, which is why temporaries will do for
// them; the header list and the error buffer are not copied and must be members.
void CurlReply::configure()
{
    const QNetworkRequest req = request();
    CURL *e = m_easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(e, CURLOPT_URL, m_current.toEncoded().constData());
    // Another scheme ends with CURLE_UNSUPPORTED_PROTOCOL, which done() reports as an unknown
    // protocol.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlReply::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlReply::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    // Remembered because heldLimit() uses the same size as the cap for a body nobody has taken
    // yet.
    m_receiveBuffer = m_session->receiveBufferSize();
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, long(m_receiveBuffer));
    // Nothing is ever uploaded: the smallest send buffer libcurl allows
    // instead of 64 KiB per request.
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
    if (operation() == QNetworkAccessManager::HeadOperation)
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);

    // Only what the request names is asked for: no Accept-Encoding of
    // libcurl's own, so nothing is ever inflated behind the offsets.
    for (const QByteArray &name : req.rawHeaderList())
        m_headerList = curl_slist_append(m_headerList, (name + ": " + req.rawHeader(name)).constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);

    // The system's bundle alone, without the folder of the same
    // certificates: libcurl then loads it once per session and keeps it,
    // instead of once per connection.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);

    // A request without the attribute counts as allowing HTTP/2. It is then negotiated over TLS;
    // plain http stays with HTTP/1.1.
    const bool http2 = req.attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool();
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));

    const QNetworkProxy proxy = m_session->proxy();
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy) {
        // socks5h: the proxy resolves the host name, as the request names it.
        const QByteArray scheme = proxy.type() == QNetworkProxy::HttpProxy ? "http" : "socks5h";
        curl_easy_setopt(e, CURLOPT_PROXY, (scheme + "://" + proxy.hostName().toUtf8()).constData());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, long(proxy.port()));
        if (!proxy.user().isEmpty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy.user().toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy.password().toUtf8().constData());
        }
        // The tunnel's own answer is not the server's.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    } else {
        // An empty proxy overrides http_proxy and friends in the environment.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }

    // A time-out bounds how long a request may connect, or stand still.
    const int timeoutMs = req.transferTimeout();
    if (timeoutMs > 0) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // libcurl counts this in whole seconds, so the time is rounded up: 1500 ms becomes 2 s and
        // 1 ms becomes 1 s. Less than one byte per second for that long ends the transfer as timed
        // out.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(qMax(1, (timeoutMs + 999) / 1000)));
    }
}

// Takes the reply out of the session. The handle itself survives, so followRedirect() can start it
// again after done() has detached it.
void CurlReply::detach()
{
    if (m_running && m_session && m_easy)
        m_session->stop(this, m_easy);
    m_running = false;
    if (m_session)
        m_session->m_replies.remove(this);
}

// Emits its signals before returning. It also works while a redirect waits for its verdict:
// nothing is running then, and finish() clears the waiting flag so that a late redirectAllowed()
// starts nothing.
void CurlReply::abort()
{
    if (m_done)
        return;
    detach();
    finish(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
}

void CurlReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    // A larger limit, or 0 for none, can make room for a transfer that is paused on the old one.
    resumeIfRoom();
}

qint64 CurlReply::bytesAvailable() const
{
    return m_body.size() - m_bodyRead + QNetworkReply::bytesAvailable();
}

qint64 CurlReply::readData(char *data, qint64 maxSize)
{
    const qint64 n = takeBody(data, maxSize);
    // 0 means nothing has arrived yet, -1 means the end. Bytes still buffered after finish() are
    // handed out first, and only then does -1 follow.
    return n == 0 && m_done ? -1 : n;
}

qint64 CurlReply::skipData(qint64 maxSize)
{
    return takeBody(nullptr, maxSize);
}

qint64 CurlReply::takeBody(char *to, qint64 maxSize)
{
    // Set even when there is nothing to take: an empty read already shows that the owner wants the
    // body, and heldLimit() rises to the full read buffer size.
    m_bodyClaimed = true;
    const qint64 n = qMin(maxSize, qint64(m_body.size()) - m_bodyRead);
    if (n <= 0)
        return 0;
    if (to)
        std::memcpy(to, m_body.constData() + m_bodyRead, size_t(n));
    m_bodyRead += n;
    if (m_bodyRead == m_body.size()) {
        m_body.resize(0);
        m_bodyRead = 0;
    }
    // Last, once the bytes are copied and the position is settled: unpausing can call onBody()
    // right here, which appends to m_body or compacts it.
    resumeIfRoom();
    return n;
}

void CurlReply::setSink(Sink sink)
{
    m_sink = std::move(sink);
    if (!m_sink)
        return;
    m_bodyClaimed = true;
    // A transfer held while nobody took the body goes on straight into the
    // sink.
    resume();
}

// Offers the whole unread rest in one piece: with 1000 bytes held and 400 read, the sink is asked
// to take 600. Any answer of 0 or more counts as the piece being dealt with, and the buffer goes.
// With nothing unread the sink is not called and the result is true.
bool CurlReply::handBodyToSink()
{
    if (qint64(m_body.size()) - m_bodyRead > 0
        && m_sink(m_body.constData() + m_bodyRead, qint64(m_body.size()) - m_bodyRead) < 0) {
        // Held back: kept here, and the sink is asked again on resume.
        return false;
    }
    // Freed, not just emptied: from now on the body never passes through
    // here, and a buffer sized for a whole read share per range would stay
    // for the reply's life.
    m_body = QByteArray();
    m_bodyRead = 0;
    return true;
}

void CurlReply::resume()
{
    // Buffered bytes go first. Unpausing before they are gone would bring newer bytes in behind a
    // sink that has not yet accepted the older ones.
    if (m_sink && !handBodyToSink())
        return;
    if (!m_paused || !m_running || !m_easy)
        return;
    // Cleared before the call, because onBody() may run inside it and pause again; clearing it
    // afterwards would lose that pause and the transfer would stay stuck.
    m_paused = false;
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
}

// For the buffered way of reading. A transfer with a sink is left alone here, since only the
// sink's owner knows when it can take more and says so through resume().
void CurlReply::resumeIfRoom()
{
    if (!m_paused || !m_running || !m_easy || m_sink)
        return;
    if (qint64(m_body.size()) - m_bodyRead >= heldLimit())
        return;
    m_paused = false;
    // May hand over the held data at once, through onBody.
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
}

// A read buffer size of 0 means no limit, even before the body is claimed. With 8 MiB set and a
// receive buffer of 256 KiB, the limit is 256 KiB until the first read, skip or sink, then 8 MiB.
qint64 CurlReply::heldLimit() const
{
    const qint64 limit = readBufferSize();
    if (limit <= 0)
        return std::numeric_limits<qint64>::max();
    // Before the body is first taken (read, skipped or handed to a sink),
    // one receive buffer: the ranges of a download start together and are
    // judged one poll later, and each filling its whole read share first
    // made that moment the download's peak of memory.
    return m_bodyClaimed ? limit : qMin(limit, m_receiveBuffer);
}

size_t CurlReply::onHeader(char *data, size_t size, size_t count, void *self)
{
    const size_t n = size * count;
    // The array points into libcurl's memory, which is valid during this call alone, so what is
    // kept has to be cut out as a copy. Returning anything but the full size would make libcurl
    // fail the transfer.
    static_cast<CurlReply *>(self)->takeHeaderLine(QByteArray::fromRawData(data, qsizetype(n)));
    return n;
}

// Takes one line at a time: a status line starts a new head, an empty line ends it, and anything
// else is a field. At the end of the head it is decided whether the answer is published or
// redirected.
void CurlReply::takeHeaderLine(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    if (raw.startsWith("HTTP/")) {
        // A new answer: an interim one or a redirect's head is forgotten.
        const QList<QByteArray> parts = line.split(' ');
        m_status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        // The reason follows the second space: "HTTP/1.1 404 Not Found" has it at 12, so the text
        // from 13 on is taken. "HTTP/2 200" has no second space and gives an empty reason.
        const int reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        m_reason = reasonAt > 0 ? line.mid(reasonAt + 1) : QByteArray();
        m_headers.clear();
        m_headComplete = false;
        m_redirectPending = false;
        return;
    }
    if (line.isEmpty()) {
        // The end of an interim head such as 103: nothing is published, and the next status line
        // starts over.
        if (m_status < 200)
            return;
        m_headComplete = true;
        QByteArray location;
        // There is no early exit, so the last of several Location fields counts.
        for (const auto &h : qAsConst(m_headers)) {
            if (h.first.compare("Location", Qt::CaseInsensitive) == 0)
                location = h.second;
        }
        const auto policy = request().attribute(QNetworkRequest::RedirectPolicyAttribute,
                                                int(QNetworkRequest::NoLessSafeRedirectPolicy)).toInt();
        // Under the manual policy, or without a Location, a 3xx is published like any other final
        // answer.
        if (isRedirect(m_status) && !location.isEmpty() && policy != QNetworkRequest::ManualRedirectPolicy) {
            m_redirectPending = true;
            // A relative target is resolved against the address of this hop, not the first one:
            // "/b" keeps the current scheme and host. The pending flag makes onBody() drop the
            // body and done() go on to followRedirect().
            m_redirectTarget = m_current.resolved(QUrl::fromEncoded(location));
            return;
        }
        publishHead();
        return;
    }
    // Split at the first colon, so values may contain more of them. A line with no colon, or no
    // name before it, is skipped.
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return;
    m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
}

// Takes effect once per reply; the later calls from onBody() and done() are fallbacks. It runs
// inside libcurl's call, so metaDataChanged() is left to tell().
void CurlReply::publishHead()
{
    if (m_headPublished)
        return;
    m_headPublished = true;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    long version = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_VERSION, &version);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, version == CURL_HTTP_VERSION_2_0);
    // Repeated fields are one list, as HTTP reads them.
    QList<QByteArray> names;
    QHash<QByteArray, QByteArray> values;
    // setRawHeader() replaces an earlier value, so repeats are joined first. Names match in any
    // case and the first spelling stays: "Via: a" and "via: b" become "Via: a, b".
    for (const auto &h : qAsConst(m_headers)) {
        const QByteArray key = h.first.toLower();
        if (!values.contains(key)) {
            names.append(h.first);
            values.insert(key, h.second);
        } else {
            values[key] += ", " + h.second;
        }
    }
    for (const QByteArray &name : qAsConst(names))
        setRawHeader(name, values.value(name.toLower()));
    m_metaToTell = true;
    if (m_session)
        m_session->noteData(this);
}

size_t CurlReply::onBody(char *data, size_t size, size_t count, void *p)
{
    auto *self = static_cast<CurlReply *>(p);
    const size_t n = size * count;
    // The body of a redirect is reported as taken and dropped; a smaller count would end the
    // transfer with an error before the redirect could be followed.
    if (self->m_redirectPending)
        return n;
    if (!self->m_headPublished)
        self->publishHead();
    // The sink gets the piece directly only when nothing older is buffered. Otherwise the piece is
    // queued behind those bytes below, which keeps the order.
    if (self->m_sink && self->m_body.size() == self->m_bodyRead) {
        if (self->m_sink(data, qint64(n)) < 0) {
            self->m_paused = true;
            // libcurl keeps a refused piece and delivers it again after the pause, so it must not
            // be stored or counted here.
            return CURL_WRITEFUNC_PAUSE;
        }
        return n;
    }
    const qint64 unread = qint64(self->m_body.size()) - self->m_bodyRead;
    // Checked before the piece is added, so the body can pass the limit by up to one piece: with a
    // limit of 65536, 65535 unread and 16384 arriving, 81919 are held.
    if (unread >= self->heldLimit()) {
        self->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Moves the unread rest only when more than half is already read, so a move copies less than
    // it frees. With 3 MiB read of 5 MiB, 2 MiB move; with 3 MiB read of 8 MiB, nothing does.
    if (self->m_bodyRead > CompactAbove && self->m_bodyRead * 2 > self->m_body.size()) {
        self->m_body.remove(0, qsizetype(self->m_bodyRead));
        self->m_bodyRead = 0;
    }
    if (self->m_body.isEmpty() && self->heldLimit() < CompactAbove)
        self->m_body.reserve(qsizetype(self->heldLimit() + qint64(n))); // not twice that by growing
    self->m_body.append(data, qsizetype(n));
    // One note covers all pieces until tell() clears the flag. If the head is still to be told,
    // the session has been notified already.
    if (!self->m_dataToTell) {
        self->m_dataToTell = true;
        if (self->m_session && !self->m_metaToTell)
            self->m_session->noteData(self);
    }
    return n;
}

void CurlReply::tell()
{
    // A handler may delete the reply, so it is checked before members are touched again. Each flag
    // is cleared before its signal, so news that arrives during the handler raises it afresh.
    QPointer<CurlReply> alive(this);
    if (m_metaToTell) {
        m_metaToTell = false;
        emit metaDataChanged();
        if (!alive)
            return;
    }
    if (m_dataToTell) {
        m_dataToTell = false;
        // The metaDataChanged() handler may already have read everything or set a sink;
        // readyRead() would then announce nothing.
        if (bytesAvailable() > 0)
            emit readyRead();
    }
}

// Ignores a code that comes after abort() or for a transfer already detached. Otherwise it counts
// connections, takes the handle back, and then follows the redirect or finishes.
void CurlReply::done(int code)
{
    if (m_done || !m_running)
        return;
    if (m_session && m_easy) {
        long connects = 0;
        // The number of new connections this transfer opened, 0 when it reused one. Read per hop,
        // before a redirect starts the handle again.
        curl_easy_getinfo(m_easy, CURLINFO_NUM_CONNECTS, &connects);
        for (long i = 0; i < connects; ++i)
            m_session->noteConnection();
    }
    detach();
    const auto result = CURLcode(code);
    // Only a transfer that ended well is followed. If the connection broke during the redirect's
    // body, the error is reported instead.
    if (result == CURLE_OK && m_redirectPending) {
        followRedirect();
        return;
    }
    if (result == CURLE_OK && m_status > 0 && !m_headPublished)
        publishHead();
    // Before finish(), so that the head and the last data are announced ahead of finished().
    tell();
    if (result == CURLE_OK) {
        if (m_status >= 400) {
            finish(errorForStatus(m_status),
                   tr("Error transferring %1 - server replied: %2")
                       .arg(url().toString(), QString::fromLatin1(m_reason)));
        } else {
            finish(QNetworkReply::NoError, QString());
        }
        return;
    }

    const bool viaProxy = m_session && (m_session->proxy().type() == QNetworkProxy::HttpProxy
                                        || m_session->proxy().type() == QNetworkProxy::Socks5Proxy);
    // The error buffer usually says more than the general text for the code, which steps in when
    // the buffer is empty.
    const QString detail = QString::fromUtf8(m_errorText).trimmed();
    const QString what = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail;
    long connectCode = 0;
    if (m_easy)
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // The proxy refused the tunnel. This is asked before the switch because the end code alone
    // does not tell it, and m_status stays 0 as the tunnel's headers are suppressed.
    if (connectCode == 407) {
        finish(QNetworkReply::ProxyAuthenticationRequiredError, tr("Proxy requires authentication"));
        return;
    }
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        finish(QNetworkReply::ProtocolUnknownError, tr("Protocol \"%1\" is unknown").arg(m_current.scheme()));
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        finish(QNetworkReply::ProxyNotFoundError, tr("Proxy server not found"));
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        finish(QNetworkReply::HostNotFoundError, tr("Host %1 not found").arg(m_current.host()));
        break;
    case CURLE_COULDNT_CONNECT:
        if (viaProxy)
            finish(QNetworkReply::ProxyConnectionRefusedError, tr("Proxy connection refused"));
        else
            finish(QNetworkReply::ConnectionRefusedError, tr("Connection refused"));
        break;
    case CURLE_OPERATION_TIMEDOUT:
        finish(QNetworkReply::TimeoutError, tr("Socket operation timed out"));
        break;
    case CURLE_PROXY:
        finish(QNetworkReply::ProxyConnectionClosedError, tr("Proxy connection closed prematurely (%1)").arg(what));
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
        finish(QNetworkReply::SslHandshakeFailedError, tr("SSL handshake failed: %1").arg(what));
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
        finish(QNetworkReply::ProtocolFailure, tr("Protocol error: %1").arg(what));
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        // With a proxy in use and no status line received, the break is put down to the proxy;
        // once an answer has begun, to the server.
        finish(viaProxy && m_status == 0 ? QNetworkReply::ProxyConnectionClosedError
                                         : QNetworkReply::RemoteHostClosedError,
               tr("Connection closed (%1)").arg(what));
        break;
    default:
        finish(QNetworkReply::UnknownNetworkError, what);
        break;
    }
}

// Under UserVerifiedRedirectPolicy this runs twice per hop: first from done(), which checks the
// target, emits redirected() and stops, then from the redirectAllowed() handler, which skips the
// checks and starts the transfer. Under the other policies one call does both.
void CurlReply::followRedirect()
{
    const QUrl target = m_redirectTarget;
    const auto policy = request().attribute(QNetworkRequest::RedirectPolicyAttribute,
                                            int(QNetworkRequest::NoLessSafeRedirectPolicy)).toInt();
    if (!m_redirectAllowed || policy != QNetworkRequest::UserVerifiedRedirectPolicy) {
        // Counts the hops already made: with a maximum of 2, the first two redirects see 0 and 1
        // and pass, and the third sees 2 and fails.
        if (m_redirects >= request().maximumRedirectsAllowed()) {
            finish(QNetworkReply::TooManyRedirectsError, tr("Too many redirects"));
            return;
        }
        const QString scheme = target.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            finish(QNetworkReply::ProtocolUnknownError, tr("Protocol \"%1\" is unknown").arg(scheme));
            return;
        }
        if (policy == QNetworkRequest::NoLessSafeRedirectPolicy
            && m_current.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
            finish(QNetworkReply::InsecureRedirectError, tr("Insecure redirect"));
            return;
        }
        QPointer<CurlReply> alive(this);
        if (policy == QNetworkRequest::UserVerifiedRedirectPolicy) {
            // Goes on once redirectAllowed() is emitted, perhaps from the
            // handler itself.
            m_redirectAllowed = false;
            // Set before the signal, as the handler may emit redirectAllowed() at once and start
            // the next hop from within this emit.
            m_waitingForVerdict = true;
            emit redirected(target);
            return;
        }
        emit redirected(target);
        // The handler may have deleted or aborted the reply; starting the handle then would touch
        // freed memory or revive a finished reply.
        if (!alive || m_done)
            return;
    }
    m_redirectAllowed = false;
    ++m_redirects;
    m_current = target;
    // url() now names the new address, while request() keeps the one first asked for.
    setUrl(target);
    m_status = 0;
    m_reason.clear();
    m_headers.clear();
    m_headComplete = false;
    m_redirectPending = false;
    m_body.resize(0);
    m_bodyRead = 0;
    // Otherwise text left by an earlier hop could be taken for the reason a later one failed.
    m_errorText[0] = 0;
    curl_easy_setopt(m_easy, CURLOPT_URL, m_current.toEncoded().constData());
    m_running = true;
    m_session->start(this, m_easy);
}

void CurlReply::finish(QNetworkReply::NetworkError error, const QString &text)
{
    // Set before any signal, so that handlers already find read() reporting the end and abort()
    // doing nothing. errorOccurred() comes before finished(), and the reply may be deleted in
    // between.
    m_done = true;
    m_waitingForVerdict = false;
    QPointer<CurlReply> alive(this);
    if (error != QNetworkReply::NoError)
        setError(error, text);
    setFinished(true);
    if (error != QNetworkReply::NoError) {
        emit errorOccurred(error);
        if (!alive)
            return;
    }
    emit finished();
}
