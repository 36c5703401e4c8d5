#include "base/configdefaults.h"

#include "base/settingskeys.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace {

QString defaultDownloadPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!path.isEmpty())
        return path;
    return QDir::homePath() + QStringLiteral("/Downloads");
}

void seedDefaults(QSettings &settings)
{
    settings.setValue(SettingsKey::DownloadPath, defaultDownloadPath());
    settings.setValue(SettingsKey::MaxConnections, ConfigDefaults::kMaxConnections);
    settings.setValue(SettingsKey::MaxConcurrent, ConfigDefaults::kMaxConcurrent);
    settings.setValue(SettingsKey::MaxSpeed, ConfigDefaults::kMaxSpeedKiBps);
    settings.setValue(SettingsKey::RetryCount, ConfigDefaults::kRetryCount);
    settings.setValue(SettingsKey::TimeoutSeconds, ConfigDefaults::kTimeoutSeconds);
    settings.setValue(SettingsKey::UseProxy, false);
    settings.setValue(SettingsKey::ProxyHost, QString());
    settings.setValue(SettingsKey::ProxyPort, ConfigDefaults::kProxyPort);
    settings.setValue(SettingsKey::ProxyType, QStringLiteral("http"));
    settings.setValue(SettingsKey::ProxyUsername, QString());
    settings.setValue(SettingsKey::ProxyPassword, QString());
    settings.setValue(SettingsKey::MinimizeToTray, true);
    settings.setValue(SettingsKey::StartWithSystem, false);
    settings.setValue(SettingsKey::NotifyOnComplete, true);
    settings.setValue(SettingsKey::ManifestApiUrl, QString());
    settings.setValue(SettingsKey::Init, true);
}

void applyFloors(QSettings &settings)
{
    if (settings.value(SettingsKey::RetryCount).toInt() < ConfigDefaults::kRetryFloor)
        settings.setValue(SettingsKey::RetryCount, ConfigDefaults::kRetryFloor);
    if (settings.value(SettingsKey::TimeoutSeconds).toInt() < ConfigDefaults::kTimeoutFloor)
        settings.setValue(SettingsKey::TimeoutSeconds, ConfigDefaults::kTimeoutFloor);
}

} // namespace

void ConfigDefaults::prepare(QSettings &settings)
{
    if (!settings.value(SettingsKey::Init, false).toBool())
        seedDefaults(settings);
    applyFloors(settings);
}

// Qt's INI writer stores a group named "general" as the section
// "[%General]" and reads that section back as "General", so on Linux and
// macOS lower-case "general/..." keys would vanish at the next start. There
// the group is kept as "General", which survives the round trip (and is what
// an existing file already holds); the registry keeps the name as it is.
QString ConfigDefaults::generalKey(const char *name)
{
#ifdef Q_OS_WIN
    return QStringLiteral("general/") + QLatin1String(name);
#else
    return QStringLiteral("General/") + QLatin1String(name);
#endif
}
