#include "install/entrynamedecoder.h"

#include "platform/gbkcodec.h"

#include <QStringDecoder>

namespace {

// Bytes 0x80 to 0xFF of code page 437; the lower half is ASCII.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

void EntryNameDecoder::addName(const QByteArray &raw)
{
    // A UTF-8 name says nothing about the packer's code page, so it leaves the flag alone.
    if (!isValidUtf8(raw) && !isValidGbk(raw))
        m_allLegacyGbk = false;
}

EntryNameDecoder::Legacy EntryNameDecoder::legacyEncoding() const
{
    return m_allLegacyGbk && GbkCodec::isAvailable() ? Legacy::Gbk : Legacy::Cp437;
}

QString EntryNameDecoder::decode(const QByteArray &raw) const
{
    if (isValidUtf8(raw))
        return QString::fromUtf8(raw);
    switch (legacyEncoding()) {
    case Legacy::Gbk:
        return fromGbk(raw);
    case Legacy::Cp437:
        break;
    }
    return fromCp437(raw);
}

bool EntryNameDecoder::isValidUtf8(const QByteArray &raw)
{
    // Qt's decoder counts overlong forms, surrogates, values past Unicode and
    // a sequence cut short as errors, as UTF-8 itself does.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The text is discarded; decoding is what makes hasError() meaningful.
    const QString decoded = utf8.decode(raw);
    Q_UNUSED(decoded);
    return !utf8.hasError();
}

bool EntryNameDecoder::isValidGbk(const QByteArray &raw)
{
    const auto *p = reinterpret_cast<const unsigned char *>(raw.constData());
    const qsizetype n = raw.size();
    // Checks the byte structure first: ASCII advances by one, a lead and trail pair by two. C4 E3
    // is thus one pair, while C4 alone at the end fails.
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c == 0x80 || c == 0xFF || i + 1 >= n)
            return false;
        const unsigned char t = p[i + 1];
        // Trail bytes run from 0x40 to 0xFE without 0x7F. They overlap ASCII, so a 0x5C here is
        // half of a character and not a backslash.
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
        i += 2;
    }
    const QString text = fromGbk(raw);
    // fromGbk() returns nothing when there is no converter, so a non-empty name is then not GBK.
    // An empty name stays valid.
    if (text.isEmpty() != raw.isEmpty())
        return false;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // U+FFFD marks a pair the converter could not map; U+E000 to U+F8FF is Unicode's private
        // use area.
        if (u == 0xFFFD || (u >= 0xE000 && u <= 0xF8FF))
            return false;
    }
    return true;
}

QString EntryNameDecoder::fromGbk(const QByteArray &raw)
{
    return GbkCodec::decode(raw);
}

QString EntryNameDecoder::fromCp437(const QByteArray &raw)
{
    QString out;
    // Each byte becomes exactly one UTF-16 unit.
    out.reserve(raw.size());
    for (const char ch : raw) {
        // char may be signed, which would make high bytes negative and break the index. Byte 0x82
        // gives index 2, U+00E9.
        const auto b = static_cast<unsigned char>(ch);
        out.append(b < 0x80 ? QChar(b) : QChar(kCp437High[b - 0x80]));
    }
    return out;
}
