#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

// What orvane-get shows while one file arrives: percent, size, speed and
// time left. On a terminal the caller redraws text() in place many times a
// second; anywhere else (a pipe, a log file, a CI job) plainLineDue() lets
// through one plain line each time the download passes another tenth of the
// file, so a log stays short and holds no control characters.
//
// A plain value type, one per file; no I/O.
class ProgressLine
{
    Q_DECLARE_TR_FUNCTIONS(ProgressLine)

public:
    // "45.2%  4.5 MB / 10.0 MB  2.1 MB/s  0:03 left"; without a known
    // total only the size so far and the speed.
    static QString text(qint64 done, qint64 total, qint64 bytesPerSecond);

    // "0:07", "12:30", "1:02:03"; "--:--" when it cannot be known (no speed
    // yet), ">99h" beyond what is worth showing.
    static QString timeLeft(qint64 seconds);

    // True once per tenth of the file: the first call that reaches 10%, 20%,
    // ... 100%. A jump over several tenths gives one line, not several.
    bool plainLineDue(qint64 done, qint64 total);

private:
    int m_reportedTenths = 0;
};
