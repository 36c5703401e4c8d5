#include "base/textutils.h"
#include "testprofile.h"

#include <QtTest>

class TextUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void formatSize_data();
    void formatSize();
    void formatSpeed_data();
    void formatSpeed();
    void fileNameFromUrl_data();
    void fileNameFromUrl();
    void hostileNamesStayInTheirFolder_data();
    void hostileNamesStayInTheirFolder();
    void windowsDeviceNames_data();
    void windowsDeviceNames();
    void isHttpUrl_data();
    void isHttpUrl();
    void addressesShownWithoutKeys_data();
    void addressesShownWithoutKeys();
};

void TextUtilsTest::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("negative") << qint64(-5) << "-5 B";
    QTest::newRow("large negative stays bytes") << qint64(-5000000) << "-5000000 B";
    QTest::newRow("below KB") << qint64(1023) << "1023 B";
    QTest::newRow("one KB") << qint64(1024) << "1.0 KiB";
    QTest::newRow("KB rounding") << qint64(1536) << "1.5 KiB";
    QTest::newRow("top of KB") << qint64(1048575) << "1024.0 KiB";
    QTest::newRow("one MB") << qint64(1048576) << "1.0 MiB";
    QTest::newRow("top of MB") << qint64(1073741823) << "1024.0 MiB";
    QTest::newRow("one GB") << qint64(1073741824) << "1.00 GiB";
    QTest::newRow("no TB step") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120.00 GiB";
}

void TextUtilsTest::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(::formatSize(bytes), text);
}

void TextUtilsTest::formatSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 B/s";
    QTest::newRow("threshold before rounding") << 1023.6 << "1024 B/s";
    QTest::newRow("one KB/s") << 1024.0 << "1.0 KiB/s";
    QTest::newRow("1.5 KB/s") << 1536.0 << "1.5 KiB/s";
    QTest::newRow("just below MB/s") << 1048575.0 << "1024.0 KiB/s";
    QTest::newRow("one MB/s") << 1048576.0 << "1.0 MiB/s";
    QTest::newRow("12.3 MB/s") << 12.3 * 1048576.0 << "12.3 MiB/s";
    QTest::newRow("one GB/s") << 1073741824.0 << "1.00 GiB/s";
}

void TextUtilsTest::formatSpeed()
{
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(::formatSpeed(speed), text);
}

void TextUtilsTest::fileNameFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "https://example.com/files/game.zip" << "game.zip";
    QTest::newRow("no path") << "https://example.com" << "unknown_file";
    QTest::newRow("single slash") << "https://example.com/" << "unknown_file";
    QTest::newRow("trailing slash") << "https://example.com/files/" << "unknown_file";
    QTest::newRow("query and fragment ignored")
        << "https://example.com/files/game%20v2.zip?token=abc/def.exe#x/y" << "game v2.zip";
    QTest::newRow("decoded twice") << "https://example.com/a/b%2520c.zip" << "b c.zip";
    QTest::newRow("utf-8 name") << "https://example.com/%E6%B8%B8%E6%88%8F.zip"
                                << QString::fromUtf8("\xE6\xB8\xB8\xE6\x88\x8F.zip");
    QTest::newRow("not a URL") << "just words" << "unknown_file";
    QTest::newRow("empty") << "" << "unknown_file";
    QTest::newRow("dots inside a name are fine") << "https://h/a/v1..2.zip" << "v1..2.zip";
#ifdef Q_OS_WIN
    // Windows drops trailing dots, so nothing of this name would be left.
    QTest::newRow("three dots") << "https://h/a/..." << "unknown_file";
#else
    QTest::newRow("three dots is a name") << "https://h/a/..." << "...";
#endif
}

void TextUtilsTest::fileNameFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(::fileNameFromUrl(url), name);
}

// Every caller joins the result to a download folder. Whatever the address,
// the joined path must name a direct child of that folder.
void TextUtilsTest::hostileNamesStayInTheirFolder_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("double-encoded traversal")
        << "https://h/a/..%252F..%252Fevil.exe" << ".._.._evil.exe";
    QTest::newRow("encoded traversal") << "https://h/a/..%2F..%2Fevil.exe" << "evil.exe";
    QTest::newRow("double-encoded backslash")
        << "https://h/a/..%255C..%255Cevil.exe" << ".._.._evil.exe";
    QTest::newRow("encoded backslash") << "https://h/a/..%5C..%5Cevil.exe" << ".._.._evil.exe";
    QTest::newRow("dot-dot segment") << "https://h/a/%252E%252E" << "unknown_file";
    QTest::newRow("encoded dot-dot") << "https://h/a/%2E%2E" << "unknown_file";
    QTest::newRow("single dot") << "https://h/a/%252E" << "unknown_file";
    QTest::newRow("absolute path smuggled") << "https://h/x/%252Fetc%252Fpasswd" << "_etc_passwd";
    QTest::newRow("nul byte") << "https://h/a/game.zip%2500.exe" << "game.zip_.exe";
    QTest::newRow("newline") << "https://h/a/a%250Ab.zip" << "a_b.zip";
    QTest::newRow("escape character") << "https://h/a/%251B%5B31mred" << "_[31mred";
    QTest::newRow("DEL") << "https://h/a/x%257Fy" << "x_y";
    QTest::newRow("only a slash after decoding") << "https://h/a/%252F" << "_";
