/*
 * Takes a snapshot of the configuration by value, so a later change there does not reach settings
 * already handed out.
 */
#include "download/transfersettings.h"

#include "base/config.h"

TransferSettings TransferSettings::fromConfig()
{
    Config *config = Config::instance();
    TransferSettings s;
    s.maxConnections = config->maxConnections();
    s.retryCount = config->retryCount();
    s.timeoutSeconds = config->timeoutSeconds();
    s.extraCaFile = config->extraCaFile();
    // With the proxy off, the default NoProxy stays.
    if (config->useProxy()) {
        QNetworkProxy proxy;
        // Only the exact text socks5 selects SOCKS5; any other value, even SOCKS5 in capitals,
        // gives an HTTP proxy.
        proxy.setType(config->proxyType() == QLatin1String("socks5") ? QNetworkProxy::Socks5Proxy
                                                                      : QNetworkProxy::HttpProxy);
        proxy.setHostName(config->proxyHost());
        proxy.setPort(quint16(config->proxyPort()));
        const QString user = config->proxyUsername();
        if (!user.isEmpty())
            proxy.setUser(user);
        const QString password = config->proxyPassword();
        if (!password.isEmpty())
            proxy.setPassword(password);
        s.proxy = proxy;
    }
    return s;
}
