/*
 * Writes an nginx configuration into a temporary prefix, runs nginx on it as a child process and
 * parses its access log back into records. The setters only store values; start() turns them into
 * a configuration through writeConfig(), so a change made while the server runs waits for the next
 * start. A successful start() leaves m_process and m_port set, and stop() clears both. accessLog()
 * and waitForIdle() rely on the log format and the status location that writeConfig() puts in.
 */
#include "nginxserver.h"

#include "localport.h"
#include "processcontrol.h"
#include "testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>


namespace {

// Negative rates become 0, which nginx reads as unlimited; a minus sign in limit_rate would make
// it refuse the configuration.
QByteArray rateValue(qint64 bytesPerSecond)
{
    return QByteArray::number(std::max<qint64>(0, bytesPerSecond));
}

} // namespace

// Both folders are made here so that a test can fill www before start(), and so that nginx finds
// tmp when it creates its own folders inside it.
NginxServer::NginxServer()
    : m_prefix(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvane-nginx-XXXXXX")))
{
    QDir dir(m_prefix->path());
    dir.mkpath(QStringLiteral("www"));
    dir.mkpath(QStringLiteral("tmp"));
}

NginxServer::~NginxServer()
{
    // nginx has to end before the members go, since destroying m_prefix removes the folder it
    // works in.
    stop();
}

QString NginxServer::binary()
{
    // Looked at first because /usr/sbin is often not on an ordinary user's PATH.
    if (QFileInfo::exists(QStringLiteral("/usr/sbin/nginx")))
        return QStringLiteral("/usr/sbin/nginx");
    return TestFiles::findProgram(QStringLiteral("nginx"));
}

QString NginxServer::docRoot() const
{
    return m_prefix->path() + QStringLiteral("/www");
}

void NginxServer::setLimitRate(qint64 bytesPerSecond)
{
    m_limitRate = bytesPerSecond;
}

// Each entry becomes a location block of its own. The same prefix twice, or "/", which the site
// block already uses, gives a duplicate location that nginx refuses at start.
void NginxServer::addLocation(const QString &prefix, qint64 limitRate)
{
    m_locations.append({prefix, limitRate});
}

void NginxServer::setSlowConnections(int oneIn, qint64 slowRate, qint64 fastRate)
{
    m_slowOneIn = oneIn;
    m_slowRate = slowRate;
    m_fastRate = fastRate;
}

void NginxServer::setWorkerProcesses(int count)
{
    m_workers = std::max(1, count);
}

QString NginxServer::accessLogPath() const
{
    return m_prefix->path() + QStringLiteral("/access.log");
}

QString NginxServer::errorLogPath() const
{
    return m_prefix->path() + QStringLiteral("/error.log");
}

QString NginxServer::writeConfig(quint16 port) const
{
    const QString root = m_prefix->path();
    QByteArray c;
    // Keeps the master process as the direct child of QProcess; a daemon would detach, and
    // state(), terminate() and the captured output would no longer belong to the server.
    c += "daemon off;\n";
    c += "master_process on;\n";
    c += "worker_processes " + QByteArray::number(m_workers) + ";\n";
    // Workers drop to "nobody" by default and could not read a docroot
    // inside a private temporary folder; as root they stay root.
    if (ProcessControl::runsAsRoot())
        c += "user root;\n";
    c += "pid " + (root + "/nginx.pid").toUtf8() + ";\n";
    c += "error_log " + errorLogPath().toUtf8() + " warn;\n";
    c += "events { worker_connections 1024; }\n";
    c += "http {\n";
    // The nine fields and their quoting must stay in step with the regular expression in
    // accessLog(), which skips lines that do not match.
    c += "  log_format orvane '$request_method \"$request_uri\" $status $bytes_sent $body_bytes_sent "
         "\"$http_range\" $remote_port $request_time $msec';\n";
    c += "  access_log " + accessLogPath().toUtf8() + " orvane;\n";
    // The built-in temporary paths are usually writable only for the system's nginx, so each one
    // is moved into the prefix.
    for (const char *t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        c += "  " + QByteArray(t) + "_temp_path " + (root + "/tmp/").toUtf8() + t + ";\n";
    c += "  default_type application/octet-stream;\n";
    c += "  sendfile on;\n  tcp_nopush on;\n  keepalive_timeout 65;\n  keepalive_requests 100000;\n";
    QByteArray siteRate = rateValue(m_limitRate);
    if (m_slowOneIn > 1) {
        // Client ports are spread evenly enough that their last two digits
        // pick every oneIn-th connection.
        QStringList endings;
        // With oneIn = 4 the endings are 00, 04, ... 96, which is 25 of the 100 possible ones, so
        // port 40108 is slow and port 40109 is not. Zero padding keeps 4 from matching a port that
        // ends in 14.
        for (int n = 0; n < 100; n += m_slowOneIn)
            endings << QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        // nginx accepts map only at http level, so it is written before the server block opens.
        // The rate depends on the client port and thus stays the same for all requests of one
        // connection.
        c += "  map $remote_port $orvane_rate {\n";
        c += "    default " + rateValue(m_fastRate) + ";\n";
        c += "    \"~(" + endings.join(QLatin1Char('|')).toUtf8() + ")$\" " + rateValue(m_slowRate) + ";\n";
        c += "  }\n";
        siteRate = "$orvane_rate";
    }
    c += "  server {\n";
    c += "    listen 127.0.0.1:" + QByteArray::number(port) + ";\n";
    c += "    server_name localhost;\n";
    c += "    root " + docRoot().toUtf8() + ";\n";
    c += "    location / { limit_rate " + siteRate + "; }\n";
    // nginx picks the longest matching prefix, so these rates win over the one of "/", including
    // the slow and fast choice above.
    for (const auto &loc : m_locations)
        c += "    location " + loc.first.toUtf8() + " { limit_rate " + rateValue(loc.second) + "; }\n";
    // Logging is off here so that the probes of waitForIdle() add nothing to accessLog() or
    // totalBytesSent().
    c += "    location = /orvane-nginx-status { stub_status; access_log off; }\n";
    c += "  }\n";
    c += "}\n";

    const QString path = root + QStringLiteral("/nginx.conf");
    QFile f(path);
    // An empty path tells start() that the file could not be written.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(c) != c.size())
        return QString();
    return path;
}

bool NginxServer::start()
{
    if (isRunning())
        return true;
    m_error.clear();
    const QString bin = binary();
    if (bin.isEmpty()) {
        m_error = QStringLiteral("nginx is not installed");
        return false;
    }
    if (!m_prefix->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder for nginx");
        return false;
    }
    // The port is picked free and then handed to nginx; another process may
    // grab it in between, so a failed bind is retried with a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = LocalPort::pickFree();
        const QString conf = writeConfig(port);
        if (!port || conf.isEmpty()) {
            m_error = QStringLiteral("cannot write the nginx configuration");
            return false;
        }
        // An old "Address already in use" left in the log would make a different failure look like
        // a port clash and be retried.
        QFile::remove(errorLogPath());
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(bin, {QStringLiteral("-p"), m_prefix->path() + QLatin1Char('/'), QStringLiteral("-c"),
                               conf, QStringLiteral("-e"), errorLogPath(), QStringLiteral("-q")});
        if (!m_process->waitForStarted(5000)) {
            m_error = QStringLiteral("nginx did not start: ") + m_process->errorString();
            m_process.reset();
            return false;
        }
        // A started process may still fail to bind, so success is reported only once the port
        // accepts connections.
        if (LocalPort::waitUntilAccepting(*m_process, port, 5000)) {
            m_port = port;
            return true;
        }
        // A short wait lets a dying nginx finish its messages before the log and its output are
        // read.
        m_process->waitForFinished(100);
        QFile log(errorLogPath());
        QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        text += QString::fromUtf8(m_process->readAll());
        m_error = QStringLiteral("nginx failed: ") + text.trimmed();
        if (m_process->state() == QProcess::Running) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
        m_process.reset();
        // Only a lost port is worth another try; any other error would come back the same. After
        // the fifth clash m_error holds the text of the last one.
        if (!text.contains(QLatin1String("Address already in use")))
            return false;
    }
    return false;
}

void NginxServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() == QProcess::Running) {
        // The master shuts its workers down on SIGTERM but cannot do so when killed, so the kill
        // comes only after five seconds without an exit.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    m_port = 0;
}

