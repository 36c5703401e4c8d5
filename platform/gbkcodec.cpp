#include "platform/gbkcodec.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QStringDecoder>
#endif

#ifdef Q_OS_WIN

namespace {

constexpr UINT kGbk = 936;

// Converts `size` bytes that are all GBK, or reports false.
bool convertStrict(const char *bytes, int size, QString *out)
{
    const int needed = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (needed <= 0)
        return false;
    QString text(needed, Qt::Uninitialized);
    if (MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, size, reinterpret_cast<wchar_t *>(text.data()),
                            needed)
        != needed)
        return false;
    *out = text;
    return true;
}

} // namespace

bool GbkCodec::isAvailable()
{
    static const bool available = IsValidCodePage(kGbk) != 0;
    return available;
}

QString GbkCodec::decode(const QByteArray &raw)
{
    if (raw.isEmpty() || !isAvailable())
        return {};
    QString text;
    if (convertStrict(raw.constData(), int(raw.size()), &text))
        return text;
    // Windows refuses the whole string for one bad sequence; the good
    // characters around it are kept, one character (one or two bytes) at a time.
    text.clear();
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n;) {
        const bool lead = IsDBCSLeadByteEx(kGbk, static_cast<BYTE>(raw.at(i))) && i + 1 < n;
        const int width = lead ? 2 : 1;
        QString ch;
        if (convertStrict(raw.constData() + i, width, &ch))
            text += ch;
        else
            text += QChar(QChar::ReplacementCharacter);
        i += width;
    }
    return text;
}

#else

bool GbkCodec::isAvailable()
{
    static const bool available = QStringDecoder("GBK").isValid();
    return available;
}

QString GbkCodec::decode(const QByteArray &raw)
{
    if (!isAvailable())
        return {};
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    return gbk.decode(raw);
}

#endif
