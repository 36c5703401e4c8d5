#include "base/configdefaults.h"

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
    settings.setValue(QStringLiteral("download/path"), defaultDownloadPath());
    settings.setValue(QStringLiteral("download/maxConnections"), 16);
    settings.setValue(QStringLiteral("download/maxConcurrent"), 3);
    settings.setValue(QStringLiteral("download/maxSpeed"), 0);
    settings.setValue(QStringLiteral("download/retryCount"), ConfigDefaults::kRetryFloor);
    settings.setValue(QStringLiteral("download/timeoutSeconds"), ConfigDefaults::kTimeoutFloor);
    settings.setValue(QStringLiteral("proxy/use"), false);
    settings.setValue(QStringLiteral("proxy/host"), QString());
    settings.setValue(QStringLiteral("proxy/port"), 8080);
    settings.setValue(QStringLiteral("proxy/type"), QStringLiteral("http"));
    settings.setValue(QStringLiteral("proxy/username"), QString());
    settings.setValue(QStringLiteral("proxy/password"), QString());
    settings.setValue(ConfigDefaults::generalKey("minimizeToTray"), true);
    settings.setValue(ConfigDefaults::generalKey("startWithSystem"), false);
    settings.setValue(ConfigDefaults::generalKey("notifyOnComplete"), true);
    settings.setValue(ConfigDefaults::generalKey("manifestApiUrl"), QString());
    settings.setValue(QStringLiteral("init"), true);
}

void applyFloors(QSettings &settings)
{
    if (settings.value(QStringLiteral("download/retryCount")).toInt() < ConfigDefaults::kRetryFloor)
        settings.setValue(QStringLiteral("download/retryCount"), ConfigDefaults::kRetryFloor);
    if (settings.value(QStringLiteral("download/timeoutSeconds")).toInt() < ConfigDefaults::kTimeoutFloor)
        settings.setValue(QStringLiteral("download/timeoutSeconds"), ConfigDefaults::kTimeoutFloor);
}

} // namespace

void ConfigDefaults::prepare(QSettings &settings)
{
    if (!settings.value(QStringLiteral("init"), false).toBool())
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
