#pragma once

#include <QString>

// Streaming SHA-256 of a file through OpenSSL (several times faster than
// QCryptographicHash here, which matters for multi-gigabyte games).
namespace FileHasher {

// Lower-case hexadecimal digest; empty when the file cannot be opened or a
// read fails part way.
QString sha256Hex(const QString &path);

}
