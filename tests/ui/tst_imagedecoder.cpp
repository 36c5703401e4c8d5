/*
 * Checks that the image decoder refuses unsuitable files and scales the rest to a requested box,
 * first through the direct decode call and then through the asynchronous request. Small fixture
 * files are written for each case, among them a PNG that declares a huge size but holds no pixels.
 * The request test follows one image from a pending request through the event loop to the callback
 * and the cached result, and then does the same for a refused image and for a context destroyed
 * early.
 */
#include "testprofile.h"

#include "ui/imagedecoder.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QtTest>

namespace {

// Returns an empty path if saving fails. The single flat colour survives both PNG and scaling, so
// a decoded image can be checked by one pixel whatever its size.
QString writeImage(const QString &name, const QSize &size)
{
    const QString path = TestProfile::freshDir(QStringLiteral("images")) + QLatin1Char('/') + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    return image.save(path, "PNG") ? path : QString();
}

// A PNG that is all header: its size is declared and nothing else. Anything
// that read its pixels would fail, anything that trusted it would allocate
// gigabytes.
QString writeHeaderOnly(const QString &name, quint32 width, quint32 height)
{
    // Thirteen bytes is the fixed size of a PNG header's data: width in bytes 0 to 3, height in 4
    // to 7, then depth and colour type. The last three stay zero, which are the standard
    // compression and filter methods and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian(width, ihdr.data());
    qToBigEndian(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // RGB
    QByteArray chunk(4, '\0');
    // The length field counts the 13 data bytes, not the chunk's name or checksum, and is
    // big-endian like the other numbers in a PNG.
    qToBigEndian(quint32(ihdr.size()), chunk.data());
    chunk += "IHDR" + ihdr;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(0), crc.data());
    const QString path = TestProfile::freshDir(QStringLiteral("images")) + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The whole file is 33 bytes: 8 of signature, 4 of length, 4 of name, 13 of data and 4 of
    // checksum.
    file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk + crc);
    return path;
}

} // namespace

class ImageDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    void decodeChecksBeforeDecoding_data();
    void decodeChecksBeforeDecoding();
    void requestAnswersOnTheWindowThread();
};

void ImageDecoderTest::decodeChecksBeforeDecoding_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("expected"); // invalid: refused

    // An image smaller than the box is not enlarged, even in the mode that covers the box.
    QTest::newRow("small image kept at its size") << "small" << QSize(72, 72) << int(Qt::KeepAspectRatioByExpanding)
                                                 << QSize(40, 30);
    // To cover 72 x 72, the 3000 x 1000 image is scaled by its shorter side: the height becomes 72
    // and the width 3 x 72 = 216.
    QTest::newRow("large image decoded to cover the box") << "wide" << QSize(72, 72)
                                                          << int(Qt::KeepAspectRatioByExpanding) << QSize(216, 72);
    // To fit inside 600 x 600, the longer side decides: the width becomes 600 and the height 200.
    QTest::newRow("large image decoded to fit the box") << "wide" << QSize(600, 600) << int(Qt::KeepAspectRatio)
                                                        << QSize(600, 200);
    // The fixture is maxSide wide, so the literal 8192 also pins that constant. The next row is
    // one wider and just 2 pixels high, which shows that the cap applies to a side and not to the
    // area.
    QTest::newRow("just at the pixel cap") << "at-cap" << QSize(8192, 8192) << int(Qt::KeepAspectRatio) << QSize(8192, 2);
    QTest::newRow("one pixel wider than the cap") << "over-cap" << QSize(64, 64) << int(Qt::KeepAspectRatio) << QSize();
    QTest::newRow("header claims 30000 x 30000") << "huge-header" << QSize(72, 72)
                                                 << int(Qt::KeepAspectRatioByExpanding) << QSize();
    // This fixture measures 4 x 4 pixels, so its dimensions give no reason to refuse it; the
    // file's length does.
    QTest::newRow("file over the byte cap") << "big-file" << QSize(72, 72) << int(Qt::KeepAspectRatio) << QSize();
    QTest::newRow("not an image") << "text" << QSize(72, 72) << int(Qt::KeepAspectRatio) << QSize();
    QTest::newRow("missing file") << "missing" << QSize(72, 72) << int(Qt::KeepAspectRatio) << QSize();
}

