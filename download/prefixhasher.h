#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// SHA-256 of a file that is still being written, taken as its written prefix
// grows: the owner says how far the bytes from 0 are final (advanceTo), and a
// thread of its own reads them back (mostly from the page cache) and hashes
// them in order. At the end finish() hashes only what is left and gives the
// digest, so a large download is not read a second time after its last byte.
//
// Owned by one transfer and called from its thread; the job finishing()
// hands out runs on any one thread (the verification's) and stays valid
// after the hasher is gone. What it hashes is read from
// the file, never from the bytes in flight, so it hashes exactly what the
// file holds. A prefix must never be rewritten once announced: whoever
// rewrites bytes below it calls restart() first.
class PrefixHasher
{
public:
    PrefixHasher();
    ~PrefixHasher();
    PrefixHasher(const PrefixHasher &) = delete;
    PrefixHasher &operator=(const PrefixHasher &) = delete;

    // Starts over on path (a fresh digest from byte 0).
    void restart(const QString &path);
    // Bytes 0..prefix-1 are final and may be hashed.
    void advanceTo(qint64 prefix);
    // Ends the thread and forgets the digest.
    void stop();
    // A job that waits until 0..size-1 of path is hashed and gives the
    // lower-case hexadecimal digest; empty when the file could not be read,
    // the hasher hashes another file, or it was restarted or stopped
    // meanwhile. The digest is taken once: the hasher is spent until the
    // next restart.
    std::function<QString()> finishing(const QString &path, qint64 size) const;

    // For tests and logs: bytes hashed so far.
    qint64 hashedBytes() const;

private:
    struct State;
    static void run(std::shared_ptr<State> state);
    static QString finish(const std::shared_ptr<State> &state, const QString &path, qint64 size);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
