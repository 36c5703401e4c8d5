/*
 * makeTail() writes the tail front to back, while read() finds it from the end of the file: the
 * length gives the marker's position, and the payload follows the marker. Both pass the JSON
 * through scramble().
 */
#include "manifestpayload.h"

#include "buildconfig.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

// Eight characters and the terminating zero; only the eight are written and compared.
const char ManifestPayload::Marker[9] = "OVAPPEND";

// sizeof counts the terminating zero, hence the - 1. scramble() relies on this length for its key
// index.
static_assert(sizeof(ORVANE_PAYLOAD_KEY) - 1 == ManifestPayload::KeyLength,
              "ORVANE_PAYLOAD_KEY must be 20 characters");

QByteArray ManifestPayload::scramble(const QByteArray &data)
{
    static const char key[] = ORVANE_PAYLOAD_KEY;
    QByteArray out(data);
    char *bytes = out.data();
    // The key starts over at byte 20 and with each call, so data must be passed whole, not in
    // chunks.
    for (qsizetype i = 0; i < out.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % KeyLength]);
    return out;
}

ManifestPayload::Result ManifestPayload::read(const QString &path, QByteArray *json,
                                              qint64 *payloadOffset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::Unreadable;
    const qint64 size = file.size();
    if (size < 16)
        return Result::TooShort;

    if (!file.seek(size - 8))
        return Result::Unreadable;
    const QByteArray lengthBytes = file.read(8);
    if (lengthBytes.size() != 8)
        return Result::Unreadable;
    const qint64 length = qFromLittleEndian<qint64>(lengthBytes.constData());
    // Subtracting from size, which is at least 16 here, cannot overflow, whereas adding 16 to a
    // huge length could.
    if (length <= 0 || length > size - 16)
        return Result::BadLength;

    // For a size of 1000 and a length of 100 the marker is at 884, the payload at 892 and the
    // length field at 992.
    const qint64 markerAt = size - length - 16;
    if (!file.seek(markerAt))
        return Result::Unreadable;
    const QByteArray marker = file.read(8);
    if (marker.size() != 8 || std::memcmp(marker.constData(), Marker, 8) != 0)
        return Result::BadMarker;

    const QByteArray payload = file.read(length);
    if (payload.size() != length)
        return Result::Unreadable;
    // Outputs are written only after every check has passed, so a failed read leaves them
    // untouched.
    if (json)
        *json = scramble(payload);
    if (payloadOffset)
        *payloadOffset = markerAt;
    return Result::Found;
}

QByteArray ManifestPayload::makeTail(const QByteArray &json)
{
    QByteArray tail;
    tail.reserve(json.size() + 16);
    tail.append(Marker, 8);
    tail.append(scramble(json));
    char lengthBytes[8];
    // Fixes the byte order whatever the host uses. Empty JSON gives length 0, which read() reports
    // as BadLength.
    qToLittleEndian<qint64>(json.size(), lengthBytes);
    tail.append(lengthBytes, 8);
    return tail;
}
