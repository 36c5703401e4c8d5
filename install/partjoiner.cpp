#include "partjoiner.h"

#include "sha256stream.h"

#include <QByteArray>
#include <QFile>

#include <optional>

bool PartJoiner::join(const QStringList &parts, const QString &joinedPath, const QStringList &partHashes,
                      QString *error, QString *wholeHash)
{
    QFile joined(joinedPath);
    if (!joined.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = QStringLiteral("Cannot create merged file");
        return false;
    }

    const auto fail = [&](const QString &message) {
        joined.close();
        joined.remove();
        *error = message;
        return false;
    };

    std::optional<Sha256Stream> whole;
    if (wholeHash)
        whole.emplace();
    Sha256Stream partDigest;
    QByteArray buffer(int(blockSize), Qt::Uninitialized);

    for (int i = 0; i < parts.size(); ++i) {
        const int number = i + 1;
        const QString expected = i < partHashes.size() ? partHashes.at(i).trimmed() : QString();
        QFile part(parts.at(i));
        if (!part.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(QStringLiteral("Cannot open part %1: %2").arg(number).arg(parts.at(i)));

        for (;;) {
            const qint64 got = part.read(buffer.data(), buffer.size());
            // A read error must not pass for the end of the part: the joined
            // archive would silently lack the rest of it.
            if (got < 0)
                return fail(QStringLiteral("Cannot read part %1: %2").arg(number).arg(part.errorString()));
            if (got == 0)
                break;
            const qint64 put = joined.write(buffer.constData(), got);
            if (put != got) {
                part.close();
                return fail(QStringLiteral("Write error merging part %1: wrote %2 of %3 bytes")
                                .arg(number)
                                .arg(qMax<qint64>(put, 0))
                                .arg(got));
            }
            if (!expected.isEmpty())
                partDigest.addData(buffer.constData(), got);
            if (whole)
                whole->addData(buffer.constData(), got);
        }
        part.close();

        if (!expected.isEmpty()) {
            const QString actual = partDigest.hexDigest();
            if (!Sha256Stream::matches(expected, actual))
                return fail(QStringLiteral("Checksum mismatch: expected %1, got %2").arg(expected, actual));
        }
    }

    joined.close();
    if (wholeHash)
        *wholeHash = whole->hexDigest();
    return true;
}
