/*
 * A worker thread reads the file block by block into a running SHA-256, going only as far as the
 * owner has allowed. The owner, the worker and the finishing job share one State, whose mutex
 * guards the counters and flags; wake tells the worker of new bytes or the end, progressed tells a
 * waiting finish() how far it got. Each restart() makes a new State, so a job handed out earlier
 * keeps the old one and finds it quit.
 */
#include "download/prefixhasher.h"

#include "platform/linksafefile.h"

#include <QFile>

#include <openssl/evp.h>

#include <vector>

namespace {
// Small reads keep each block in the CPU cache between the copy out of the
// page cache and the hash.
constexpr qint64 ReadBlock = 65536;
}

struct PrefixHasher::State
{
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable progressed;
    QString path;
    // Both are byte counts from 0, and hashed never passes allowed.
    qint64 allowed = 0;
    qint64 hashed = 0;
    bool quit = false;
    // Final for this State: the worker hashes nothing more and finish() gives an empty string.
    bool failed = false;
    EVP_MD_CTX *ctx = nullptr;

    ~State() { EVP_MD_CTX_free(ctx); }
};

PrefixHasher::PrefixHasher() = default;

PrefixHasher::~PrefixHasher()
{
    stop();
}

void PrefixHasher::stop()
{
    if (!m_state)
        return;
    {
        // Set under the lock, so the worker cannot check its condition, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> g(m_state->lock);
        m_state->quit = true;
    }
    m_state->wake.notify_all();
    m_state->progressed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_state.reset();
}

void PrefixHasher::restart(const QString &path)
{
    stop();
    auto state = std::make_shared<State>();
    state->path = path;
    state->ctx = EVP_MD_CTX_new();
    if (!state->ctx || EVP_DigestInit_ex(state->ctx, EVP_sha256(), nullptr) != 1)
        state->failed = true;
    m_state = state;
    m_thread = std::thread([state]() { run(state); });
}

void PrefixHasher::advanceTo(qint64 prefix)
{
    if (!m_state)
        return;
    {
        std::lock_guard<std::mutex> g(m_state->lock);
        // The limit only grows; a smaller or repeated prefix changes nothing, as hashed bytes
        // cannot be taken back out of the digest.
        if (prefix <= m_state->allowed)
            return;
        m_state->allowed = prefix;
    }
    m_state->wake.notify_one();
}

qint64 PrefixHasher::hashedBytes() const
{
    if (!m_state)
        return 0;
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->hashed;
}

void PrefixHasher::run(std::shared_ptr<State> state)
{
    QFile file;
    std::vector<char> buffer(ReadBlock);
    std::unique_lock<std::mutex> g(state->lock);
    for (;;) {
        state->wake.wait(g, [&]() { return state->quit || (!state->failed && state->hashed < state->allowed); });
        if (state->quit)
            return;
        const qint64 at = state->hashed;
        // With hashed at 65536 and allowed at 100000 this asks for 34464 bytes, and the next wait
        // sleeps until the limit grows.
        const qint64 want = qMin(ReadBlock, state->allowed - at);
        // Reading and hashing run unlocked so that advanceTo() does not wait for the disk; at
        // stays valid because only this thread moves hashed.
        g.unlock();
        bool ok = true;
        if (!file.isOpen()) {
            // Never through a link planted at the temporary file's name.
            ok = LinkSafeFile::open(file, state->path, QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
        qint64 got = 0;
        if (ok && file.seek(at)) {
            while (got < want) {
                const qint64 n = file.read(buffer.data() + got, want - got);
                if (n <= 0)
                    break;
                got += n;
            }
        }
        // A short read counts as a failure, since every byte below the limit was announced as
        // written.
        ok = ok && got == want && EVP_DigestUpdate(state->ctx, buffer.data(), size_t(got)) == 1;
        g.lock();
        if (!ok)
            state->failed = true;
        else
            state->hashed = at + got;
        state->progressed.notify_all();
    }
}

std::function<QString()> PrefixHasher::finishing(const QString &path, qint64 size) const
{
    std::shared_ptr<State> state = m_state;
    return [state, path, size]() { return finish(state, path, size); };
}

QString PrefixHasher::finish(const std::shared_ptr<State> &state, const QString &path, qint64 size)
{
    if (!state || state->path != path)
        return QString();
    std::unique_lock<std::mutex> g(state->lock);
    // Raises the limit itself, so the tail is hashed even if advanceTo() never announced it.
    if (state->allowed < size)
        state->allowed = size;
    state->wake.notify_one();
    state->progressed.wait(g, [&]() { return state->quit || state->failed || state->hashed >= size; });
    // Having hashed past size also gives no digest: at 131072 bytes hashed, the digest of the
    // first 100000 is no longer to be had.
    if (state->quit || state->failed || state->hashed != size)
        return QString();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state->ctx, digest, &len) != 1)
        return QString();
    state->failed = true; // spent: a second finish gives no digest
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(len)).toHex());
}
