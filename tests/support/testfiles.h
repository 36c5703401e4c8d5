#pragma once

#include <QByteArray>
#include <QString>

// File helpers for tests that move real data.
namespace TestFiles {

// Writes size pseudo-random bytes (deterministic for a seed) without holding
// the whole file in memory.
bool writeRandomFile(const QString &path, qint64 size, quint32 seed = 1);

// Writes the self-describing content of TestServer::generatedBytes(0, size).
bool writeGeneratedFile(const QString &path, qint64 size);

// Lower-case hexadecimal SHA-256 of a file, empty when it cannot be read.
QByteArray sha256OfFile(const QString &path);
QByteArray sha256(const QByteArray &data);

// Full path of a program on PATH (or in the sbin folders), empty when absent.
QString findProgram(const QString &name);

} // namespace TestFiles
