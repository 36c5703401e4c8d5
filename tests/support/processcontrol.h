#pragma once

class QProcess;

// Process rights and signals for tests, in a POSIX and a Windows form.
namespace ProcessControl {

// The superuser on POSIX systems; never on Windows, which has none.
bool runsAsRoot();

// Delivers `signal` (SIGINT, SIGTERM) to the running process `process`.
// False where the system cannot: Windows has no signals between
// processes, so a caller skips its case there.
bool sendSignal(QProcess &process, int signal);

} // namespace ProcessControl
