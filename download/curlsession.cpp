#include "download/curlsession.h"

#include "download/curlreply.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QNetworkRequest>
#include <QSocketNotifier>

#include <curl/curl.h>
#ifdef ORVANE_CURL_OPENSSL_CONTEXT
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

#include <mutex>
#include <vector>

// The certificate authorities a session trusts besides the system's store,
// read once and added to the store of every TLS connection it opens.
struct CurlSession::TrustedCerts
{
    // Read at the first TLS connection, not before: a run over plain HTTP
    // never parses a certificate.
    QStringList files;
    std::once_flag loaded;
#ifdef ORVANE_CURL_OPENSSL_CONTEXT
    std::vector<X509 *> certs;
#endif
    QByteArray directory;

    void load()
    {
        std::call_once(loaded, [this]() {
            for (const QString &f : qAsConst(files))
                addFile(f);
        });
    }

#ifdef ORVANE_CURL_OPENSSL_CONTEXT
    ~TrustedCerts()
    {
        for (X509 *c : certs)
            X509_free(c);
    }

    void addFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning() << "Cannot read the certificate file" << path;
            return;
        }
        const QByteArray pem = file.readAll();
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        int found = 0;
        while (X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            certs.push_back(cert);
            ++found;
        }
        BIO_free(bio);
        ERR_clear_error();
        if (found == 0)
            qWarning() << "No certificate found in" << path;
    }

#else
    void addFile(const QString &) {}
#endif

    bool empty() const { return files.isEmpty() && directory.isEmpty(); }
};

struct CurlSession::Share
{
    CURLSH *handle = curl_share_init();
    Share()
    {
        // One thread uses it (the session's), so no lock functions.
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() { curl_share_cleanup(handle); }
};

struct CurlSession::Socket
{
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, []() { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The store libcurl loads anyway (its built-in bundle and folder): naming it
// again in the environment adds nothing but the cost of reading it twice.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

bool isBuiltInStore(const QString &path, CURLINFO which)
{
    CURL *probe = curl_easy_init();
    char *builtIn = nullptr;
    curl_easy_getinfo(probe, which, &builtIn);
    const bool same = builtIn && canonical(QFile::decodeName(builtIn)) == canonical(path);
    curl_easy_cleanup(probe);
    return same;
}

// A notifier deleted while it may be the one whose signal is running.
void retire(std::unique_ptr<QSocketNotifier> &notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

} // namespace

CurlSession::CurlSession(QObject *parent)
    : QObject(parent)
{
    initCurlOnce();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlSession::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlSession::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // Several requests to an HTTP/2 server share its connection.
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    m_timer.setParent(this);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this]() { action(CURL_SOCKET_TIMEOUT, 0); });
    setExtraCaFile(QString());
}

CurlSession::~CurlSession()
{
    const QSet<CurlReply *> open = m_replies;
    for (CurlReply *reply : open)
        reply->detach();
    m_replies.clear();
    for (Socket *s : qAsConst(m_sockets))
        delete s;
    m_sockets.clear();
    curl_multi_cleanup(m_multi);
}

void CurlSession::setExtraCaFile(const QString &path)
{
    m_extraCaFile = path;
    // A resumed TLS session skips the certificate check: none made under
    // the trust that held until now is resumed under another.
    m_share = std::make_shared<Share>();
    auto trusted = std::make_shared<TrustedCerts>();
    // What OpenSSL programs take from the environment, on top of the store
    // libcurl loads; a private CA then needs no change to the system.
    const QString envFile = QFile::decodeName(qgetenv("SSL_CERT_FILE"));
    if (!envFile.isEmpty() && !isBuiltInStore(envFile, CURLINFO_CAINFO))
        trusted->files.append(envFile);
    const QString envDir = QFile::decodeName(qgetenv("SSL_CERT_DIR"));
    if (!envDir.isEmpty() && !isBuiltInStore(envDir, CURLINFO_CAPATH))
        trusted->directory = QFile::encodeName(envDir);
    if (!path.isEmpty())
        trusted->files.append(path);
    m_trusted = trusted->empty() ? nullptr : trusted;
}

CurlReply *CurlSession::get(const QNetworkRequest &request)
{
    auto *reply = new CurlReply(this, QNetworkAccessManager::GetOperation, request);
    reply->begin();
    return reply;
}

CurlReply *CurlSession::head(const QNetworkRequest &request)
{
    auto *reply = new CurlReply(this, QNetworkAccessManager::HeadOperation, request);
    reply->begin();
    return reply;
}

void CurlSession::start(CurlReply *reply, CURL *easy)
{
    m_replies.insert(reply);
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share->handle);
    if (m_trusted) {
        if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlSession::addTrustedCerts) == CURLE_OK) {
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, m_trusted.get());
        } else if (!m_trusted->files.isEmpty()) {
            // A TLS library other than OpenSSL has no store to add to: the
            // last file named (the setting before the environment) is then
            // the one trusted.
            curl_easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(m_trusted->files.last()).constData());
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    }
    curl_multi_add_handle(m_multi, easy);
}

