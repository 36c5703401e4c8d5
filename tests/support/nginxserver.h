#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QProcess;
class QTemporaryDir;

// A real nginx on 127.0.0.1 for tests at size: a free port, a temporary
// prefix with its own configuration, pid file, logs and a document root the
// test fills. Stopped in the destructor.
//
//   NginxServer nginx;
//   if (!NginxServer::isAvailable())
//       QSKIP("nginx is not installed");
//   TestFiles::writeRandomFile(nginx.docRoot() + "/big.bin", 64 << 20);
//   QVERIFY2(nginx.start(), qPrintable(nginx.lastError()));
//   QUrl url = nginx.url("/big.bin");
class NginxServer
{
public:
    // One line of the access log.
    struct AccessEntry {
        QByteArray method;
        QByteArray target;
        int status = 0;
        qint64 bytesSent = 0;       // $bytes_sent: headers and body
        qint64 bodyBytesSent = 0;   // $body_bytes_sent
        QByteArray range;           // the request's Range header, empty when absent
        int remotePort = 0;
        double requestTime = 0;     // seconds from the first request byte to the log write
        double endTime = 0;         // $msec: seconds since the epoch when it was logged
    };

    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    // The nginx binary (/usr/sbin/nginx or one on PATH); empty when absent.
    static QString binary();
    static bool isAvailable() { return !binary().isEmpty(); }

    // Files put here are served at "/<relative path>". Exists from construction.
    QString docRoot() const;

    // Rate limits in bytes per second per response, 0 = unlimited. Set before start().
    void setLimitRate(qint64 bytesPerSecond);                   // the whole site
    void addLocation(const QString &prefix, qint64 limitRate);  // a path prefix with its own rate
    // One connection in oneIn (by client port; oneIn must divide 100) gets
    // slowRate, the others fastRate (0 = unlimited). Overrides setLimitRate.
    void setSlowConnections(int oneIn, qint64 slowRate, qint64 fastRate);
    void setWorkerProcesses(int count);                         // default 1
    // Serves over TLS (with HTTP/2 offered when http2) with this PEM
    // certificate and key instead of plain HTTP; url() is https then.
    void setTls(const QString &certificateFile, const QString &keyFile, bool http2);
    // A location block added as it stands, e.g.
    // "location = /old { return 302 http://...; }". Set before start().
    void addRawLocation(const QByteArray &block);

    bool start();
    void stop();
    bool isRunning() const;
    QString lastError() const;

    quint16 port() const;
    QUrl url(const QString &path) const;

    QString accessLogPath() const;
    QString errorLogPath() const;
    QList<AccessEntry> accessLog() const;
    // Sum of $bytes_sent over the access log so far.
    qint64 totalBytesSent() const;
    // Waits until nginx is busy with no request apart from the status probe
    // itself, so every finished or broken transfer has been logged.
    bool waitForIdle(int timeoutMs = 10000) const;

private:
    QString writeConfig(quint16 port) const;

    std::unique_ptr<QTemporaryDir> m_prefix;
    std::unique_ptr<QProcess> m_process;
    QList<QPair<QString, qint64>> m_locations;
    qint64 m_limitRate = 0;
    int m_slowOneIn = 0;
    qint64 m_slowRate = 0;
    qint64 m_fastRate = 0;
    int m_workers = 1;
    QString m_tlsCertificate;
    QString m_tlsKey;
    bool m_http2 = false;
    QList<QByteArray> m_rawLocations;
    quint16 m_port = 0;
    QString m_error;
};
