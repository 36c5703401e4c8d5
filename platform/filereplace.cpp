#include "platform/filereplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#ifdef Q_OS_WIN

bool atomicReplace(const QString &source, const QString &destination, QString *error)
{
    const std::wstring from = QDir::toNativeSeparators(source).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(destination).toStdWString();
    // COPY_ALLOWED lets a move across volumes succeed; Windows then copies
    // before it deletes the source, and the destination is replaced only
    // when the copy is complete.
    if (MoveFileExW(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = QStringLiteral("MoveFileExW failed with error %1").arg(GetLastError());
    return false;
}

#else

namespace {

bool renameOver(const QString &from, const QString &to, int *err)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *err = errno;
    return false;
}

} // namespace

bool atomicReplace(const QString &source, const QString &destination, QString *error)
{
    int err = 0;
    if (renameOver(source, destination, &err))
        return true;
    if (err != EXDEV) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }

    // Different file systems: stage a full copy next to the destination so
    // the final step is still a rename on one volume.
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
    if (!renameOver(staged, destination, &err)) {
        QFile::remove(staged);
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    QFile::remove(source);
    return true;
}

#endif
