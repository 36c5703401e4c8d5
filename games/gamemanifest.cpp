#include "gamemanifest.h"

#include "base/textutils.h"
#include "games/gameinfo.h"
#include "games/manifestpayload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <memory>

namespace {

// A catalogue of tens of thousands of games is a few megabytes; an answer
// past this is refused before it is held in memory whole.
constexpr qint64 kMaxApiAnswerBytes = 32 * 1024 * 1024;
// Marks a reply that was refused for its size. abort() alone would reach onReplyFinished() as an
// ordinary network error.
const char kTooLargeProperty[] = "orvaneAnswerTooLarge";

// A missing key or a value that is not a string gives an empty string.
QString stringOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// For example, ["a", 5, "c"] becomes "a", "", "c". A missing key or a value that is not an array
// gives an empty list.
QStringList stringListOf(const QJsonObject &object, const char *key)
{
    QStringList list;
    const QJsonArray array = object.value(QLatin1String(key)).toArray();
    list.reserve(array.size());
    // Positions matter (partHashes pairs with partUrls by index), so a
    // non-string element keeps its place as an empty entry.
    for (const QJsonValue &value : array)
        list.append(value.toString());
    return list;
}

} // namespace

GameManifest::GameManifest(QObject *parent)
    : QObject(parent)
    , m_networkManager(new QNetworkAccessManager(this))
{
}

GameManifest::~GameManifest() = default;

void GameManifest::setExecutablePath(const QString &path)
{
    m_executablePath = path;
}

QString GameManifest::executablePath() const
{
    return m_executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : m_executablePath;
}

QString GameManifest::apiUrl() const
{
    return m_apiUrl;
}

void GameManifest::fetch(const QString &url)
{
    if (!url.isEmpty()) {
        m_apiUrl = url;
        startRequest(m_apiUrl);
        return;
    }
    // Must run before the test below, because parsing the payload is what sets m_apiUrl. When no
    // payload is found, an address kept from an earlier load is still requested.
    loadAppended();
    if (m_apiUrl.isEmpty())
        return;
    startRequest(m_apiUrl);
}

void GameManifest::loadAppended()
{
    QByteArray json;
    if (ManifestPayload::read(executablePath(), &json) != ManifestPayload::Result::Found) {
        m_usingEmbedded = true;
        return;
    }
    parse(json, false);
    // Re-arms the fallback: if the request that may follow fails, the built-in manifest is loaded.
    m_usingEmbedded = false;
    emit manifestLoaded();
}

