#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <atomic>

// Joins the parts of a multi-part archive into one file, in blocks of 4 MiB.
// freeJoinedName picks the name to join into.
// Blocking; runs on a worker thread. Another thread may stop it through the
// cancel flag, which is looked at between blocks of the copy and the hashes.
class PartJoiner
{
    Q_DECLARE_TR_FUNCTIONS(PartJoiner)

public:
    // Parts are appended in the given order. partHashes holds the expected
    // SHA-256 of each part in the same order (a missing or empty entry is not
    // checked); each part is checked just before it is copied, so a damaged
    // part stops the join before anything is extracted. When wholeHash is
    // given it receives the digest of the joined file. On failure, and when
    // cancelled, the joined file is deleted and `error` holds the message.
    // joinedPath must be a name nothing exists at (not even a link): the join
    // only creates it, never opens what is there. Every part must be a
    // regular file.
    static bool join(const QStringList &parts, const QString &joinedPath, const QStringList &partHashes,
                     QString *error, QString *wholeHash = nullptr, const std::atomic<bool> *cancel = nullptr);

    // `<archive>.merged`, or `<archive>.merged.N` when something (a file, a
    // link) is already at that name.
    static QString freeJoinedName(const QString &archive);

    // The error of a join or check that was cancelled.
    static QString cancelledMessage();

    // Catalogue digests are hexadecimal in either case, maybe padded.
    static bool digestMatches(const QString &expected, const QString &actual);

    static constexpr qint64 blockSize = 4 << 20;
};
