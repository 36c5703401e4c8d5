#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The catalogue a vendor appends to the executable without rebuilding it.
// The file then ends with
//     "OVAPPEND" | payload (L bytes) | L (signed 64-bit, little-endian)
// where the payload is the manifest JSON XOR-ed with a repeating 20-character
// key chosen at build time (ORVANE_PAYLOAD_KEY). Shared by the program and
// orvane-append-manifest so both always agree on the format.
class ManifestPayload
{
public:
    enum class Result {
        Found,
        Unreadable,   // the file does not open
        TooShort,     // fewer than 16 bytes
        BadLength,    // L <= 0 or L > size - 16
        BadMarker,    // no "OVAPPEND" where L says it starts
    };

    static constexpr int KeyLength = 20;
    static const char Marker[9];

    // The repeating-key XOR; applying it twice gives the input back.
    static QByteArray scramble(const QByteArray &data);

    // Reads the appended payload of a file. On Found, *json gets the
    // unscrambled manifest and *payloadOffset (optional) the offset of the
    // marker, which is where the original program ends.
    static Result read(const QString &path, QByteArray *json, qint64 *payloadOffset = nullptr);

    // Marker, scrambled json and length: the bytes to append to a program.
    static QByteArray makeTail(const QByteArray &json);

private:
    ManifestPayload() = delete;
};
