#pragma once

#include <QByteArray>
#include <QString>

// Reads the stored names of one archive. Names that are valid UTF-8 (ZIP
// entries flagged as such, tar's pax names, every plain ASCII name) are taken
// as UTF-8. The rest came from a packer that wrote its own 8-bit code page,
// and all of those in one archive are read alike: as GBK when every one of
// them is well-formed GBK, else as CP437, the original DOS code page that
// every byte string decodes in. Not with the ANSI code page of the machine
// that unpacks: ZIP's own rule for unflagged names is CP437, and the machine
// that packed is not the one reading.
//
// Feed every raw name with addName() first (the listing pass), then decode.
// Plain value type without shared state; any thread.
class EntryNameDecoder
{
public:
    enum class Legacy { Gbk, Cp437 };

    void addName(const QByteArray &raw);
    // The code page for names that are not UTF-8, given the names added so far.
    Legacy legacyEncoding() const;
    QString decode(const QByteArray &raw) const;

    static bool isValidUtf8(const QByteArray &raw);
    // Well-formed double-byte GBK (code page 936) that maps to assigned
    // characters; the user-defined areas count as not GBK.
    static bool isValidGbk(const QByteArray &raw);
    static QString fromGbk(const QByteArray &raw);
    static QString fromCp437(const QByteArray &raw);

private:
    bool m_allLegacyGbk = true;
};
