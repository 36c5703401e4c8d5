#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

// The application's persistent user settings: one typed getter and setter per
// key over the platform settings store (the registry on Windows, an INI file
// under the user's config folder elsewhere).
//
// Getters pass no default to QSettings, so a key removed after the first run
// reads as 0, false or the empty string. Setters store their argument as it
// is; only the next start raises the retry count and time-out to their floors.
//
// Used from the GUI thread only.
class Config : public QObject
{
    Q_OBJECT

public:
    static Config *instance();
    ~Config() override;

    QString downloadPath() const;
    void setDownloadPath(const QString &path);

    int maxConnections() const;
    void setMaxConnections(int connections);

    int maxConcurrent() const;
    void setMaxConcurrent(int downloads);

    // KiB/s, 0 meaning unlimited.
    int maxSpeed() const;
    void setMaxSpeed(int kilobytesPerSecond);

    int retryCount() const;
    void setRetryCount(int retries);

    int timeoutSeconds() const;
    void setTimeoutSeconds(int seconds);

    // A PEM file of certificate authorities that downloads trust besides
    // the system's (key "download/caFile"); empty for none.
    QString extraCaFile() const;
    void setExtraCaFile(const QString &path);

    bool useProxy() const;
    void setUseProxy(bool use);

    QString proxyHost() const;
    void setProxyHost(const QString &host);

    int proxyPort() const;
    void setProxyPort(int port);

    // "http" or "socks5"; callers compare case-sensitively.
    QString proxyType() const;
    void setProxyType(const QString &type);

    QString proxyUsername() const;
    void setProxyUsername(const QString &username);

    // The clear text. The password itself lives in the user's credential
    // store (service "Orvane", or ORVANE_CREDENTIAL_SERVICE when set, which
    // keeps test runs apart; key "proxy/password"); the settings file keeps
    // an empty string under "proxy/password". A non-empty value found there
    // was written in the clear by an older build: it is returned as it is and
    // moved into the credential store by the next setProxyPassword.
    //
    // Neither call waits for the store. proxyPassword() returns what is known
    // now (empty until the store's first answer; the first call asks it).
    // setProxyPassword() takes effect in this run at once and is written to
    // the store in the background. When no store answers, the password given
    // here is kept in memory until the program ends; a failed read never
    // replaces it, nor a known one, with an empty one.
    QString proxyPassword() const;
    void setProxyPassword(const QString &password);
    // What is known of the password without asking the store: a read asks
    // the user to unlock the keyring, which a program using no proxy must
    // never do.
    QString proxyPasswordIfKnown() const;

    enum class PasswordStore {
        NotAsked,    // nothing asked of the store yet in this run
        Asking,      // a read or write is on its way
        Answered,    // the store answered the last request
        Unavailable, // no store answered: memory only
        Refused,     // the store was not unlocked (its prompt dismissed): memory only
    };
    PasswordStore proxyPasswordStore() const;
    // Asks the store for the password once per run, without waiting;
    // proxyPasswordStoreAnswered follows. Done by the first proxyPassword().
    void loadProxyPassword();

    bool minimizeToTray() const;
    void setMinimizeToTray(bool minimize);

    bool startWithSystem() const;
    void setStartWithSystem(bool start);

    bool notifyOnComplete() const;
    void setNotifyOnComplete(bool notify);

    QString manifestApiUrl() const;
    void setManifestApiUrl(const QString &url);

    // The user's choice of language: empty for the system's (the default),
    // otherwise a Languages code ("en", "zh_CN"). Read once at start-up.
    QString language() const;
    void setLanguage(const QString &code);

    // QWidget::saveGeometry bytes as hexadecimal text; never seeded.
    QString windowGeometry() const;
    void setWindowGeometry(const QString &geometryHex);

signals:
    // The credential store answered a read or write of the proxy password,
    // or gave up on it; proxyPassword() and proxyPasswordStore() are current.
    void proxyPasswordStoreAnswered();

private:
    Config();
    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    QSettings m_settings;

    void storeAnswered(int result, const QString &error);

    // The credential store is slow to ask (a D-Bus round trip); the answer is
    // kept for the rest of the run.
    QString m_password;
    bool m_passwordLoadStarted = false;
    // Set by setProxyPassword: a read answered later must not undo it.
    bool m_passwordSetHere = false;
    int m_passwordRequests = 0;
    PasswordStore m_passwordStore = PasswordStore::NotAsked;
    bool m_storeWarningLogged = false;
};
