#pragma once

// While alive, makes the calling thread handle multibyte characters as UTF-8
// when the process runs in a single-byte locale (started without LANG, say).
// libarchive converts entry names into the character set of the thread's C
// locale and drops every name it cannot represent, so in plain "C" each UTF-8
// name would be lost. Qt reads 8-bit names as UTF-8 on this system, so the
// two then agree. Other threads keep the process locale. Does nothing on
// systems without per-thread locales or when the locale is multibyte already.
class ThreadUtf8Locale
{
public:
    ThreadUtf8Locale();
    ~ThreadUtf8Locale();

    ThreadUtf8Locale(const ThreadUtf8Locale &) = delete;
    ThreadUtf8Locale &operator=(const ThreadUtf8Locale &) = delete;

private:
    void *m_utf8 = nullptr;
    void *m_previous = nullptr;
};
