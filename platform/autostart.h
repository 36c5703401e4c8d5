#pragma once

#include <QObject>
#include <QString>

// Registers the program to start when the user logs in: an XDG autostart
// entry (autostart/orvane.desktop under the user's config folder) on Linux
// and other XDG desktops, the "Orvane" value of the current user's Run key
// on Windows.
class Autostart : public QObject
{
    Q_OBJECT

public:
    // Whether an entry of ours is present and not disabled by the desktop.
    static bool isEnabled();

    // Creates or removes the entry. `program` is the executable to start;
    // empty means this process's own executable. True when the entry is in
    // the requested state afterwards.
    static bool setEnabled(bool enabled, const QString &program = QString());

    // Where the entry lives: the .desktop file path, or the registry key.
    static QString location();

    // The command line the entry runs for `program`, quoted for its format.
    static QString commandFor(const QString &program);
};
