/*
 * Swaps the calling thread's locale for a UTF-8 copy and puts the old one back on destruction,
 * which must happen on that same thread.
 */
#include "platform/threadutf8locale.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <clocale>
#include <cstdlib>
#include <locale.h>
#endif

ThreadUtf8Locale::ThreadUtf8Locale()
{
#ifdef Q_OS_UNIX
    if (MB_CUR_MAX > 1)
        return;
    locale_t base = duplocale(uselocale(locale_t(0)));
    if (base == locale_t(0))
        return;
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
    if (utf8 == locale_t(0)) {
        // newlocale takes over base only when it succeeds, so it is still ours here.
        freelocale(base);
        return;
    }
    m_utf8 = utf8;
    m_previous = uselocale(utf8);
#endif
}

ThreadUtf8Locale::~ThreadUtf8Locale()
{
#ifdef Q_OS_UNIX
    if (m_utf8) {
        uselocale(static_cast<locale_t>(m_previous));
        freelocale(static_cast<locale_t>(m_utf8));
    }
#endif
}
