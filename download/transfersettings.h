#pragma once

#include "base/configdefaults.h"

#include <QNetworkProxy>

// The user's download settings as plain values, read from Config on the
// window's thread and handed to a transfer, which runs on a thread of its own
// and never touches Config. A change takes effect at the next start.
struct TransferSettings
{
    // Connections for a task that names none.
    int maxConnections = ConfigDefaults::kMaxConnections;
    int retryCount = ConfigDefaults::kRetryCount;
    int timeoutSeconds = ConfigDefaults::kTimeoutSeconds;
    // NoProxy when the user set none.
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    // Certificate authorities trusted besides the system's; empty for none.
    QString extraCaFile;

    // Window's thread only.
    static TransferSettings fromConfig();
};
