#include "platform/filereplace.h"
#include "platform/longpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#endif

namespace {

// One rename that replaces whatever `to` names. On failure `err` gets the
// system's error code and `crossDevice` says whether the two names lie on
// different volumes.
bool renameOver(const QString &from, const QString &to, int *err, bool *crossDevice)
{
#ifdef Q_OS_WIN
    const std::wstring f = LongPath::forApi(from);
    const std::wstring t = LongPath::forApi(to);
    // No MOVEFILE_COPY_ALLOWED: across volumes Windows would copy straight
    // over the destination, and a copy that fails half-way would already
    // have destroyed the old file.
    if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    *err = int(code);
    *crossDevice = code == ERROR_NOT_SAME_DEVICE;
    return false;
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *err = errno;
    *crossDevice = *err == EXDEV;
    return false;
#endif
}

} // namespace

bool atomicReplace(const QString &source, const QString &destination, QString *error)
{
    int err = 0;
    bool crossDevice = false;
    if (renameOver(source, destination, &err, &crossDevice))
        return true;
    if (!crossDevice) {
        if (error)
            *error = qt_error_string(err);
        return false;
    }

    // Different volumes: stage a full copy next to the destination so the
    // final step is still a rename on one volume.
    const QFileInfo dest(destination);
    const QString staged = dest.absolutePath() + QStringLiteral("/.")
        + dest.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
    if (!QFile::copy(source, staged)) {
        QFile::remove(staged);
        if (error)
            *error = QStringLiteral("could not copy across file systems");
        return false;
    }
    if (!renameOver(staged, destination, &err, &crossDevice)) {
        QFile::remove(staged);
        if (error)
            *error = qt_error_string(err);
        return false;
    }
    QFile::remove(source);
    return true;
}
