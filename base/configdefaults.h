#pragma once

#include <QString>

class QSettings;

// The defaults of the user's settings, the one place they are spelt: what the
// first run stores, and so what a new user finds in the settings dialog.
// Whatever needs a value before (or without) a settings store, such as an
// engine's members before they are read or orvane-get with an empty setting,
// takes it from here.
//
// And what every start of the program does to the settings store before
// anything reads it: the first run (no "init" key) writes every key's
// default, even over keys that already exist, and every start raises the
// retry count and the time-out to their floors. Config runs it once, when it
// is built; the rule itself is plain and works on any QSettings. No Qt
// objects of its own, any thread that owns the QSettings.
class ConfigDefaults
{
public:
    static constexpr int kMaxConnections = 16;
    static constexpr int kMaxConcurrent = 3;
    static constexpr int kMaxSpeedKiBps = 0; // unlimited
    static constexpr int kRetryFloor = 30;
    static constexpr int kTimeoutFloor = 120;
    // A fresh profile starts at the floors.
    static constexpr int kRetryCount = kRetryFloor;
    static constexpr int kTimeoutSeconds = kTimeoutFloor;
    static constexpr int kProxyPort = 8080;

    // Seeds on the first run, then applies the floors.
    static void prepare(QSettings &settings);

    // The store's key of a "general/..." setting (see the .cpp for why it is
    // spelt differently outside the registry).
    static QString generalKey(const char *name);
};