#ifdef Q_OS_WIN
    QTest::newRow("drive letter") << "https://h/a/C%253A%255Cwin.ini" << "C__win.ini";
    QTest::newRow("reserved characters") << "https://h/a/a%253Cb%253E%2522%257C%253F%252A" << "a_b_____";
    QTest::newRow("trailing dots and spaces") << "https://h/a/setup.exe.%2520." << "setup.exe";
    QTest::newRow("only dots and spaces") << "https://h/a/.%2520." << "unknown_file";
    QTest::newRow("device name") << "https://h/a/aux.txt" << "_aux.txt";
    QTest::newRow("device name in capitals") << "https://h/a/CON" << "_CON";
    QTest::newRow("device name after trailing dots go") << "https://h/a/nul.%2520." << "_nul";
#endif
}

void TextUtilsTest::hostileNamesStayInTheirFolder()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    const QString result = ::fileNameFromUrl(url);
    QCOMPARE(result, name);

    // An absolute folder of this system: "/srv" would be relative to the
    // current drive on Windows.
    const QString folder = QDir::cleanPath(QDir::temp().absoluteFilePath(QStringLiteral("downloads")));
    const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + result);
    QCOMPARE(QFileInfo(joined).absolutePath(), folder);
    QVERIFY(!result.contains(QLatin1Char('/')));
    QVERIFY(!result.contains(QLatin1Char('\\')));
    for (const QChar c : result)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(result));
}

void TextUtilsTest::windowsDeviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");
    QTest::newRow("CON") << "CON" << true;
    QTest::newRow("lower case") << "aux" << true;
    QTest::newRow("with an extension") << "nul.txt" << true;
    QTest::newRow("with two extensions") << "PRN.tar.gz" << true;
    QTest::newRow("space before the dot") << "com1 .log" << true;
    QTest::newRow("LPT9") << "lpt9" << true;
    QTest::newRow("COM0 is a file") << "COM0" << false;
    QTest::newRow("COM10 is a file") << "COM10" << false;
    QTest::newRow("longer stem") << "console.txt" << false;
    QTest::newRow("device name later in the name") << "my.aux" << false;
    QTest::newRow("prefix") << "auxiliary" << false;
    QTest::newRow("empty") << "" << false;
}

void TextUtilsTest::windowsDeviceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, device);
    QCOMPARE(isWindowsDeviceName(name), device);
}

void TextUtilsTest::isHttpUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("http");
    QTest::newRow("http") << "http://example.com/a" << true;
    QTest::newRow("https capitals") << "HTTPS://example.com/a" << true;
    QTest::newRow("mixed case") << "hTtP://example.com" << true;
    QTest::newRow("ftp") << "ftp://example.com/a" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("no scheme") << "example.com/a.zip" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("https lookalike") << "httpsx://example.com" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
}

void TextUtilsTest::isHttpUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, http);
    QCOMPARE(::isHttpUrl(url), http);
}

// Error texts reach the window, orvane-get and the log; a signed address's
// key must not.
void TextUtilsTest::addressesShownWithoutKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Qt's transfer error")
        << "Error transferring http://127.0.0.1:8080/files/a.zip?sig=SECRET&exp=1 - server replied: Not Found"
        << "Error transferring http://127.0.0.1:8080/files/a.zip - server replied: Not Found";
    QTest::newRow("user info") << "https://user:pass@example.com/a.bin failed" << "https://example.com/a.bin failed";
    QTest::newRow("fragment") << "see https://example.com/p#token=abc" << "see https://example.com/p";
    QTest::newRow("two addresses") << "http://a.test/x?k=1 -> http://b.test/y?k=2"
                                   << "http://a.test/x -> http://b.test/y";
    QTest::newRow("no address") << "连接超时 (timed out)" << "连接超时 (timed out)";
    QTest::newRow("clean address") << "http://example.com/a.zip" << "http://example.com/a.zip";
}

void TextUtilsTest::addressesShownWithoutKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withUrlsForDisplay(text), shown);
    QVERIFY(!withUrlsForDisplay(text).contains(QLatin1String("SECRET")));
}

ORVANE_TEST_MAIN(TextUtilsTest)
#include "tst_textutils.moc"
