/*
 * Keeps the user's settings in QSettings and the proxy password in the credential store, behind
 * one object built on first use. Most values pass straight through to a settings key, converted on
 * reading. The password takes a longer path: reads and writes go to the store asynchronously, a
 * copy in memory serves callers meanwhile, and every answer ends in storeAnswered(), which updates
 * the state and emits a signal. A count of outstanding requests and two flags keep late answers
 * from overriding newer values.
 */
#include "base/config.h"

#include "base/configdefaults.h"
#include "base/settingskeys.h"
#include "platform/credentialstore.h"

#include <QDebug>
#include <QVariant>


namespace {

// These names locate the settings, and the first is also the default credential service: changing
// them leaves a user's existing settings and saved password behind.
const QString kOrganisation = QStringLiteral("Orvane");
const QString kApplication = QStringLiteral("Orvane");

CredentialStore &credentialStore()
{
    // ORVANE_CREDENTIAL_SERVICE gives a test run its own corner of the
    // user's keyring, so parallel test processes never see each other's
    // passwords.
    static CredentialStore store(qEnvironmentVariable("ORVANE_CREDENTIAL_SERVICE", kOrganisation));
    return store;
}

} // namespace

Config *Config::instance()
{
    static Config config;
    return &config;
}

Config::Config()
    : m_settings(kOrganisation, kApplication)
{
    // Comes before anything is read: on a first run the keys, useProxy's among them, have no
    // seeded values until this returns.
    ConfigDefaults::prepare(m_settings);
    // Asked while the program starts, the store has answered long before the
    // first download needs the password.
    if (useProxy())
        loadProxyPassword();
}

Config::~Config() = default;

QString Config::downloadPath() const
{
    return m_settings.value(SettingsKey::DownloadPath).toString();
}

void Config::setDownloadPath(const QString &path)
{
    m_settings.setValue(SettingsKey::DownloadPath, path);
}

// Stored text that is not a number reads as 0 here, as in the other integer getters.
int Config::maxConnections() const
{
    return m_settings.value(SettingsKey::MaxConnections).toInt();
}

void Config::setMaxConnections(int connections)
{
    m_settings.setValue(SettingsKey::MaxConnections, connections);
}

int Config::maxConcurrent() const
{
    return m_settings.value(SettingsKey::MaxConcurrent).toInt();
}

void Config::setMaxConcurrent(int downloads)
{
    m_settings.setValue(SettingsKey::MaxConcurrent, downloads);
}

int Config::maxSpeed() const
{
    return m_settings.value(SettingsKey::MaxSpeed).toInt();
}

void Config::setMaxSpeed(int kilobytesPerSecond)
{
    m_settings.setValue(SettingsKey::MaxSpeed, kilobytesPerSecond);
}

int Config::retryCount() const
{
    return m_settings.value(SettingsKey::RetryCount).toInt();
}

// A value under the floor holds for the rest of this run: 5 is stored and read back as 5, and the
// next start's ConfigDefaults::prepare raises it to 30.
void Config::setRetryCount(int retries)
{
    m_settings.setValue(SettingsKey::RetryCount, retries);
}

int Config::timeoutSeconds() const
{
    return m_settings.value(SettingsKey::TimeoutSeconds).toInt();
}

QString Config::extraCaFile() const
{
    return m_settings.value(SettingsKey::CaFile).toString();
}

void Config::setExtraCaFile(const QString &path)
{
    m_settings.setValue(SettingsKey::CaFile, path);
}

void Config::setTimeoutSeconds(int seconds)
{
    m_settings.setValue(SettingsKey::TimeoutSeconds, seconds);
}

bool Config::useProxy() const
{
    return m_settings.value(SettingsKey::UseProxy).toBool();
}

// Stores the flag without asking for the password; when the proxy is turned on during a run, the
// first proxyPassword() call starts that read.
void Config::setUseProxy(bool use)
{
    m_settings.setValue(SettingsKey::UseProxy, use);
}

QString Config::proxyHost() const
{
    return m_settings.value(SettingsKey::ProxyHost).toString();
}

void Config::setProxyHost(const QString &host)
{
    m_settings.setValue(SettingsKey::ProxyHost, host);
}

int Config::proxyPort() const
{
    return m_settings.value(SettingsKey::ProxyPort).toInt();
}

void Config::setProxyPort(int port)
{
    m_settings.setValue(SettingsKey::ProxyPort, port);
}

QString Config::proxyType() const
{
    return m_settings.value(SettingsKey::ProxyType).toString();
}

void Config::setProxyType(const QString &type)
{
    m_settings.setValue(SettingsKey::ProxyType, type);
}

QString Config::proxyUsername() const
{
    return m_settings.value(SettingsKey::ProxyUsername).toString();
}

void Config::setProxyUsername(const QString &username)
{
    m_settings.setValue(SettingsKey::ProxyUsername, username);
}

QString Config::proxyPassword() const
{
    // Older builds kept the password in the clear; honour it until the user
    // sets a new one, which moves it into the credential store.
    const QString plain = m_settings.value(SettingsKey::ProxyPassword).toString();
    if (!plain.isEmpty())
        return plain;
    // Once a password was set in this run, even an empty one, memory is the authority and the
    // store is not read. The cast is needed because starting the read changes members from a const
    // getter.
    if (!m_passwordLoadStarted && !m_passwordSetHere)
        const_cast<Config *>(this)->loadProxyPassword();
    return m_password;
}

