// Runs Config in a process of its own, so a test can read what another
// process stored and watch the warnings of a run without a credential store.
//   orvane_config_helper get
//   orvane_config_helper set <password> [<password> ...]
//   orvane_config_helper general <manifest url> <geometry hex>
// Prints "firstPassword=<value>" and "firstStore=<n>" as the first read found
// them (before the store answered), "password=<value>" with the value read
// back at the end, "answers=<n>" for the store's answers, then every setting
// as "<getter>=<value>" lines: what a new start of the program reads.
#include "base/config.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    // The test process runs in test mode, which moves the settings file; the
    // helper has to read and write that same file.
    QStandardPaths::setTestModeEnabled(true);

    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    Config *config = Config::instance();
    if (args.first() == QLatin1String("set")) {
        for (const QString &password : args.mid(1))
            config->setProxyPassword(password);
    } else if (args.first() == QLatin1String("general") && args.size() == 3) {
        config->setManifestApiUrl(args.at(1));
        config->setWindowGeometry(args.at(2));
        config->setMinimizeToTray(false);
        config->setNotifyOnComplete(false);
        config->setStartWithSystem(true);
        config->setLanguage(QStringLiteral("zh_CN"));
    } else if (args.first() != QLatin1String("get")) {
        return 2;
    }
    // The store answers in the background; a command-line helper may wait
    // for it (a window never does).
    int answers = 0;
    QObject::connect(config, &Config::proxyPasswordStoreAnswered, [&answers] { ++answers; });
    const QString firstPassword = config->proxyPassword();
    const int firstStore = int(config->proxyPasswordStore());
    QEventLoop loop;
    QObject::connect(config, &Config::proxyPasswordStoreAnswered, &loop, &QEventLoop::quit);
    while (config->proxyPasswordStore() == Config::PasswordStore::Asking)
        loop.exec();
    // Twice: the second read must come from memory without a second warning.
    config->proxyPassword();
    QTextStream out(stdout);
    out << "firstPassword=" << firstPassword << Qt::endl;
    out << "firstStore=" << firstStore << Qt::endl;
    out << "password=" << config->proxyPassword() << Qt::endl;
    out << "answers=" << answers << Qt::endl;
    out << "downloadPath=" << config->downloadPath() << Qt::endl;
    out << "maxConnections=" << config->maxConnections() << Qt::endl;
    out << "maxConcurrent=" << config->maxConcurrent() << Qt::endl;
    out << "maxSpeed=" << config->maxSpeed() << Qt::endl;
    out << "retryCount=" << config->retryCount() << Qt::endl;
    out << "timeoutSeconds=" << config->timeoutSeconds() << Qt::endl;
    out << "useProxy=" << config->useProxy() << Qt::endl;
    out << "proxyHost=" << config->proxyHost() << Qt::endl;
    out << "proxyPort=" << config->proxyPort() << Qt::endl;
    out << "proxyType=" << config->proxyType() << Qt::endl;
    out << "proxyUsername=" << config->proxyUsername() << Qt::endl;
    out << "manifestApiUrl=" << config->manifestApiUrl() << Qt::endl;
    out << "windowGeometry=" << config->windowGeometry() << Qt::endl;
    out << "language=" << config->language() << Qt::endl;
    out << "minimizeToTray=" << config->minimizeToTray() << Qt::endl;
    out << "notifyOnComplete=" << config->notifyOnComplete() << Qt::endl;
    out << "startWithSystem=" << config->startWithSystem() << Qt::endl;
    return 0;
}
