#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class GameInfo;
class QJsonDocument;
class QNetworkAccessManager;
class QNetworkReply;

// The game catalogue. Sources: the catalogue web API, a manifest appended to
// the program's own executable (see ManifestPayload) and the manifest built
// into the resources (":/manifest/games.json"). Every document loaded is
// merged by game id into one map of GameInfo objects that the manifest owns;
// callers copy what they need and never delete them. An API answer over
// 32 MiB is refused (fetchFailed) while it arrives, never held whole.
// GUI thread only.
class GameManifest : public QObject
{
    Q_OBJECT

public:
    explicit GameManifest(QObject *parent = nullptr);
    ~GameManifest() override;

    // A configured API address is requested directly. Without one the
    // appended payload is read, and its "apiUrl" (if any) is requested.
    void fetch(const QString &url);
    void loadAppended();
    void loadEmbedded();

    // In catalogue order (order()).
    QList<GameInfo *> games() const;
    // Every id in the order of the last document loaded, followed by those
    // that only earlier documents listed, in their order.
    QStringList order() const;
    GameInfo *game(const QString &id) const;

    // The file whose appended payload loadAppended reads: the running
    // executable unless set otherwise (tests point it at a prepared file).
    void setExecutablePath(const QString &path);
    QString executablePath() const;
    // The API address in use: the configured one, or the "apiUrl" of the
    // last local manifest loaded.
    QString apiUrl() const;

signals:
    void manifestLoaded();
    void remoteFetched();
    void fetchFailed(QString error);
    void loadedFromEmbedded();

private:
    void startRequest(const QString &url);
    void onReplyFinished(QNetworkReply *reply, const QByteArray &body);
    void parse(const QByteArray &json, bool fromApi);
    void parse(const QJsonDocument &doc, bool fromApi);

    QMap<QString, GameInfo *> m_games;
    QStringList m_order;
    QNetworkAccessManager *m_networkManager = nullptr;
    // Whether a failed API request still falls back to the built-in manifest.
    bool m_usingEmbedded = false;
    QString m_apiUrl;
    QString m_executablePath;
};
