#include "testprofile.h"

#include "install/entrynamedecoder.h"
#include "platform/gbkcodec.h"

#include <QStringDecoder>
#include <QTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

// Windows always has code page 936; a Linux Qt has GBK only with ICU.
#ifdef Q_OS_WIN
#define requireGbk() QVERIFY(GbkCodec::isAvailable())
#else
#define requireGbk()                                                                                                   \
    do {                                                                                                               \
        if (!GbkCodec::isAvailable())                                                                                  \
            QSKIP("this Qt has no GBK converter");                                                                     \
    } while (false)
#endif

class EntryNameDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    void utf8Validity_data();
    void utf8Validity();
    void gbkValidity_data();
    void gbkDecoding_data();
    void gbkDecoding();
    void gbkValidity();
    void archiveWideChoice_data();
    void archiveWideChoice();
    void cp437MatchesIcu();
};

void EntryNameDecoderTest::utf8Validity_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("valid");

    QTest::newRow("ascii") << QByteArray("bin/game.exe") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("two-byte") << QByteArray("caf\xc3\xa9") << true;
    QTest::newRow("three-byte") << QByteArray("\xe4\xb8\xad") << true;
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x8e\xae") << true;
    QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
    // 0xE4 announces a three-byte sequence, but only one continuation byte follows, so the check
    // has to notice the end of the input inside a character.
    QTest::newRow("cut short at the end") << QByteArray("a\xe4\xb8") << false;
    // The payload bits of 0xC0 0xAF give 0x2F, the slash, in two bytes instead of one. Only the
    // shortest form of a character counts as valid.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three-byte") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("GBK bytes") << QByteArray("\xd6\xd0\xce\xc4") << false;
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << false;
}

void EntryNameDecoderTest::utf8Validity()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, valid);
    QCOMPARE(EntryNameDecoder::isValidUtf8(raw), valid);
}

void EntryNameDecoderTest::gbkValidity_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("valid");

    QTest::newRow("two characters") << QByteArray("\xd6\xd0\xce\xc4.txt") << true;
    QTest::newRow("trail byte 0x40") << QByteArray("\x81\x40") << true;
    QTest::newRow("lead byte at the end") << QByteArray("a\xd6") << false;
    // 0x82 could be a lead byte, but the dot after it is 0x2E, below the lowest trail byte 0x40.
    // The same name decides a case in the archive-wide test.
    QTest::newRow("trail below 0x40") << QByteArray("Caf\x82.txt") << false;
    QTest::newRow("trail 0x7f") << QByteArray("\x81\x7f") << false;
    QTest::newRow("lead 0x80") << QByteArray("\x80\x41") << false;
    QTest::newRow("lead 0xff") << QByteArray("\xff\x41") << false;
    // Well-formed, but the user-defined area holds no real characters.
    QTest::newRow("user-defined area") << QByteArray("\xaa\xa1") << false;
}

void EntryNameDecoderTest::gbkValidity()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, valid);
    requireGbk();
    QCOMPARE(EntryNameDecoder::isValidGbk(raw), valid);
}

// A byte that is not GBK costs only its own character, which comes out as
// no real one (U+FFFD, or a private-use character from ICU): Windows refuses
// a whole string for one such byte, so the characters around it are decoded
// one at a time.
void EntryNameDecoderTest::gbkDecoding_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text"); // '?' where no real character may stand
    QTest::newRow("GBK") << QByteArray("\xd3\xce\xcf\xb7/a.txt") << QString::fromUtf8("游戏/a.txt");
    QTest::newRow("a byte that is no GBK between two characters") << QByteArray("\xd6\xd0\xff\xce\xc4")
                                                                  << QString::fromUtf8("中?文");
}

void EntryNameDecoderTest::gbkDecoding()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    requireGbk();
    const QString decoded = EntryNameDecoder::fromGbk(raw);
    QCOMPARE(decoded.size(), text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = decoded.at(i).unicode();
        if (text.at(i) == QLatin1Char('?'))
            QVERIFY2(u == 0xFFFD || (u >= 0xE000 && u <= 0xF8FF), qPrintable(QString::number(u, 16)));
        else
            QCOMPARE(decoded.at(i), text.at(i));
    }
}

void EntryNameDecoderTest::archiveWideChoice_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("utf-8 only") << QList<QByteArray>{"a.txt", "\xe4\xb8\xad.txt"}
                                << QStringList{"a.txt", QString::fromUtf8("中.txt")};
    QTest::newRow("GBK") << QList<QByteArray>{"\xd6\xd0\xce\xc4.txt", "readme.txt"}
                         << QStringList{QString::fromUtf8("中文.txt"), "readme.txt"};
    // One name that is no GBK sends all legacy names to CP437, including
    // "\x8e" "r" that would pass for a GBK character on its own.
    QTest::newRow("one name is no GBK") << QList<QByteArray>{"\x8erger.txt", "Caf\x82.txt"}
                                        << QStringList{QString::fromUtf8("Ärger.txt"), QString::fromUtf8("Café.txt")};
    // UTF-8 names stay UTF-8 whatever the legacy ones are.
    QTest::newRow("mixed utf-8 and GBK") << QList<QByteArray>{"\xe4\xb8\xad.txt", "\xb2\xe2\xca\xd4.txt"}
                                         << QStringList{QString::fromUtf8("中.txt"), QString::fromUtf8("测试.txt")};
}

void EntryNameDecoderTest::archiveWideChoice()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QStringList, expected);
    requireGbk();
    EntryNameDecoder decoder;
    for (const QByteArray &n : names)
        decoder.addName(n);
    QStringList decoded;
    for (const QByteArray &n : names)
        decoded << decoder.decode(n);
    QCOMPARE(decoded, expected);
}

void EntryNameDecoderTest::cp437MatchesIcu()
{
    // The table is written out by hand; ICU's converter is the reference for
    // the upper half (ICU moves some of the control characters below 0x80
    // about, which names never hold; there both are plain ASCII here).
    QStringDecoder icu("IBM437", QStringDecoder::Flag::Stateless);
    if (!icu.isValid())
        QSKIP("this Qt has no CP437 converter to compare with");
    QByteArray high;
    // The counter is an int because an eight-bit type could not reach the end value 0x100.
    for (int b = 0x80; b < 0x100; ++b)
        high.append(char(b));
    const QString reference = icu.decode(high);
    const QString ours = EntryNameDecoder::fromCp437(high);
    // One character per byte is expected; checking the length first also keeps the at(i) calls on
    // this string in range.
    QCOMPARE(ours.size(), 128);
    for (int i = 0; i < 128; ++i) {
        // 0xE6 is MICRO SIGN in Unicode's and Windows' tables, Greek mu in ICU's.
        if (i + 0x80 == 0xE6) {
            QCOMPARE(ours.at(i), QChar(0x00B5));
            continue;
        }
        QVERIFY2(ours.at(i) == reference.at(i), qPrintable(QStringLiteral("byte 0x%1").arg(i + 0x80, 2, 16)));
    }
    // The loop covers only bytes from 0x80 up, so plain ASCII gets its own check.
    QCOMPARE(EntryNameDecoder::fromCp437("save 01.dat"), QStringLiteral("save 01.dat"));
}

// The class with Q_OBJECT is declared in this source file, not in a header, so the .moc include
// after this line is needed to bring in its meta-object code.
ORVANE_TEST_MAIN(EntryNameDecoderTest)
#include "tst_entrynamedecoder.moc"
