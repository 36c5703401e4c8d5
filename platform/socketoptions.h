#pragma once

#include <QtGlobal>

// Asks the system for a receive buffer of `bytes` on an open socket. Failure
// is harmless and ignored; returns whether the call succeeded.
bool setSocketReceiveBuffer(qintptr descriptor, int bytes);
