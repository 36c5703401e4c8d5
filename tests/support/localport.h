#pragma once

#include <QtGlobal>

class QProcess;

// Ports on 127.0.0.1 for the helper servers the tests start as child
// processes (nginx, the proxies). Blocking calls, for the test's own thread.
namespace LocalPort {

// A port nobody listens on right now, 0 when none could be had. Another
// process may still take it before the caller's server binds it.
quint16 pickFree();

// Waits until a connection to the port succeeds while `process` keeps
// running; false when the process ends first or timeoutMs runs out.
bool waitUntilAccepting(const QProcess &process, quint16 port, int timeoutMs);

} // namespace LocalPort
