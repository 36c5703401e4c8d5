/*
 * Drives the openssl tool through three steps: a self-signed authority, a server key with its
 * signing request, and the server certificate signed by that authority. The file paths are set
 * before the tool runs, so they prove nothing unless create() returned true.
 */
#include "testcertificates.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
bool runOpenssl(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished() also returns false when the program never started, so one test covers
    // that, a timeout, a crash and an error exit.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), QString::fromUtf8(p.readAll()));
        return false;
    }
    return true;
}
} // namespace

bool TestCertificates::create(const QString &folder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        error = QStringLiteral("the openssl tool is not installed");
        return false;
    }
    caFile = folder + QStringLiteral("/ca.pem");
    const QString caKey = folder + QStringLiteral("/ca.key");
    certificateFile = folder + QStringLiteral("/server.pem");
    keyFile = folder + QStringLiteral("/server.key");
    const QString request = folder + QStringLiteral("/server.csr");
    const QString extensions = folder + QStringLiteral("/server.ext");
    QFile ext(extensions);
    // Clients check the host against subjectAltName, so both the name and the address are listed;
    // a URL with either one then matches.
    if (!ext.open(QIODevice::WriteOnly)
        || ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n") < 0) {
        error = QStringLiteral("cannot write ") + extensions;
        return false;
    }
    // Closing flushes the text to disk before openssl reads it.
    ext.close();
    // The order matters, since the last command reads files the first two wrote; && stops at the
    // first failure and keeps its message in error.
    return runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", caFile, "-days",
                       "2", "-subj", "/CN=Orvane Test CA"},
                      &error)
           && runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile, "-out", request, "-subj",
                          "/CN=localhost"},
                         &error)
           && runOpenssl({"x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey, "-CAcreateserial", "-out",
                          certificateFile, "-days", "2", "-extfile", extensions},
                         &error);
}
