// orvane-append-manifest: puts a catalogue into a copy of the program.
//
//   orvane-append-manifest EXECUTABLE MANIFEST.json [-o OUT]
//       appends MANIFEST.json as the scrambled payload, replacing a payload
//       that is already there; writes OUT, or EXECUTABLE itself without -o
//   orvane-append-manifest --print EXECUTABLE
//       prints the payload of EXECUTABLE
#include "games/manifestpayload.h"
#include "platform/atomicfilewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include <cstdio>

namespace {

void err(const QString &text)
{
    std::fprintf(stderr, "orvane-append-manifest: %s\n", qPrintable(text));
}

int usage()
{
    std::fprintf(stderr,
                 "usage: orvane-append-manifest EXECUTABLE MANIFEST.json [-o OUT]\n"
                 "       orvane-append-manifest --print EXECUTABLE\n");
    return 2;
}

int printPayload(const QString &executable)
{
    QByteArray json;
    switch (ManifestPayload::read(executable, &json)) {
    case ManifestPayload::Result::Found:
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        if (!json.endsWith('\n'))
            std::fputc('\n', stdout);
        return 0;
    case ManifestPayload::Result::Unreadable:
        err(QStringLiteral("cannot read %1").arg(executable));
        return 1;
    default:
        err(QStringLiteral("%1 carries no manifest").arg(executable));
        return 1;
    }
}

int appendPayload(const QString &executable, const QString &manifestPath, const QString &output)
{
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("cannot read %1").arg(manifestPath));
        return 1;
    }
    const QByteArray json = manifest.readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // The program silently ignores a payload that is not a JSON object, so
    // refuse it here where someone can still see the mistake.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        err(QStringLiteral("%1 is not a JSON object: %2")
                .arg(manifestPath, parseError.error != QJsonParseError::NoError
                                       ? parseError.errorString()
                                       : QStringLiteral("top level is not an object")));
        return 1;
    }

    QFile input(executable);
    if (!input.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("cannot read %1").arg(executable));
        return 1;
    }
    qint64 programSize = input.size();
    qint64 oldPayloadAt = 0;
    if (ManifestPayload::read(executable, nullptr, &oldPayloadAt) == ManifestPayload::Result::Found)
        programSize = oldPayloadAt;

    const QString target = output.isEmpty() ? executable : output;
    const QFileDevice::Permissions permissions = input.permissions();
    // Written beside the target and renamed over it only when every byte
    // and the sync went through: a running copy of the program keeps its
    // file, and a failure (a full disk included) leaves the target untouched.
    QByteArray image = input.read(programSize);
    if (image.size() != programSize) {
        err(QStringLiteral("copying %1 failed").arg(executable));
        return 1;
    }
    input.close();
    image += ManifestPayload::makeTail(json);
    QString reason;
    if (!AtomicFileWriter::write(target, image, &reason)) {
        err(QStringLiteral("writing %1 failed: %2").arg(target, reason));
        return 1;
    }
    QFile::setPermissions(target, permissions);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    if (!args.isEmpty() && args.first() == QLatin1String("--print")) {
        if (args.size() != 2)
            return usage();
        return printPayload(args.at(1));
    }

    QStringList positional;
    QString output;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("-o")) {
            if (i + 1 >= args.size() || !output.isEmpty())
                return usage();
            output = args.at(++i);
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            usage();
            return 0;
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() != 2)
        return usage();
    return appendPayload(positional.at(0), positional.at(1), output);
}
