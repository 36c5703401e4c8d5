#pragma once

#include <QString>

// A private certificate authority and a server certificate it signed for
// localhost and 127.0.0.1, made with the openssl tool in a folder of the
// caller's. No system store trusts the authority.
struct TestCertificates
{
    QString caFile;
    QString certificateFile;
    QString keyFile;
    QString error;

    // False (with error set) when the openssl tool is missing or failed.
    bool create(const QString &folder);
};
