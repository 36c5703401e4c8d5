#pragma once

#include <QMutex>
#include <QtGlobal>

#include <functional>

// The stamp that makes a checkpoint stale. A worker shares one with the
// threads that write its checkpoints (its writer, the pause pool): each
// checkpoint carries the value current when it was taken, and bump() (a
// pause, cancel or new start) makes every checkpoint taken before it stale.
//
// commitIf() runs a checkpoint's last step (the rename of its new meta file)
// only while its value is still current, and under the same lock bump()
// takes, so once bump() has returned no older checkpoint can land: checking
// and writing are one step. Any thread.
class CheckpointToken
{
public:
    qint64 value() const;
    void bump();
    // False without calling `commit` when `taken` is stale; else its result.
    bool commitIf(qint64 taken, const std::function<bool()> &commit);

private:
    mutable QMutex m_lock;
    qint64 m_value = 0;
};
