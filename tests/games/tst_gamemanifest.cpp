#include "testprofile.h"
#include "testserver.h"

#include "games/gameinfo.h"
#include "games/gamemanifest.h"
#include "games/manifestpayload.h"

#include "buildconfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A null description leaves the key out, while an empty string would write it as "". The
// difference matters to the merge test, where a missing key blanks an earlier value.
QJsonObject entry(const QString &id, const QString &description = QString())
{
    QJsonObject o{{"id", id}, {"name", id.toUpper()}};
    if (!description.isNull())
        o.insert("description", description);
    return o;
}

// A stand-in for an executable: some program bytes followed by the tail.
QString writeExecutable(const QString &name, const QByteArray &tail)
{
    const QString path = TestProfile::freshDir(name) + "/program";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. The length is 1 + 22 = 23 bytes.
    f.write(QByteArray("\x7f" "ELF fake program body ", 23));
    f.write(tail);
    // The QFile destructor closes and flushes the file on return, so callers can read the full
    // contents at once.
    return path;
}

// Builds the 8-byte little-endian length that ends a payload: 5 becomes 05 followed by seven zero
// bytes, and -5 becomes FB followed by seven FF bytes.
QByteArray lengthBytes(qint64 length)
{
    char b[8];
    qToLittleEndian<qint64>(length, b);
    return QByteArray(b, 8);
}

// Follows the order of games(), so comparisons on the result pin that order too.
QStringList ids(const GameManifest &m)
{
    QStringList list;
    for (GameInfo *g : m.games())
        list << g->id;
    return list;
}

// A port nobody listens on.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    // Has to be read before close(), since a server that is not listening reports port 0.
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Global because a Qt message handler is a plain function and cannot capture a test's locals.
// sources() clears it for each row.
QStringList g_warnings;
// Set when sources() installs the handler; used both to pass messages on and to put the old
// handler back.
QtMessageHandler g_previousHandler = nullptr;

// Collects warnings only, but passes messages of all types on, so the normal test log stays
// complete.
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
    g_previousHandler(type, context, message);
}

} // namespace

class GameManifestTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row combines a configured address or none, a kind of payload and a server behaviour,
    // and lists the ids and signal counts that must follow.
    void sources_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("payload");   // none, withApi, withoutApi
        QTest::addColumn<QString>("api");       // ok, http500, refused, timeout, invalid, array
        QTest::addColumn<QStringList>("expectedIds");
        QTest::addColumn<int>("loadedSignals");
        QTest::addColumn<QString>("failure");   // expected fetchFailed text; "*" any; empty none
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<int>("apiRequests");

        const QStringList api{"api-game"};
        const QStringList builtIn{"new-game"};
        // The payload holds "payload-game", but only "api-game" is expected: a configured address
        // keeps the payload out of the result.
        QTest::newRow("configured, API success, payload not read")
            << true << "withApi" << "ok" << api << 1 << "" << false << 1;
        QTest::newRow("configured, HTTP error") << true << "none" << "http500" << builtIn << 1
                                                << "*" << true << 1;
        // No request is counted because the address points to a closed port instead of the test
        // server.
        QTest::newRow("configured, connection refused") << true << "none" << "refused" << builtIn
                                                        << 1 << "*" << true << 0;
        QTest::newRow("configured, timeout") << true << "none" << "timeout" << builtIn << 1 << "*"
                                             << true << 1;
        QTest::newRow("configured, invalid JSON") << true << "none" << "invalid" << builtIn << 1
                                                  << "Invalid JSON response" << true << 1;
        QTest::newRow("configured, array body") << true << "none" << "array" << builtIn << 1
                                                << "Invalid JSON response" << true << 1;
        // Two manifestLoaded signals: one for the payload, one after the answer is merged into it.
        // Games from both remain.
        QTest::newRow("payload with apiUrl, API success")
            << false << "withApi" << "ok" << QStringList{"api-game", "payload-game"} << 2 << ""
            << false << 1;
        // The failed request brings in the built-in manifest, which is merged with the payload's
        // games and does not replace them.
        QTest::newRow("payload with apiUrl, API failure")
            << false << "withApi" << "http500" << QStringList{"new-game", "payload-game"} << 2
            << "*" << true << 1;
        QTest::newRow("payload without apiUrl") << false << "withoutApi" << "ok"
                                                << QStringList{"payload-game"} << 1 << "" << false
                                                << 0;
        // With neither address nor payload nothing is loaded at all. The built-in manifest is a
        // fallback for a failed request, not for a missing source.
        QTest::newRow("no payload") << false << "none" << "ok" << QStringList{} << 0 << "" << false
                                    << 0;
    }

    // Builds the server route, the address and the fake executable from the row, runs one fetch,
    // then compares games, signals, log and recorded requests.
    void sources()
    {
        QFETCH(bool, configured);
        QFETCH(QString, payload);
        QFETCH(QString, api);
        QFETCH(QStringList, expectedIds);
        QFETCH(int, loadedSignals);
        QFETCH(QString, failure);
        QFETCH(bool, embedded);
        QFETCH(int, apiRequests);

        TestServer server;
        QVERIFY(server.start());
        TestServer::Route route;
        if (api == "ok") {
            route = TestServer::Route::bytes(json(QJsonObject{
                {"games", QJsonArray{entry("api-game")}}}));
        } else if (api == "http500") {
            // The error body is itself a valid catalogue. If it were parsed despite status 500,
            // "error-page" would turn up among the ids.
            route = TestServer::Route::respond([](const TestServer::Request &) {
                TestServer::Response r;
                r.status = 500;
                r.body = "{\"games\":[{\"id\":\"error-page\"}]}";
                return r;
            });
        } else if (api == "timeout") {
            // The request arrives and is counted, but gets no reply, so the failure has to come
            // from the client's own time limit.
            route.neverAnswer = true;
        } else if (api == "invalid") {
            route = TestServer::Route::bytes("{\"games\": [");
        } else if (api == "array") {
            // Well-formed JSON, but with an array at the top where an object is required. It gets
            // the same message as broken JSON.
            route = TestServer::Route::bytes("[{\"id\":\"api-game\"}]");
        }
        server.setRoute("/catalogue", route);
        // The query serves two checks below: it must reach the server intact and must not appear
        // in any message.
        QString apiUrl = server.url("/catalogue?channel=beta").toString();
        if (api == "refused")
            apiUrl = QStringLiteral("http://127.0.0.1:%1/catalogue").arg(closedPort());

        QJsonObject payloadDoc{{"games", QJsonArray{entry("payload-game")}}};
        if (payload == "withApi")
            payloadDoc.insert("apiUrl", apiUrl);
        // An empty tail leaves the plain program bytes, which hold no payload.
        const QByteArray tail = payload == "none" ? QByteArray() : ManifestPayload::makeTail(json(payloadDoc));

        g_warnings.clear();
        g_previousHandler = qInstallMessageHandler(captureWarnings);
        // A failing QCOMPARE returns from the function early; the destructor puts the old handler
        // back in that case too. It is declared before the manifest and so is destroyed after it.
        struct Restore {
            ~Restore() { qInstallMessageHandler(g_previousHandler); }
        } restore;

        GameManifest manifest;
        // The row's tag names the directory, so rows do not share an executable.
        manifest.setExecutablePath(writeExecutable(QTest::currentDataTag(), tail));
        QSignalSpy loaded(&manifest, &GameManifest::manifestLoaded);
        QSignalSpy fetched(&manifest, &GameManifest::remoteFetched);
        QSignalSpy failed(&manifest, &GameManifest::fetchFailed);
        QSignalSpy fromEmbedded(&manifest, &GameManifest::loadedFromEmbedded);

        manifest.fetch(configured ? apiUrl : QString());
        const bool expectsRequest = configured || payload == "withApi";
        if (expectsRequest) {
            // The wait must be longer than the manifest's own time limit, or the timeout row would
            // give up before the failure is reported.
            QTRY_VERIFY_WITH_TIMEOUT(fetched.count() + failed.count() > 0, 15000);
            // Nothing more arrives after the one answer.
            QTest::qWait(50);
        } else {
            // There is no signal to wait for here, so a fixed pause gives an unexpected request or
            // signal time to show itself.
            QTest::qWait(100);
        }

        QCOMPARE(ids(manifest), expectedIds);
        QCOMPARE(loaded.count(), loadedSignals);
        QCOMPARE(fromEmbedded.count(), embedded ? 1 : 0);
        if (failure.isEmpty()) {
            QCOMPARE(failed.count(), 0);
        } else {
            QCOMPARE(failed.count(), 1);
            const QString message = failed.first().first().toString();
            QVERIFY(!message.isEmpty());
            if (failure != "*")
                QCOMPARE(message, failure);
            // The address's query may carry a key: neither the log nor the
            // signal may repeat it.
            QVERIFY2(!message.contains("channel=beta"), qPrintable(message));
            // One failure gives exactly one warning. A second log line for the same failure would
            // break this.
            QCOMPARE(g_warnings.size(), 1);
            QVERIFY2(!g_warnings.first().contains("channel=beta"), qPrintable(g_warnings.first()));
            QVERIFY(g_warnings.first().startsWith("Manifest API "));
        }
        // remoteFetched belongs to success alone: it stays at 0 when the request failed and when
        // none was made.
        QCOMPARE(fetched.count(), (failure.isEmpty() && expectsRequest) ? 1 : 0);
        QCOMPARE(server.requestCount("/catalogue"), apiRequests);

        if (apiRequests > 0) {
            const TestServer::Request req = server.requests("/catalogue").first();
            QCOMPARE(req.header("user-agent"), QByteArray("Orvane/1.0"));
            // The recorded target holds just path and query, so a dummy scheme and host are put in
            // front to parse it as a URL.
            const QUrlQuery query(QUrl::fromEncoded("http://h" + req.target));
            QCOMPARE(query.queryItemValue("channel"), QStringLiteral("beta"));
            // The bound has 13 digits: a clock in milliseconds passes it, while one in seconds has
            // 10 digits and falls far short.
            QVERIFY(query.queryItemValue("t").toLongLong() > 1'600'000'000'000LL);
            // The added parameter comes after the address's own query items and does not replace
            // them.
            QCOMPARE(query.queryItems().last().first, QStringLiteral("t"));
        }
    }

    void apiAnswerSize_data()
    {
        QTest::addColumn<int>("games");
        QTest::addColumn<int>("paddingMiB");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("accepted");
        // A catalogue far larger than any real one is still read.
        QTest::newRow("20,000 games") << 20000 << 0 << true << true;
        // 31 MiB of padding leaves 1 MiB below the 32 MiB limit for the JSON around it.
        QTest::newRow("just under the cap") << 1 << 31 << true << true;
        // Past 32 MiB the answer is refused while it arrives, announced
        // length or not.
        QTest::newRow("over the cap, length announced") << 1 << 64 << true << false;
        QTest::newRow("over the cap, no length") << 1 << 64 << false << false;
    }

    // Serves a catalogue of the size given by the row and checks that it is either read in full or
    // refused with the built-in manifest as fallback. For refused answers the 48 MiB bound lies
    // between the 32 MiB limit and the 64 MiB body, so a client that downloads everything before
    // refusing fails.
    void apiAnswerSize()
    {
        QFETCH(int, games);
        QFETCH(int, paddingMiB);
        QFETCH(bool, withLength);
        QFETCH(bool, accepted);

        QJsonArray entries;
        for (int i = 0; i < games; ++i) {
            // Pads the number to five digits, so 7 gives "game-00007" and the last of 20,000 is
            // "game-19999". The lookup further down builds its id with the same format.
            QJsonObject game = entry(QStringLiteral("game-%1").arg(i, 5, 10, QLatin1Char('0')));
            game.insert("downloadUrl", QStringLiteral("http://127.0.0.1:1/files/game-%1.zip").arg(i));
            game.insert("coverUrl", QStringLiteral("http://127.0.0.1:1/covers/game-%1.png").arg(i));
            entries.append(game);
        }
        // The padded entry takes the place of the first one, so the number of games still matches
        // the row. The letter x takes one byte in UTF-8, so the body grows by the stated size.
        if (paddingMiB > 0)
            entries[0] = QJsonObject{{"id", "padded"},
                                     {"description", QString(paddingMiB * 1024 * 1024, QLatin1Char('x'))}};
        const QByteArray body = json(QJsonObject{{"games", entries}});

        TestServer server;
        QVERIFY(server.start());
        TestServer::Route route = TestServer::Route::bytes(body);
        route.getNoLength = !withLength;
        server.setRoute("/catalogue", route);

        GameManifest manifest;
        QSignalSpy fetched(&manifest, &GameManifest::remoteFetched);
        QSignalSpy failed(&manifest, &GameManifest::fetchFailed);
        QSignalSpy fromEmbedded(&manifest, &GameManifest::loadedFromEmbedded);
        manifest.fetch(server.url("/catalogue").toString());
        // Either signal ends the wait, so a wrong outcome fails in the checks below and not by
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(fetched.count() + failed.count() > 0, 30000);

        if (accepted) {
            QCOMPARE(failed.count(), 0);
            QCOMPARE(manifest.games().size(), games);
            const QString last = QStringLiteral("game-%1").arg(games - 1, 5, 10, QLatin1Char('0'));
            QVERIFY(manifest.game(paddingMiB > 0 ? QStringLiteral("padded") : last));
            return;
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Catalogue answer too large"));
        // An oversized answer is handled like any other failed request: the built-in manifest is
        // loaded.
        QCOMPARE(fromEmbedded.count(), 1);
        QVERIFY(!manifest.game(QStringLiteral("padded")));
        // Refused on the way in: the transfer stopped not far past the cap
        // (what the sockets still held), well before the end.
        QVERIFY2(server.bodyBytesSent("/catalogue") < 48 * 1024 * 1024,
                 qPrintable(QString::number(server.bodyBytesSent("/catalogue"))));
    }

    // The rows fix the layout: program bytes, 8-byte marker, scrambled document, 8-byte length.
    // With a length L, the marker must start at size - 16 - L, which is why 16 bytes is the least
    // a file needs.
    void payloadBoundaries_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("expected");

        const QByteArray doc = json(QJsonObject{{"games", QJsonArray{entry("payload-game")}}});
        const QByteArray scrambled = ManifestPayload::scramble(doc);
        const QByteArray marker("OVAPPEND");
        const qint64 L = scrambled.size();
        using R = ManifestPayload::Result;

        // 8 marker bytes + 7 digits = 15, one byte short of a marker and a length.
        QTest::newRow("shorter than 16 bytes") << QByteArray("OVAPPEND1234567") << int(R::TooShort);
        QTest::newRow("length 0") << (QByteArray("program") + marker + lengthBytes(0))
                                  << int(R::BadLength);
        QTest::newRow("negative length") << (QByteArray("program") + marker + lengthBytes(-5))
                                         << int(R::BadLength);
        // marker + payload + length only: L == size - 16 exactly.
        QTest::newRow("length = size - 16") << (marker + scrambled + lengthBytes(L)) << int(R::Found);
        // The file is L + 16 bytes long, so a length of L + 1 would put the marker one byte before
        // the start. That counts as a bad length, and no marker is compared.
        QTest::newRow("length = size - 15") << (marker + scrambled + lengthBytes(L + 1))
                                            << int(R::BadLength);
        QTest::newRow("wrong marker") << (QByteArray("prog") + "OVAPPENX" + scrambled + lengthBytes(L))
                                      << int(R::BadMarker);
        // The file has 4 + 8 + 1 + L + 8 = L + 21 bytes, so the marker is expected at offset 5. It
        // starts at offset 4, and the bytes found are "VAPPENDx".
        QTest::newRow("marker shifted by one") << (QByteArray("prog") + marker + "x" + scrambled
                                                   + lengthBytes(L))
                                               << int(R::BadMarker);
        // Everything is located from the end, so the size of the program in front makes no
        // difference.
        QTest::newRow("with program before it") << (QByteArray(1000, 'p') + marker + scrambled
                                                    + lengthBytes(L))
                                                << int(R::Found);
    }

    // Checks the reader's result code first, then what the manifest makes of the same file.
    void payloadBoundaries()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, expected);
        const QString path = TestProfile::freshDir("boundary") + "/program";
        {
            // The scope closes the file, so its bytes are on disk before the reader opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        QByteArray out;
        QCOMPARE(int(ManifestPayload::read(path, &out)), expected);

        GameManifest manifest;
        manifest.setExecutablePath(path);
        QSignalSpy loaded(&manifest, &GameManifest::manifestLoaded);
        // Anything but Found leaves the manifest empty and silent: no manifestLoaded, in contrast
        // to a found payload with unreadable JSON.
        manifest.loadAppended();
        if (expected == int(ManifestPayload::Result::Found)) {
            QCOMPARE(loaded.count(), 1);
            QCOMPARE(ids(manifest), QStringList{"payload-game"});
        } else {
            QCOMPARE(loaded.count(), 0);
            QVERIFY(manifest.games().isEmpty());
        }
    }

    // An unreadable path is reported before the output is needed, so a null buffer is accepted
    // here.
    void missingExecutableHasNoPayload()
    {
        QCOMPARE(int(ManifestPayload::read(TestProfile::root() + "/no/such/file", nullptr)),
                 int(ManifestPayload::Result::Unreadable));
    }

    void scrambleUsesTheBuildKey()
    {
        // 45 bytes cover the 20-byte key twice plus 5 more, enough to see it repeat.
        const QByteArray plain(45, '\0');
        const QByteArray scrambled = ManifestPayload::scramble(plain);
        // XOR with zero bytes exposes the key, repeating every 20 bytes.
        QCOMPARE(scrambled.left(20), QByteArray(ORVANE_PAYLOAD_KEY));
        QCOMPARE(scrambled.mid(20, 20), scrambled.left(20));
        // XOR with the same key undoes itself, so one function both scrambles and restores.
        QCOMPARE(ManifestPayload::scramble(scrambled), plain);
    }

    // Marker and length are right here; just the content fails to parse. So manifestLoaded means
    // that a payload was found, not that it held any games.
    void payloadThatIsNotJsonStillSignals()
    {
        GameManifest manifest;
        manifest.setExecutablePath(writeExecutable("notjson", ManifestPayload::makeTail("not json {")));
        QSignalSpy loaded(&manifest, &GameManifest::manifestLoaded);
        manifest.loadAppended();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(manifest.games().isEmpty());
    }

    // The API is merged over the payload; a key the API leaves out blanks
    // the value the payload gave, and the API cannot redirect the catalogue.
    void laterDocumentBlanksFieldAndKeepsApiUrl()
    {
        TestServer server;
        QVERIFY(server.start());
        QJsonObject apiEntry = entry("shared");
        apiEntry.insert("downloadUrl", "http://127.0.0.1/v2.zip");
        server.setRoute("/api", TestServer::Route::bytes(json(QJsonObject{
                                    {"apiUrl", "http://127.0.0.1:1/elsewhere"},
                                    {"games", QJsonArray{apiEntry}}})));
        // Taken after start(), because the address includes the port the server is listening on.
        const QString apiUrl = server.url("/api").toString();

        QJsonObject payloadEntry = entry("shared", "from the payload");
        payloadEntry.insert("downloadUrl", "http://127.0.0.1/v1.zip");
        // The API entry has no fileSize, so this 99 must be back to 0 after the merge.
        payloadEntry.insert("fileSize", 99);
        const QByteArray tail = ManifestPayload::makeTail(json(QJsonObject{
            {"apiUrl", apiUrl}, {"games", QJsonArray{payloadEntry, entry("payload-only", "kept")}}}));

        GameManifest manifest;
        manifest.setExecutablePath(writeExecutable("blank", tail));
        QSignalSpy fetched(&manifest, &GameManifest::remoteFetched);
        // With no configured address the fetch reads the payload and then requests the apiUrl
        // found in it.
        manifest.fetch(QString());
        // The payload is read synchronously, before any answer.
        QCOMPARE(manifest.game("shared")->description, QStringLiteral("from the payload"));
        QTRY_COMPARE(fetched.count(), 1);

        GameInfo *shared = manifest.game("shared");
        QVERIFY(shared);
        // The later entry replaces the earlier one field by field, absent keys included: the
        // description becomes empty and the size 0, while downloadUrl moves from v1 to v2.
        QVERIFY(shared->description.isEmpty());
        QCOMPARE(shared->fileSize, qint64(0));
        QCOMPARE(shared->downloadUrl, QStringLiteral("http://127.0.0.1/v2.zip"));
        // Games the API does not mention stay as the payload gave them.
        QCOMPARE(manifest.game("payload-only")->description, QStringLiteral("kept"));
        // The answer named a different apiUrl, but the first one is kept.
        QCOMPARE(manifest.apiUrl(), apiUrl);
    }

    // A value that cannot be used becomes 0, the same as an absent one. The three number fields do
    // not all accept the same forms.
    void fieldConversions_data()
    {
        QTest::addColumn<QByteArray>("gameJson");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<int>("connectionCount");
        QTest::addColumn<int>("retryCount");

        // 123456789012 does not fit in 32 bits, so fileSize has to be handled as a 64-bit value
        // throughout.
        QTest::newRow("numbers") << QByteArray(R"({"id":"g","fileSize":123456789012,"connectionCount":8,"retryCount":3})")
                                 << qint64(123456789012) << 8 << 3;
        // fileSize may also be a string of digits; this one is 5 GiB, again beyond 32 bits.
        QTest::newRow("fileSize as digit string") << QByteArray(R"({"id":"g","fileSize":"5368709120"})")
                                                  << qint64(5368709120) << 0 << 0;
        // The counts, unlike fileSize, are not taken from strings.
        QTest::newRow("counts as digit strings") << QByteArray(R"({"id":"g","connectionCount":"8","retryCount":"2"})")
                                                 << qint64(0) << 0 << 0;
        // A fraction is rejected as a whole: 4.5 gives 0, not 4.
        QTest::newRow("counts with fractions") << QByteArray(R"({"id":"g","connectionCount":4.5,"retryCount":1.25})")
                                               << qint64(0) << 0 << 0;
        // 2^32 and its negative lie outside the range of an int and give 0.
        QTest::newRow("counts beyond 32 bits") << QByteArray(R"({"id":"g","connectionCount":4294967296,"retryCount":-4294967296})")
                                               << qint64(0) << 0 << 0;
        // "12 MB" is not all digits, so it gives 0 and not 12. The numeric name does not stop the
        // entry from being stored.
        QTest::newRow("wrong types") << QByteArray(R"({"id":"g","fileSize":"12 MB","name":5,"connectionCount":null})")
                                     << qint64(0) << 0 << 0;
        QTest::newRow("all absent") << QByteArray(R"({"id":"g"})") << qint64(0) << 0 << 0;
    }

    // The row's JSON is spliced in as raw text, so the parser sees each number exactly as written
    // in the table.
    void fieldConversions()
    {
        QFETCH(QByteArray, gameJson);
        QFETCH(qint64, fileSize);
        QFETCH(int, connectionCount);
        QFETCH(int, retryCount);
        GameManifest manifest;
        manifest.setExecutablePath(writeExecutable(
            "conv", ManifestPayload::makeTail("{\"games\":[" + gameJson + "]}")));
        manifest.loadAppended();
        GameInfo *g = manifest.game("g");
        QVERIFY(g);
        QCOMPARE(g->fileSize, fileSize);
        QCOMPARE(g->connectionCount, connectionCount);
        QCOMPARE(g->retryCount, retryCount);
    }

    void everyFieldIsRead()
    {
        const QByteArray doc =
            R"({"games":[)"
            R"({"id":"plain","name":"ignored"},)"
            R"({"name":"no id"},)"
            R"(7,)"
            R"({"id":"full","name":"Full Game","version":"2.1","downloadUrl":"http://127.0.0.1/full.zip",)"
            R"("partUrls":["http://127.0.0.1/full.001","http://127.0.0.1/full.002"],)"
            R"("partHashes":["aa11","bb22"],)"
            R"("fileSize":10,"fileHash":"ABCDEF","coverUrl":"c.png","bannerUrl":"b.png",)"
            R"("accentColor":"#123456","description":"d","installType":"installer","installDir":"Full",)"
            R"("launchExe":"full.exe","launchArgs":"-x 'y z'","installerArgs":"/S /D","connectionCount":6,)"
            R"("retryCount":2},)"
            R"({"id":"twice","name":"first"},)"
            R"({"id":"twice","name":"second"}]})";
        GameManifest manifest;
        manifest.setExecutablePath(writeExecutable("full", ManifestPayload::makeTail(doc)));
        manifest.loadAppended();
        // In the document's order, a repeated id at its first place.
        QCOMPARE(ids(manifest), (QStringList{"plain", "full", "twice"}));
        QCOMPARE(manifest.game("twice")->name, QStringLiteral("second"));
        QVERIFY(!manifest.game(""));
        QVERIFY(!manifest.game("missing"));

        GameInfo *g = manifest.game("full");
        QCOMPARE(g->parent(), &manifest);
        QCOMPARE(g->name, QStringLiteral("Full Game"));
        QCOMPARE(g->version, QStringLiteral("2.1"));
        QCOMPARE(g->downloadUrl, QStringLiteral("http://127.0.0.1/full.zip"));
        QCOMPARE(g->partUrls, (QStringList{"http://127.0.0.1/full.001", "http://127.0.0.1/full.002"}));
        QCOMPARE(g->partHashes, (QStringList{"aa11", "bb22"}));
        QCOMPARE(g->fileSize, qint64(10));
        QCOMPARE(g->fileHash, QStringLiteral("ABCDEF"));
        QCOMPARE(g->coverUrl, QStringLiteral("c.png"));
        QCOMPARE(g->bannerUrl, QStringLiteral("b.png"));
        QCOMPARE(g->accentColor, QStringLiteral("#123456"));
        QCOMPARE(g->description, QStringLiteral("d"));
        QCOMPARE(g->installType, QStringLiteral("installer"));
        QCOMPARE(g->installDir, QStringLiteral("Full"));
        QCOMPARE(g->launchExe, QStringLiteral("full.exe"));
        QCOMPARE(g->launchArgs, QStringLiteral("-x 'y z'"));
        QCOMPARE(g->installerArgs, QStringLiteral("/S /D"));
        QCOMPARE(g->connectionCount, 6);
        QCOMPARE(g->retryCount, 2);
        QVERIFY(g->filePath.isEmpty());
        QVERIFY(!g->addedAt.isValid());
    }

    void laterDocumentLeadsTheOrder()
    {
        GameManifest manifest;
        manifest.setExecutablePath(writeExecutable(
            "order1", ManifestPayload::makeTail(R"({"games":[{"id":"zeta"},{"id":"alpha"},{"id":"mid"}]})")));
        manifest.loadAppended();
        QCOMPARE(manifest.order(), (QStringList{"zeta", "alpha", "mid"}));
        QCOMPARE(ids(manifest), manifest.order());
        manifest.setExecutablePath(writeExecutable(
            "order2", ManifestPayload::makeTail(R"({"games":[{"id":"mid"},{"id":"new"}]})")));
        manifest.loadAppended();
        QCOMPARE(manifest.order(), (QStringList{"mid", "new", "zeta", "alpha"}));
        QCOMPARE(ids(manifest), manifest.order());
    }

    void builtInManifestYieldsNewGame()
    {
        GameManifest manifest;
        QStringList order;
        connect(&manifest, &GameManifest::manifestLoaded, [&] { order << "loaded"; });
        connect(&manifest, &GameManifest::loadedFromEmbedded, [&] { order << "embedded"; });
        manifest.loadEmbedded();
        // The order matters to listeners: manifestLoaded comes first, so the games are in place
        // when loadedFromEmbedded arrives. Both are emitted within the call.
        QCOMPARE(order, (QStringList{"loaded", "embedded"}));
        QCOMPARE(ids(manifest), QStringList{"new-game"});
        GameInfo *g = manifest.game("new-game");
        QCOMPARE(g->name, QStringLiteral("New Game"));
        QCOMPARE(g->installType, QStringLiteral("archive"));
        QCOMPARE(g->fileSize, qint64(0));
        QVERIFY(g->downloadUrl.isEmpty());
        QVERIFY(g->launchExe.isEmpty());
        // The built-in document brings an apiUrl of its own, which loading it makes available.
        QVERIFY(manifest.apiUrl().startsWith("https://"));
    }

    // The test program carries no payload of its own.
    void runningExecutableHasNoPayload()
    {
        // No executable path is set, so the manifest falls back to the running program.
        GameManifest manifest;
        QSignalSpy loaded(&manifest, &GameManifest::manifestLoaded);
        manifest.fetch(QString());
        // Nothing is expected, so there is no signal to wait for; the pause lets a late one show
        // up.
        QTest::qWait(50);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(manifest.games().isEmpty());
    }
};

// The .moc include has to follow the class: Q_OBJECT is used in a .cpp here, and the generated
// code needs the full definition.
ORVANE_TEST_MAIN(GameManifestTest)
#include "tst_gamemanifest.moc"