bool NginxServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString NginxServer::lastError() const
{
    return m_error;
}

quint16 NginxServer::port() const
{
    return m_port;
}

QUrl NginxServer::url(const QString &path) const
{
    // The path is inserted last, so that an escape in it such as "%20" is not taken for a place
    // marker by a later arg().
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

// Entries come in the order requests ended, not the order they arrived, because nginx logs at the
// end of a request. A missing log gives an empty list.
QList<NginxServer::AccessEntry> NginxServer::accessLog() const
{
    QList<AccessEntry> out;
    QFile f(accessLogPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // A matching line is: GET "/big.bin" 206 1300 1000 "bytes=0-999" 40100 0.012 1700000000.123.
    // nginx escapes quotes inside logged values, so [^"]* ends at the right one.
    static const QRegularExpression line(
        QStringLiteral("^(\\S+) \"([^\"]*)\" (\\d+) (\\d+) (\\d+) \"([^\"]*)\" (\\d+) ([0-9.]+) ([0-9.]+)$"));
    while (!f.atEnd()) {
        const QString text = QString::fromUtf8(f.readLine()).trimmed();
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        AccessEntry e;
        e.method = m.captured(1).toUtf8();
        e.target = m.captured(2).toUtf8();
        e.status = m.captured(3).toInt();
        e.bytesSent = m.captured(4).toLongLong();
        e.bodyBytesSent = m.captured(5).toLongLong();
        // nginx logs an absent header as "-".
        e.range = m.captured(6) == QLatin1String("-") ? QByteArray() : m.captured(6).toUtf8();
        e.remotePort = m.captured(7).toInt();
        e.requestTime = m.captured(8).toDouble();
        e.endTime = m.captured(9).toDouble();
        out.append(e);
    }
    return out;
}

qint64 NginxServer::totalBytesSent() const
{
    qint64 sum = 0;
    for (const AccessEntry &e : accessLog())
        sum += e.bytesSent;
    return sum;
}

// Polls the status page until Reading plus Writing is at most 1, the probe itself. "Reading: 0
// Writing: 1 Waiting: 3" counts as idle, while "Writing: 2" means a transfer still runs. The
// deadline is checked only between probes, so the call can last somewhat longer than timeoutMs.
bool NginxServer::waitForIdle(int timeoutMs) const
{
    if (!isRunning())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // Idle keep-alive connections ("Waiting") do not matter: their requests
    // are complete and logged. Only the status request itself may be busy.
    static const QRegularExpression busy(QStringLiteral("Reading:\\s*(\\d+)\\s+Writing:\\s*(\\d+)"));
    while (!deadline.hasExpired()) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_port);
        if (s.waitForConnected(1000)) {
            // HTTP/1.0 without keep-alive makes nginx close after the reply, which ends the read
            // loop below without its full one-second wait.
            s.write("GET /orvane-nginx-status HTTP/1.0\r\nHost: localhost\r\n\r\n");
            QByteArray reply;
            while (s.waitForReadyRead(1000))
                reply += s.readAll();
            reply += s.readAll();
            const QRegularExpressionMatch m = busy.match(QString::fromLatin1(reply));
            if (m.hasMatch() && m.captured(1).toInt() + m.captured(2).toInt() <= 1)
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}
