/*
 * Runs an installed proxy program as a child process on a loopback port and reports failures as
 * text. start() ends any earlier process, picks a port, prepares arguments or a configuration file
 * for the chosen kind, and tries up to three ports until one accepts. stop() serves start(), the
 * retry loop and the destructor alike, so it accepts having nothing to stop. The temporary folder
 * lives as long as the object, which keeps the log readable after the process has ended.
 */
#include "proxyserver.h"

#include "localport.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

ProxyServer::ProxyServer(Kind kind)
    : m_kind(kind)
    , m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvane-proxy-XXXXXX")))
{
}

ProxyServer::~ProxyServer()
{
    stop();
}

QString ProxyServer::binary() const
{
    return TestFiles::findProgram(m_kind == Socks5 ? QStringLiteral("microsocks") : QStringLiteral("tinyproxy"));
}

bool ProxyServer::start()
{
    stop();
    const QString program = binary();
    if (program.isEmpty()) {
        m_error = QStringLiteral("proxy program not installed");
        return false;
    }
    // A port taken by someone else between the pick and the start shows as
    // a proxy that never accepts; a second pick gets another one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = LocalPort::pickFree();
        if (m_port == 0) {
            m_error = QStringLiteral("no free port");
            return false;
        }
        QStringList args;
        if (m_kind == Socks5) {
            args << QStringLiteral("-i") << QStringLiteral("127.0.0.1") << QStringLiteral("-p")
                 << QString::number(m_port);
        } else {
            const QString confPath = m_dir->filePath(QStringLiteral("tinyproxy.conf"));
            QFile conf(confPath);
            if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                m_error = conf.errorString();
                return false;
            }
            conf.write("Port " + QByteArray::number(m_port) + "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 600\n"
                       "MaxClients 200\n"
                       "Allow 127.0.0.1\n"
                       "DisableViaHeader Yes\n"
                       "LogLevel Connect\n");
            conf.close();
            // -d keeps tinyproxy in the foreground; as a daemon it would leave the QProcess, and
            // stop() could no longer end it.
            args << QStringLiteral("-d") << QStringLiteral("-c") << confPath;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // QProcess truncates this file on each start, so log() shows the latest attempt only.
        m_process->setStandardOutputFile(m_dir->filePath(QStringLiteral("proxy.log")));
        m_process->start(program, args);
        // A program that cannot be launched ends the attempts here, since another port would not
        // help.
        if (!m_process->waitForStarted(5000)) {
            m_error = m_process->errorString();
            m_process.reset();
            return false;
        }
        if (LocalPort::waitUntilAccepting(*m_process, m_port, 5000))
            return true;
        stop();
    }
    m_error = QStringLiteral("the proxy never accepted connections");
    return false;
}

void ProxyServer::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    // The proxy gets three seconds to end by itself before it is killed, so a stuck one cannot
    // hang the test.
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    m_process.reset();
}

QString ProxyServer::lastError() const
{
    return m_error;
}

quint16 ProxyServer::port() const
{
    return m_port;
}

QByteArray ProxyServer::log() const
{
    QFile file(m_dir->filePath(QStringLiteral("proxy.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