QString Config::proxyPasswordIfKnown() const
{
    // A clear-text value still in the settings wins over memory, as in proxyPassword();
    // setProxyPassword() blanks it, and from then on m_password is what counts.
    const QString plain = m_settings.value(SettingsKey::ProxyPassword).toString();
    return plain.isEmpty() ? m_password : plain;
}

Config::PasswordStore Config::proxyPasswordStore() const
{
    return m_passwordStore;
}

void Config::loadProxyPassword()
{
    // The started flag is never cleared, so a read that failed or was refused is not repeated in
    // this run and the user is not prompted again by it.
    if (m_passwordLoadStarted || m_passwordSetHere)
        return;
    m_passwordLoadStarted = true;
    ++m_passwordRequests;
    m_passwordStore = PasswordStore::Asking;
    credentialStore().readAsync(SettingsKey::ProxyPassword, this,
                                [this](CredentialStore::Result result, const QString &secret, const QString &error) {
                                    // A failed read leaves m_password alone, and a successful one
                                    // is dropped if the user set a password while it was under
                                    // way. Either way the answer is reported below, or the request
                                    // count would never return to 0.
                                    if (result == CredentialStore::Result::Ok && !m_passwordSetHere)
                                        m_password = secret;
                                    storeAnswered(int(result), error);
                                });
}

void Config::setProxyPassword(const QString &password)
{
    // The settings file never holds the password, whether or not the store
    // takes it; an empty value there means "ask the credential store".
    m_settings.setValue(SettingsKey::ProxyPassword, QString());
    m_password = password;
    m_passwordSetHere = true;
    ++m_passwordRequests;
    // Unavailable stays in place while the new request runs, so the state does not flip to Asking
    // and back on every change; a later success can still turn it into Answered. Refused does go
    // back to Asking.
    if (m_passwordStore != PasswordStore::Unavailable)
        m_passwordStore = PasswordStore::Asking;
    const auto done = [this](CredentialStore::Result result, const QString &, const QString &error) {
        storeAnswered(int(result), error);
    };
    // Clearing the password deletes the store's entry instead of saving an empty secret.
    if (password.isEmpty())
        credentialStore().removeAsync(SettingsKey::ProxyPassword, this, done);
    else
        credentialStore().writeAsync(SettingsKey::ProxyPassword, password, this, done);
}

// Ends every request, read or write, whatever came of it. Failures set the state at once; success
// waits for the last outstanding request. With a read pending when the user sets a password the
// count is 2: the read's success brings it to 1 and the state stays Asking, then the write's
// brings it to 0 and the state becomes Answered.
void Config::storeAnswered(int result, const QString &error)
{
    --m_passwordRequests;
    if (CredentialStore::Result(result) == CredentialStore::Result::Refused) {
        m_passwordStore = PasswordStore::Refused;
        qWarning() << "Config: the credential store was not unlocked; the proxy password is kept in memory"
                      " for this run only:" << error;
    } else if (CredentialStore::Result(result) == CredentialStore::Result::Unavailable) {
        m_passwordStore = PasswordStore::Unavailable;
        // A missing store fails each request alike, so it is logged once per run; a refusal is
        // logged each time.
        if (!m_storeWarningLogged) {
            m_storeWarningLogged = true;
            qWarning() << "Config: no credential store available; the proxy password is kept in"
                          " memory for this run only:" << error;
        }
    } else if (m_passwordRequests == 0) {
        m_passwordStore = PasswordStore::Answered;
    }
    // Emitted last, so that listeners see the updated password and state; with other requests
    // still out, the state may be Asking.
    emit proxyPasswordStoreAnswered();
}

bool Config::minimizeToTray() const
{
    return m_settings.value(SettingsKey::MinimizeToTray).toBool();
}

void Config::setMinimizeToTray(bool minimize)
{
    m_settings.setValue(SettingsKey::MinimizeToTray, minimize);
}

bool Config::startWithSystem() const
{
    return m_settings.value(SettingsKey::StartWithSystem).toBool();
}

void Config::setStartWithSystem(bool start)
{
    m_settings.setValue(SettingsKey::StartWithSystem, start);
}

bool Config::notifyOnComplete() const
{
    return m_settings.value(SettingsKey::NotifyOnComplete).toBool();
}

void Config::setNotifyOnComplete(bool notify)
{
    m_settings.setValue(SettingsKey::NotifyOnComplete, notify);
}

QString Config::manifestApiUrl() const
{
    return m_settings.value(SettingsKey::ManifestApiUrl).toString();
}

void Config::setManifestApiUrl(const QString &url)
{
    m_settings.setValue(SettingsKey::ManifestApiUrl, url);
}

QString Config::language() const
{
    return m_settings.value(SettingsKey::Language).toString();
}

void Config::setLanguage(const QString &code)
{
    m_settings.setValue(SettingsKey::Language, code);
}

QString Config::windowGeometry() const
{
    return m_settings.value(SettingsKey::WindowGeometry).toString();
}

void Config::setWindowGeometry(const QString &geometryHex)
{
    m_settings.setValue(SettingsKey::WindowGeometry, geometryHex);
}
