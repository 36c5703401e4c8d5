// Loads the catalogue the way the program does without a configured API
// address, from the payload appended to this very file, and prints one line
// per game: "id<TAB>name<TAB>downloadUrl".
#include "games/gameinfo.h"
#include "games/gamemanifest.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    GameManifest manifest;
    QObject::connect(&manifest, &GameManifest::fetchFailed, [](const QString &error) {
        QTextStream(stderr) << "fetch failed: " << error << '\n';
    });
    manifest.fetch(QString());
    // A payload that names an API would answer asynchronously; give it a
    // moment rather than waiting forever.
    QTimer::singleShot(manifest.apiUrl().isEmpty() ? 0 : 3000, &app, &QCoreApplication::quit);
    app.exec();

    QTextStream out(stdout);
    for (const GameInfo *game : manifest.games())
        out << game->id << '\t' << game->name << '\t' << game->downloadUrl << '\n';
    return 0;
}
