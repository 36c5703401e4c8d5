/*
 * Builds one temporary home tree per process, points the environment at it and hands out emptied
 * folders inside it.
 */
#include "testprofile.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
QTemporaryDir *profileDir()
{
    // Made on the first call and shared by all later ones; its destructor removes the tree at
    // exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvane-test-XXXXXX"));
    return &dir;
}
} // namespace

namespace TestProfile {

void install()
{
    const QString home = profileDir()->path();
    const struct { const char *var; const char *sub; } folders[] = {
        {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
        {"XDG_CACHE_HOME", "/cache"},   {"XDG_STATE_HOME", "/state"},
        {"XDG_DOWNLOAD_DIR", "/Downloads"},
    };
    qputenv("HOME", home.toUtf8());
    for (const auto &f : folders) {
        const QString path = home + QLatin1String(f.sub);
        QDir().mkpath(path);
        qputenv(f.var, path.toUtf8());
    }
    // In test mode QStandardPaths uses .qttest under the home folder, which HOME has already moved
    // into the profile.
    QStandardPaths::setTestModeEnabled(true);
}

QString root()
{
    return profileDir()->path();
}

QString freshDir(const QString &name)
{
    const QString path = root() + QStringLiteral("/cases/") + name;
    // Asking for a name again deletes what the earlier user of it left.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

} // namespace TestProfile