void ImageDecoderTest::decodeChecksBeforeDecoding()
{
    QFETCH(QString, fixture);
    QFETCH(QSize, box);
    QFETCH(int, mode);
    QFETCH(QSize, expected);

    QString path;
    if (fixture == QLatin1String("small")) {
        path = writeImage(QStringLiteral("small.png"), QSize(40, 30));
    } else if (fixture == QLatin1String("wide")) {
        path = writeImage(QStringLiteral("wide.png"), QSize(3000, 1000));
    } else if (fixture == QLatin1String("at-cap")) {
        path = writeImage(QStringLiteral("at-cap.png"), QSize(ImageDecoder::maxSide, 2));
    } else if (fixture == QLatin1String("over-cap")) {
        path = writeImage(QStringLiteral("over-cap.png"), QSize(ImageDecoder::maxSide + 1, 2));
    } else if (fixture == QLatin1String("huge-header")) {
        path = writeHeaderOnly(QStringLiteral("huge.png"), 30000, 30000);
    } else if (fixture == QLatin1String("big-file")) {
        path = writeImage(QStringLiteral("big.png"), QSize(4, 4));
        // The PNG is padded with maxFileBytes zero bytes, which puts it over the cap by its own
        // original size. The QFile closes at the end of the branch, so the padding is on disk
        // before decode opens the file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(QByteArray(int(ImageDecoder::maxFileBytes), '\0')) > 0);
    } else if (fixture == QLatin1String("text")) {
        path = TestProfile::freshDir(QStringLiteral("images")) + QStringLiteral("/cover.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no image");
    } else {
        path = TestProfile::root() + QStringLiteral("/no-such-cover.png");
    }
    // Without this check, a fixture that could not be written would let the rows that expect a
    // refusal pass for the wrong reason.
    QVERIFY(!path.isEmpty());

    QString error;
    const QImage image = ImageDecoder::decode(path, box, Qt::AspectRatioMode(mode), &error);
    // QSize() is invalid and marks the rows to be refused. Those need both a null image and an
    // error text, and have no size or colour to compare.
    if (!expected.isValid()) {
        QVERIFY(image.isNull());
        QVERIFY2(!error.isEmpty(), "a refusal says why");
        return;
    }
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), expected);
    // The centre pixel shows that real picture data was decoded, not just an image of the right
    // size allocated.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(10, 120, 200));
}

// The answer comes through the event loop, once per image and size; a
// refusal is an answer too, and a gone context gets none.
void ImageDecoderTest::requestAnswersOnTheWindowThread()
{
    ImageDecoder *decoder = ImageDecoder::instance();
    const QString path = writeImage(QStringLiteral("cover.png"), QSize(400, 300));
    const QSize box(80, 80);
    QVERIFY(!decoder->isDone(path, box, Qt::KeepAspectRatioByExpanding));

    QObject context;
    int answers = 0;
    QThread *answeredOn = nullptr;
    const auto ready = [&] {
        ++answers;
        answeredOn = QThread::currentThread();
    };
    // Two identical requests in a row must each get their own answer, hence the 2 below. The null
    // result straight after them shows that request returns before an image is available.
    decoder->request(path, box, Qt::KeepAspectRatioByExpanding, &context, ready);
    decoder->request(path, box, Qt::KeepAspectRatioByExpanding, &context, ready);
    QVERIFY(decoder->cached(path, box, Qt::KeepAspectRatioByExpanding).isNull());
    QTRY_COMPARE(answers, 2);
    // The callback may touch widgets, since it runs on the application's thread wherever the
    // decoding took place.
    QCOMPARE(answeredOn, QCoreApplication::instance()->thread());
    QVERIFY(decoder->isDone(path, box, Qt::KeepAspectRatioByExpanding));
    // Covering 80 x 80 from 400 x 300 makes the height 80 and the width 400 x 80 / 300 = 106.67,
    // cut down to 106.
    QCOMPARE(decoder->cached(path, box, Qt::KeepAspectRatioByExpanding).size(), QSize(106, 80));
    // Another size is another image.
    QVERIFY(!decoder->isDone(path, QSize(40, 40), Qt::KeepAspectRatioByExpanding));

    const QString huge = writeHeaderOnly(QStringLiteral("huge-cover.png"), 30000, 30000);
    answers = 0;
    decoder->request(huge, box, Qt::KeepAspectRatioByExpanding, &context, ready);
    QTRY_COMPARE(answers, 1);
    // A refused image counts as done but has no cached picture. Callers need isDone to tell a
    // refusal from an image that is still pending.
    QVERIFY(decoder->isDone(huge, box, Qt::KeepAspectRatioByExpanding));
    QVERIFY(decoder->cached(huge, box, Qt::KeepAspectRatioByExpanding).isNull());

    const QString other = writeImage(QStringLiteral("other.png"), QSize(50, 50));
    bool called = false;
    {
        // The context dies at the end of this block, before the event loop runs again. The
        // decoding still completes and isDone turns true, but the callback must be dropped; called
        // is declared outside so that a late call could still be noticed.
        QObject gone;
        decoder->request(other, box, Qt::KeepAspectRatio, &gone, [&called] { called = true; });
    }
    QTRY_VERIFY(decoder->isDone(other, box, Qt::KeepAspectRatio));
    // One more pass over the event queue gives a callback that was wrongly queued the chance to
    // run before the check.
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

// The tests need an application object: answers arrive through its event loop, and the thread
// check dereferences QCoreApplication::instance().
ORVANE_TEST_MAIN_WITH(QApplication, ImageDecoderTest)
#include "tst_imagedecoder.moc"