void GameManifest::loadEmbedded()
{
    QFile file(QStringLiteral(":/manifest/games.json"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        parse(bytes, false);
        file.close();
    }
    // Set so that further failed requests only emit fetchFailed instead of loading the same
    // resource again. A good API answer clears it.
    m_usingEmbedded = true;
    emit manifestLoaded();
    emit loadedFromEmbedded();
}

QList<GameInfo *> GameManifest::games() const
{
    QList<GameInfo *> list;
    list.reserve(m_order.size());
    for (const QString &id : m_order)
        list.append(m_games.value(id));
    return list;
}

QStringList GameManifest::order() const
{
    return m_order;
}

GameInfo *GameManifest::game(const QString &id) const
{
    return m_games.value(id, nullptr);
}

void GameManifest::startRequest(const QString &url)
{
    QUrl requestUrl(url, QUrl::TolerantMode);
    // Starts from the address's own query, so its parameters survive: "?a=1" is sent as
    // "?a=1&t=<milliseconds>".
    QUrlQuery query(requestUrl);
    // Defeats caches between us and the catalogue server.
    query.addQueryItem(QStringLiteral("t"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    requestUrl.setQuery(query);

    QNetworkRequest request(requestUrl);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orvane/1.0"));
    // Ten seconds without any data end the request, which then takes the error path in
    // onReplyFinished().
    request.setTransferTimeout(10000);

    QNetworkReply *reply = m_networkManager->get(request);
    // The body is taken out as it arrives and the reply holds at most 1 MiB
    // of it, so the network thread does not read ahead of the count below.
    reply->setReadBufferSize(1024 * 1024);
    // Shared by the handlers below, which run long after this function has returned.
    auto body = std::make_shared<QByteArray>();
    // The mark has to be set before abort(), since abort() emits finished() and that handler looks
    // for the mark.
    auto refuse = [reply] {
        reply->setProperty(kTooLargeProperty, true);
        reply->abort();
    };
    // Refuses on the announced length, before the body is read: 33554432 bytes pass, one more does
    // not. An answer that announces no length is left to the count in readyRead.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxApiAnswerBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, refuse] {
        if (reply->property(kTooLargeProperty).toBool())
            return;
        // Counts what is waiting before taking it: with 33000000 bytes held and 600000 waiting,
        // the sum passes 33554432 and the answer is refused.
        if (body->size() + reply->bytesAvailable() > kMaxApiAnswerBytes) {
            body->clear();
            body->squeeze();
            refuse();
            return;
        }
        body->append(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body]() {
        // Picks up what arrived after the last readyRead. An aborted reply is closed and must not
        // be read.
        if (!reply->property(kTooLargeProperty).toBool() && reply->isOpen())
            body->append(reply->readAll());
        onReplyFinished(reply, *body);
    });
}

void GameManifest::onReplyFinished(QNetworkReply *reply, const QByteArray &body)
{
    reply->deleteLater();
    if (reply->property(kTooLargeProperty).toBool()) {
        qWarning() << "Manifest API answer is larger than" << kMaxApiAnswerBytes
                   << "bytes, falling back to embedded";
        emit fetchFailed(tr("Catalogue answer too large"));
        if (!m_usingEmbedded)
            loadEmbedded();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Qt's error texts quote the whole request address, which may carry
        // a key; the text goes to the log and to fetchFailed's receivers.
        const QString error = withUrlsForDisplay(reply->errorString());
        qWarning() << "Manifest API failed, falling back to embedded:" << error;
        emit fetchFailed(error);
        if (!m_usingEmbedded)
            loadEmbedded();
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        m_usingEmbedded = false;
        parse(doc, true);
        emit remoteFetched();
        emit manifestLoaded();
        return;
    }
    qWarning() << "Manifest API returned invalid JSON, falling back to embedded";
    emit fetchFailed(tr("Invalid JSON response"));
    if (!m_usingEmbedded)
        loadEmbedded();
}

void GameManifest::parse(const QByteArray &json, bool fromApi)
{
    parse(QJsonDocument::fromJson(json), fromApi);
}

void GameManifest::parse(const QJsonDocument &doc, bool fromApi)
{
    if (!doc.isObject())
        return;
    const QJsonObject root = doc.object();
    if (!fromApi)
        m_apiUrl = stringOf(root, "apiUrl");

    const QJsonArray entries = root.value(QLatin1String("games")).toArray();
    QStringList order;
    QSet<QString> listed;
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        const QString id = stringOf(object, "id");
        if (id.isEmpty())
            continue;
        if (!listed.contains(id)) {
            listed.insert(id);
            order.append(id);
        }
        GameInfo *game = m_games.value(id, nullptr);
        if (!game) {
            game = new GameInfo(this);
            m_games.insert(id, game);
        }
        // Every field is overwritten, so a later document can blank what an
        // earlier one filled.
        game->id = id;
        game->name = stringOf(object, "name");
        game->version = stringOf(object, "version");
        game->downloadUrl = stringOf(object, "downloadUrl");
        game->partUrls = stringListOf(object, "partUrls");
        game->partHashes = stringListOf(object, "partHashes");
        game->fileSize = object.value(QLatin1String("fileSize")).toVariant().toLongLong();
        game->fileHash = stringOf(object, "fileHash");
        game->coverUrl = stringOf(object, "coverUrl");
        game->bannerUrl = stringOf(object, "bannerUrl");
        game->accentColor = stringOf(object, "accentColor");
        game->description = stringOf(object, "description");
        game->installType = stringOf(object, "installType");
        game->installDir = stringOf(object, "installDir");
        game->launchExe = stringOf(object, "launchExe");
        game->launchArgs = stringOf(object, "launchArgs");
        game->installerArgs = stringOf(object, "installerArgs");
        // Only web addresses are downloaded: a file: or data: address would
        // read the user's own files, or be retried for good.
        bool webOnly = game->downloadUrl.isEmpty() || isHttpUrl(game->downloadUrl);
        for (const QString &part : qAsConst(game->partUrls))
            webOnly = webOnly && isHttpUrl(part);
        if (!webOnly) {
            qWarning() << "Manifest: game" << id << "has a download address that is not HTTP(S); it is not offered";
            game->downloadUrl.clear();
            game->partUrls.clear();
            game->partHashes.clear();
        }
        game->connectionCount = object.value(QLatin1String("connectionCount")).toInt(0);
        game->retryCount = object.value(QLatin1String("retryCount")).toInt(0);
    }
    // The newest document decides the order; games only an older one named
    // keep theirs after it.
    for (const QString &id : std::as_const(m_order)) {
        if (!listed.contains(id))
            order.append(id);
    }
    m_order = order;
}
