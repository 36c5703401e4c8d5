#include "games/gamelauncher.h"

#include "games/gameinfo.h"
#include "games/gamestate.h"
#include "install/pathguard.h"
#include "platform/commandline.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool GameLauncher::start(const GameInfo &game, QString *error)
{
    const QString program = GameState::launchPath(game);
    const QFileInfo info(program);
    if (!game.installType.isEmpty() && !game.launchExe.isEmpty()
        && !PathGuard::isBelow(QDir::cleanPath(info.absoluteFilePath()), GameState::gameFolder(game))) {
        qWarning() << "GameLauncher: refused to start a program outside the game's folder:" << program;
        return fail(error, tr("The game's program lies outside its folder:\n%1").arg(QDir::toNativeSeparators(program)));
    }
    const QString path = QDir::toNativeSeparators(info.absoluteFilePath());
    const QString workdir = QDir::toNativeSeparators(info.absolutePath());
    if (!info.exists())
        return fail(error, tr("The game's program was not found:\n%1").arg(path));
    const QStringList args = game.launchArgs.isEmpty() ? QStringList() : CommandLine::split(game.launchArgs);
    if (QProcess::startDetached(path, args, workdir))
        return true;
    qWarning() << "GameLauncher: startDetached failed for:" << path << "in" << workdir;
    return fail(error, tr("The game could not be started:\n%1").arg(path));
}
