/*
 * Sets SO_RCVBUF through setsockopt, whose handle and value pointer types differ between Winsock
 * and POSIX.
 */
#include "platform/socketoptions.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/types.h>
#endif

bool setSocketReceiveBuffer(qintptr descriptor, int bytes)
{
    // Qt gives -1 as the descriptor of a socket that is not open.
    if (descriptor < 0)
        return false;
    int value = bytes;
#ifdef Q_OS_WIN
    return ::setsockopt(static_cast<SOCKET>(descriptor), SOL_SOCKET, SO_RCVBUF,
                        reinterpret_cast<const char *>(&value), sizeof(value)) == 0;
#else
    return ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_RCVBUF, &value, sizeof(value)) == 0;
#endif
}
