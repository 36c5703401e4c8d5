/*
 * Runs the appender as a separate program on copies of real executables and checks what it leaves
 * behind. The usual path is: copy the lister into a fresh directory, write a JSON manifest next to
 * it, let the appender join the two, then start the result and compare what it prints. Further
 * tests cover the bytes on disk, manifests that must be refused, and whether the main program
 * still starts with a payload attached. Work is done on copies because without "-o" the appender
 * changes the file it is given.
 */
#include "testprofile.h"

#include "games/manifestpayload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// The same ids give the same bytes, so the tests call it again to get the expected content or its
// exact length.
QByteArray manifestJson(const QStringList &ids)
{
    QJsonArray games;
    for (const QString &id : ids)
        games.append(QJsonObject{{"id", id},
                                 {"name", "Name of " + id},
                                 {"downloadUrl", "http://127.0.0.1/" + id + ".zip"}});
    return QJsonDocument(QJsonObject{{"games", games}}).toJson();
}

QString writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The exit code stays -1 when the program did not finish within the time limit, and is -2 when it
// crashed, so neither can pass for an exit code of 0.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// QFile::copy() does not overwrite an existing file, hence the removal first. The owner's execute
// permission is added because the tests start the copy.
QString copyExecutable(const QString &from, const QString &to)
{
    QFile::remove(to);
    QFile::copy(from, to);
    QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeUser);
    return to;
}

} // namespace

class AppendManifestTest : public QObject
{
    Q_OBJECT

private:
    const QString m_appender = QStringLiteral(ORVANE_APPENDER_PATH);
    const QString m_lister = QStringLiteral(ORVANE_LISTER_PATH);
    const QString m_program = QStringLiteral(ORVANE_PROGRAM_PATH);

private slots:
    // The main program is not required here: the one test that needs it skips itself when it was
    // not built.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(m_appender), qPrintable(m_appender));
        QVERIFY2(QFileInfo::exists(m_lister), qPrintable(m_lister));
    }

    // The baseline for the tests below: without a payload the lister succeeds and prints nothing,
    // so lines printed later must come from what was appended.
    void plainListerLoadsNothing()
    {
        const Run r = run(m_lister, {});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
    }

    void listerCopyListsExactlyThePayload()
    {
        const QString dir = TestProfile::freshDir("lister");
        const QString copy = copyExecutable(m_lister, dir + "/lister");
        const QString out = dir + "/lister-with-catalogue";
        const qint64 programSize = QFileInfo(copy).size();
        const QString manifest = writeFile(dir + "/one.json", manifestJson({"zeta", "alpha"}));

        // With "-o" the result goes to a new file. The input keeps its size, so programSize stays
        // valid as the length of the bare program further down.
        Run r = run(m_appender, {copy, manifest, "-o", out});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(readAll(copy).size(), programSize); // the input is left alone
        QVERIFY(QFileInfo(out).isExecutable());

        r = run(out, {});
        QCOMPARE(r.exitCode, 0);
        // In the catalogue's own order.
        QCOMPARE(r.out, QByteArray("zeta\tName of zeta\thttp://127.0.0.1/zeta.zip\n"
                                   "alpha\tName of alpha\thttp://127.0.0.1/alpha.zip\n"));

        r = run(m_appender, {"--print", out});
        QCOMPARE(r.exitCode, 0);
        // Both sides are parsed before they are compared, so differences in white space do not
        // count.
        QCOMPARE(QJsonDocument::fromJson(r.out), QJsonDocument::fromJson(manifestJson({"zeta", "alpha"})));

        // Appending again in place replaces the payload instead of stacking a second one.
        const QString second = writeFile(dir + "/two.json", manifestJson({"beta"}));
        r = run(m_appender, {out, second});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The payload costs 16 bytes on top of the JSON. Had the second append been stacked on the
        // first, the file would also hold the first manifest and its 16 bytes.
        QCOMPARE(QFileInfo(out).size(), programSize + 16 + manifestJson({"beta"}).size());
        QVERIFY(readAll(out).startsWith(readAll(copy)));
        r = run(out, {});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("beta\tName of beta\thttp://127.0.0.1/beta.zip\n"));
    }

    void payloadIsScrambled()
    {
        const QString dir = TestProfile::freshDir("scrambled");
        const QString copy = copyExecutable(m_lister, dir + "/lister");
        const QByteArray json = manifestJson({"secret-game-id"});
        QCOMPARE(run(m_appender, {copy, writeFile(dir + "/m.json", json)}).exitCode, 0);
        const QByteArray bytes = readAll(copy);
        QVERIFY(!bytes.contains("secret-game-id"));
        // The scrambled JSON is followed by 8 bytes that end the file. For 100 bytes of JSON, the
        // last 108 bytes start with the first scrambled one; 16 bytes from there are enough to
        // recognise it.
        QVERIFY(bytes.right(json.size() + 8).startsWith(ManifestPayload::scramble(json).left(16)));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::newRow("not JSON") << QByteArray("{ \"games\": [");
        // This is valid JSON, but its top level is not an object.
        QTest::newRow("array") << QByteArray("[]");
    }
    void refusesBadInput()
    {
        QFETCH(QByteArray, manifest);
        const QString dir = TestProfile::freshDir("bad");
        const QString copy = copyExecutable(m_lister, dir + "/lister");
        const QByteArray before = readAll(copy);
        const Run r = run(m_appender, {copy, writeFile(dir + "/bad.json", manifest)});
        QVERIFY(r.exitCode != 0);
        QVERIFY(!r.err.isEmpty());
        QCOMPARE(readAll(copy), before);

        // The refused append left no payload in the copy, so there is nothing to print and the
        // appender has to fail here too.
        const Run print = run(m_appender, {"--print", copy});
        QVERIFY(print.exitCode != 0);
    }

    void programWithPayloadStarts()
    {
        if (!QFileInfo::exists(m_program))
            QSKIP("orvane was not built");
        const QString dir = TestProfile::freshDir("program");
        const QString copy = copyExecutable(m_program, dir + "/orvane");
        QCOMPARE(run(m_appender, {copy, writeFile(dir + "/m.json", manifestJson({"shipped"}))}).exitCode, 0);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform lets the program start on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(copy, {});
        QVERIFY(p.waitForStarted(10000));
        // Running after a moment, or finished cleanly: either way it got
        // past start-up with the payload in place.
        if (!p.waitForFinished(1500)) {
            QCOMPARE(p.state(), QProcess::Running);
            p.terminate();
            // The process has to be gone before the test returns: it gets five seconds to end by
            // itself and is killed after that.
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished();
            }
            return;
        }
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
};

ORVANE_TEST_MAIN(AppendManifestTest)
#include "tst_appendmanifest.moc"
