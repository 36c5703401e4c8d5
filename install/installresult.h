#pragma once

#include <QMetaType>
#include <QString>

// How one installation ended, reported once per InstallRequest.
struct InstallResult
{
    QString gameId;
    // Where the game now is: its folder, or for a setup program that left
    // nothing at the launch path, the setup program itself.
    QString folder;
    // The full path of the program to start.
    QString launchPath;
    // Empty only on success; otherwise the message for the user.
    QString error;

    bool succeeded() const { return error.isEmpty(); }
};

Q_DECLARE_METATYPE(InstallResult)
