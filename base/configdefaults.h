#pragma once

#include <QString>

class QSettings;

// What every start of the program does to the settings store before anything
// reads it: the first run (no "init" key) writes every key's default, even
// over keys that already exist, and every start raises the retry count and
// the time-out to their floors. Config runs it once, when it is built; the
// rule itself is plain and works on any QSettings. No Qt objects of its own,
// any thread that owns the QSettings.
class ConfigDefaults
{
public:
    static constexpr int kRetryFloor = 30;
    static constexpr int kTimeoutFloor = 120;

    // Seeds on the first run, then applies the floors.
    static void prepare(QSettings &settings);

    // The store's key of a "general/..." setting (see the .cpp for why it is
    // spelt differently outside the registry).
    static QString generalKey(const char *name);
};
