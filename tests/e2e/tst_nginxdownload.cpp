// The engine against a real server at size: nginx on loopback, a random file,
// sixteen connections, byte-exact result.
#include "download/downloadengine.h"
#include "download/downloadtask.h"
#include "nginxserver.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

// Downloads files from one nginx instance and checks the outcome from three sides: the task's own
// fields, the bytes on disk and nginx's access log. initTestCase fills the document root and
// starts the server once, and sixteenConnections then runs per data row against that same server.
// The log therefore grows from row to row, and a row has to look at its own part of it.
class NginxDownloadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sixteenConnections_data();
    void sixteenConnections();

private:
    // Stays null when nginx is not installed. The QSKIP in initTestCase then skips the whole
    // class, so the test body does not get to dereference it.
    std::unique_ptr<NginxServer> m_nginx;
};

void NginxDownloadTest::initTestCase()
{
    qRegisterMetaType<DownloadTask *>();
    if (!NginxServer::isAvailable())
        QSKIP("nginx is not installed");
    m_nginx = std::make_unique<NginxServer>();
    QVERIFY(TestFiles::writeRandomFile(m_nginx->docRoot() + "/even.bin", 64 << 20, 11));
    // An odd size puts the last range boundary off any power of two.
    QVERIFY(TestFiles::writeRandomFile(m_nginx->docRoot() + "/odd.bin", (64 << 20) + 12347, 12));
    QVERIFY2(m_nginx->start(), qPrintable(m_nginx->lastError()));
}

void NginxDownloadTest::sixteenConnections_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withHash");
    QTest::newRow("64 MiB, verified") << "even.bin" << true;
    QTest::newRow("64 MiB + 12347, no digest") << "odd.bin" << false;
}

void NginxDownloadTest::sixteenConnections()
{
    QFETCH(QString, name);
    QFETCH(bool, withHash);

    const QString source = m_nginx->docRoot() + QLatin1Char('/') + name;
    const QByteArray expected = TestFiles::sha256OfFile(source);
    const qint64 size = QFileInfo(source).size();
    // Remembers where the log stood before this row, so that the second row does not count the
    // first row's requests.
    const int logBefore = m_nginx->accessLog().size();

    const QString dir = TestProfile::freshDir(QStringLiteral("nginx"));
    DownloadTask task;
    task.url = m_nginx->url(QLatin1Char('/') + name).toString();
    task.fileName = name;
    task.savePath = dir;
    task.filePath = QDir(dir).filePath(name);
    task.connectionCount = 16;
    // Without a digest the engine gets nothing to verify against from here; the comparison of
    // SHA-256 sums further down covers the content in both rows.
    if (withHash)
        task.fileHash = QString::fromLatin1(expected);

    DownloadEngine engine;
    QSignalSpy completed(&engine, &DownloadEngine::downloadCompleted);
    QSignalSpy failed(&engine, &DownloadEngine::downloadFailed);
    engine.startDownload(&task);
    // Waiting for either signal lets a failed download end the wait at once and show its message,
    // instead of using up the 90 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() || !failed.isEmpty(), 90000);
    // The message guards itself because first() on an empty spy is invalid, and the description
    // may be evaluated even when the check holds.
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(task.status, int(DownloadTask::Completed));
    QCOMPARE(task.fileSize, size);
    QVERIFY(task.supportsRange);

    QCOMPARE(QFileInfo(task.filePath).size(), size);
    QCOMPARE(TestFiles::sha256OfFile(task.filePath), expected);
    QVERIFY(!QFileInfo::exists(task.tempFilePath()));
    QVERIFY(!QFileInfo::exists(task.metaFilePath()));

    // Sixteen ranged requests ran side by side, each on its own connection.
    QVERIFY(m_nginx->waitForIdle());
    const QList<NginxServer::AccessEntry> log = m_nginx->accessLog().mid(logBefore);
    QSet<int> ports;
    qint64 body = 0;
    int gets = 0;
    for (const NginxServer::AccessEntry &e : log) {
        // A HEAD probe transfers no body and carries no range, so it must not reach the checks for
        // 206 and "bytes=".
        if (e.method != "GET")
            continue;
        ++gets;
        QVERIFY2(e.status == 206, e.target.constData());
        QVERIFY(e.range.startsWith("bytes="));
        // A client port identifies a connection here, so requests that reuse a connection add
        // nothing to the set.
        ports.insert(e.remotePort);
        body += e.bodyBytesSent;
    }
    QVERIFY2(ports.size() >= 16, qPrintable(QString::number(ports.size())));
    // This is a lower bound, since a one-byte probe or a range fetched twice adds to the sum
    // beyond the file size.
    QVERIFY(body >= size);
    qInfo("%s: %d GET requests on %d connections, %lld body bytes sent for %lld", qPrintable(name),
          gets, int(ports.size()), body, size);
}

ORVANE_TEST_MAIN(NginxDownloadTest)
#include "tst_nginxdownload.moc"
