#pragma once

#include <QByteArray>
#include <QString>

// GBK (code page 936), the 8-bit code page of Simplified Chinese Windows,
// decoded with the system's own converter: MultiByteToWideChar on Windows,
// ICU through Qt elsewhere. A Qt built without ICU (the Windows build) has
// no GBK converter of its own. Stateless; any thread.
class GbkCodec
{
public:
    // False where this system has no GBK converter; decode() then gives
    // an empty string.
    static bool isAvailable();

    // The text of `raw`. A byte that is not GBK gives no real character in
    // its place (U+FFFD, or one of the private-use area from ICU); the
    // characters around it are kept.
    static QString decode(const QByteArray &raw);
};