void CurlSession::stop(CurlReply *reply, CURL *easy)
{
    curl_multi_remove_handle(m_multi, easy);
    Q_UNUSED(reply)
}

void CurlSession::noteData(CurlReply *reply)
{
    m_dirty.append(reply);
    // Data that came outside a libcurl call of ours (a paused transfer
    // resumed by a read) is told from the event loop.
    if (!m_inAction && !m_delivering && !m_deliverQueued) {
        m_deliverQueued = true;
        QMetaObject::invokeMethod(this, [this]() {
            m_deliverQueued = false;
            deliver();
        }, Qt::QueuedConnection);
    }
}

int CurlSession::addTrustedCerts(CURL *, void *sslContext, void *data)
{
#ifdef ORVANE_CURL_OPENSSL_CONTEXT
    auto *trusted = static_cast<TrustedCerts *>(data);
    trusted->load();
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslContext));
    for (X509 *cert : trusted->certs)
        X509_STORE_add_cert(store, cert); // one already there is no error worth a word
    if (!trusted->directory.isEmpty())
        X509_STORE_load_locations(store, nullptr, trusted->directory.constData());
    ERR_clear_error();
    return CURLE_OK;
#else
    Q_UNUSED(sslContext)
    Q_UNUSED(data)
    return CURLE_NOT_BUILT_IN;
#endif
}

int CurlSession::onSocket(CURL *, int fd, int what, void *data, void *)
{
    auto *self = static_cast<CurlSession *>(data);
    if (what == CURL_POLL_REMOVE) {
        self->dropSocket(fd);
        return 0;
    }
    Socket *&s = self->m_sockets[fd];
    if (!s)
        s = new Socket;
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !s->read) {
        s->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(s->read.get(), &QSocketNotifier::activated, self,
                [self, fd]() { self->action(fd, CURL_CSELECT_IN); });
    }
    if (wantWrite && !s->write) {
        s->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(s->write.get(), &QSocketNotifier::activated, self,
                [self, fd]() { self->action(fd, CURL_CSELECT_OUT); });
    }
    if (s->read)
        s->read->setEnabled(wantRead);
    if (s->write)
        s->write->setEnabled(wantWrite);
    return 0;
}

void CurlSession::dropSocket(int fd)
{
    Socket *s = m_sockets.take(fd);
    if (!s)
        return;
    retire(s->read);
    retire(s->write);
    delete s;
}

int CurlSession::onTimer(CURLM *, long timeoutMs, void *data)
{
    auto *self = static_cast<CurlSession *>(data);
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlSession::action(int fd, int mask)
{
    int running = 0;
    m_inAction = true;
    curl_multi_socket_action(m_multi, curl_socket_t(fd), mask, &running);
    m_inAction = false;
    deliver();
}

void CurlSession::deliver()
{
    // A handler may read (which can resume a paused transfer and bring more
    // data at once), start or abort requests: the lists are taken afresh
    // until nothing is left to tell.
    if (m_delivering)
        return;
    m_delivering = true;
    for (;;) {
        QList<QPair<QPointer<CurlReply>, int>> ended;
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CurlReply *reply = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &reply);
            if (reply)
                ended.append({QPointer<CurlReply>(reply), int(msg->data.result)});
        }
        if (m_dirty.isEmpty() && ended.isEmpty())
            break;
        const QList<QPointer<CurlReply>> dirty = std::move(m_dirty);
        m_dirty.clear();
        for (const QPointer<CurlReply> &reply : dirty) {
            if (reply)
                reply->tell();
        }
        for (const auto &end : ended) {
            if (end.first)
                end.first->done(end.second);
        }
    }
    m_delivering = false;
}
