#pragma once

#include <QByteArray>
#include <QMap>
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

// Writes data as the whole file, making its folder first.
bool writeFile(const QString &path, const QByteArray &data);

// The file's bytes, empty when it cannot be read.
QByteArray readFile(const QString &path);

// The file's bytes, or "<unreadable>" when it cannot be read, so that a
// missing file never passes for an expected empty one.
QByteArray contentsOrUnreadable(const QString &path);

// A ZIP archive of the given files (relative name to bytes), made by the zip
// program in workDir; empty when zip is missing or fails.
QByteArray makeZip(const QString &workDir, const QMap<QString, QByteArray> &files);

// A ZIP archive of `folder`'s content at zipPath, made by the zip program
// (entries stored, not compressed, when `store`); keeps the files' modes.
bool zipFolder(const QString &folder, const QString &zipPath, bool store = false);

// Full path of a program on PATH (or in the sbin folders), empty when absent.
QString findProgram(const QString &name);

} // namespace TestFiles
