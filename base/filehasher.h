#pragma once

#include <QString>

#include <atomic>

// Streaming SHA-256 of a file through OpenSSL (several times faster than
// QCryptographicHash here, which matters for multi-gigabyte games).
namespace FileHasher {

// Lower-case hexadecimal digest; empty when the file cannot be opened, a read
// fails part way, or once `cancel` (looked at between blocks) turns true.
QString sha256Hex(const QString &path, const std::atomic<bool> *cancel = nullptr);

}
