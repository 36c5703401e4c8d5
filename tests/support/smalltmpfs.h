#pragma once

#include <QString>
#include <QtGlobal>

// A small tmpfs the test mounts for itself, for the cases only a full disk
// shows. Mounting needs root: available() says whether it worked, and the
// test skips otherwise. Unmounted (and its folder removed) on destruction.
//
//   SmallTmpfs fs(4 << 20);
//   if (!fs.available())
//       QSKIP(qPrintable(fs.skipReason()));
//   ... fs.fill() ... fs.release() ...
class SmallTmpfs
{
public:
    explicit SmallTmpfs(qint64 sizeBytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool available() const { return m_mounted; }
    QString skipReason() const { return m_reason; }
    QString path() const { return m_path; }

    // Writes a filler file until the volume refuses another byte; returns
    // the bytes it took. release() deletes it again.
    qint64 fill();
    void release();
    // Bytes the volume still offers.
    qint64 freeBytes() const;

private:
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};
