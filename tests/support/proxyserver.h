#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

// A real proxy on 127.0.0.1 for network tests: microsocks (SOCKS5) or
// tinyproxy (HTTP), on a free port, with its own temporary folder for the
// configuration and the log. Stopped in the destructor.
//
//   ProxyServer proxy(ProxyServer::Socks5);
//   if (!proxy.isAvailable())
//       QSKIP("microsocks is not installed");
//   QVERIFY2(proxy.start(), qPrintable(proxy.lastError()));
//   ... proxy.port() ...
//   QByteArray log = proxy.log();   // what the proxy wrote about each connection
class ProxyServer
{
public:
    enum Kind { Socks5, Http };

    explicit ProxyServer(Kind kind);
    ~ProxyServer();
    ProxyServer(const ProxyServer &) = delete;
    ProxyServer &operator=(const ProxyServer &) = delete;

    // The program (microsocks or tinyproxy); empty when it is not installed.
    QString binary() const;
    bool isAvailable() const { return !binary().isEmpty(); }

    // Starts the proxy and waits until it accepts connections.
    bool start();
    void stop();
    QString lastError() const;
    quint16 port() const;

    // Everything the proxy has logged so far: microsocks writes one line per
    // client connection, tinyproxy one "Request" line per request with the
    // URL as it arrived.
    QByteArray log() const;

private:
    Kind m_kind;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};
