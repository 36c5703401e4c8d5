#pragma once

#include "base/configdefaults.h"

#include <QString>

// The settings store's keys, as the store holds them: Config reads and writes
// them, the first-run seeding writes them, and a test that looks at the store
// itself names them from here. Changing one orphans what users have stored.
namespace SettingsKey {

inline const QString Init = QStringLiteral("init");

inline const QString DownloadPath = QStringLiteral("download/path");
inline const QString MaxConnections = QStringLiteral("download/maxConnections");
inline const QString MaxConcurrent = QStringLiteral("download/maxConcurrent");
inline const QString MaxSpeed = QStringLiteral("download/maxSpeed");
inline const QString RetryCount = QStringLiteral("download/retryCount");
inline const QString TimeoutSeconds = QStringLiteral("download/timeoutSeconds");
inline const QString CaFile = QStringLiteral("download/caFile");

inline const QString UseProxy = QStringLiteral("proxy/use");
inline const QString ProxyHost = QStringLiteral("proxy/host");
inline const QString ProxyPort = QStringLiteral("proxy/port");
inline const QString ProxyType = QStringLiteral("proxy/type");
inline const QString ProxyUsername = QStringLiteral("proxy/username");
// Also the credential store's key of the password itself.
inline const QString ProxyPassword = QStringLiteral("proxy/password");

inline const QString MinimizeToTray = ConfigDefaults::generalKey("minimizeToTray");
inline const QString StartWithSystem = ConfigDefaults::generalKey("startWithSystem");
inline const QString NotifyOnComplete = ConfigDefaults::generalKey("notifyOnComplete");
inline const QString ManifestApiUrl = ConfigDefaults::generalKey("manifestApiUrl");
inline const QString Language = ConfigDefaults::generalKey("language");
inline const QString WindowGeometry = ConfigDefaults::generalKey("windowGeometry");

} // namespace SettingsKey
