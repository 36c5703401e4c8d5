#include "partjoiner.h"

#include "base/textutils.h"
#include "base/filehasher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

bool PartJoiner::digestMatches(const QString &expected, const QString &actual)
{
    // An empty digest stands for a failed hash, so it matches nothing, not even an empty
    // expectation.
    return !actual.isEmpty() && expected.trimmed().compare(actual, Qt::CaseInsensitive) == 0;
}

QString PartJoiner::freeJoinedName(const QString &archive)
{
    const QString base = archive + QStringLiteral(".merged");
    QString name = base;
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('.') + QString::number(n);
    return name;
}

QString PartJoiner::cancelledMessage()
{
    return tr("Installation cancelled");
}

bool PartJoiner::join(const QStringList &parts, const QString &joinedPath, const QStringList &partHashes,
                      QString *error, QString *wholeHash, const std::atomic<bool> *cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    // Parts that are not plain files are refused before anything is made:
    // reading a FIFO would wait for a writer that never comes.
    for (int i = 0; i < parts.size(); ++i) {
        const QFileInfo info(parts.at(i));
        if (!info.exists()) {
            *error = tr("Cannot open part %1: %2").arg(i + 1).arg(parts.at(i));
            return false;
        }
        if (!info.isFile()) {
            *error = QCoreApplication::translate("PartJoiner", "Part %1 is not a regular file: %2")
                         .arg(i + 1)
                         .arg(parts.at(i));
            return false;
        }
    }

    // Only a name that did not exist: whatever is at it (a user's file, a
    // link to one) is neither written through nor removed afterwards.
    QFile joined(joinedPath);
    if (!joined.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = tr("Cannot create merged file");
        return false;
    }

    const auto fail = [&](const QString &message) {
        joined.close();
        joined.remove();
        *error = cancelled() ? cancelledMessage() : message;
        return false;
    };

    QByteArray buffer(int(blockSize), Qt::Uninitialized);

    for (int i = 0; i < parts.size(); ++i) {
        const int number = i + 1;
        const QString expected = i < partHashes.size() ? partHashes.at(i).trimmed() : QString();
        QFile part(parts.at(i));
        if (!part.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(tr("Cannot open part %1: %2").arg(number).arg(parts.at(i)));

        // Hashed right before the copy, so the copy mostly reads it back
        // from the page cache.
        if (!expected.isEmpty()) {
            const QString actual = FileHasher::sha256Hex(parts.at(i), cancel);
            if (actual.isEmpty())
                return fail(tr("Cannot read part %1: %2").arg(number).arg(parts.at(i)));
            if (!digestMatches(expected, actual))
                return fail(tr("Checksum mismatch: expected %1, got %2").arg(shortDigest(expected), shortDigest(actual)));
        }

        for (;;) {
            if (cancelled())
                return fail(cancelledMessage());
            const qint64 got = part.read(buffer.data(), buffer.size());
            // A read error must not pass for the end of the part: the joined
            // archive would silently lack the rest of it.
            if (got < 0)
                return fail(tr("Cannot read part %1: %2").arg(number).arg(part.errorString()));
            if (got == 0)
                break;
            const qint64 put = joined.write(buffer.constData(), got);
            if (put != got) {
                part.close();
                return fail(tr("Write error merging part %1: wrote %2 of %3 bytes")
                                .arg(number)
                                .arg(qMax<qint64>(put, 0))
                                .arg(got));
            }
        }
        part.close();
    }

    joined.close();
    if (wholeHash) {
        *wholeHash = FileHasher::sha256Hex(joinedPath, cancel);
        if (wholeHash->isEmpty())
            return fail(tr("Cannot verify checksum of %1: read error").arg(joinedPath));
    }
    return true;
}
