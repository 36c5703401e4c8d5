#include "platform/autostart.h"

#include "platform/atomicfilewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString programPath(const QString &program)
{
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

} // namespace

#ifdef Q_OS_WIN

namespace {
const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("Orvane");
} // namespace

QString Autostart::location()
{
    return kRunKey;
}

QString Autostart::commandFor(const QString &program)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(programPath(program)) + QLatin1Char('"');
}

bool Autostart::isEnabled()
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    return !run.value(kValueName).toString().isEmpty();
}

bool Autostart::setEnabled(bool enabled, const QString &program)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (enabled)
        run.setValue(kValueName, commandFor(program));
    else
        run.remove(kValueName);
    run.sync();
    return run.status() == QSettings::NoError && isEnabled() == enabled;
}

#else

QString Autostart::location()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/orvane.desktop");
}

QString Autostart::commandFor(const QString &program)
{
    // Desktop-entry quoting: inside double quotes `"`, backquote, `$` and
    // backslash are escaped with a backslash; then the string escape doubles
    // every backslash again. A literal `%` is written `%%` as it would
    // otherwise start a field code.
    QString quoted;
    for (const QChar c : programPath(program)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else if (c == QLatin1Char('\n'))
            quoted += QStringLiteral("\\n");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool Autostart::isEnabled()
{
    QFile file(location());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Desktops switch an entry off by writing Hidden=true (or the GNOME key)
    // into it rather than deleting it.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    return true;
}

bool Autostart::setEnabled(bool enabled, const QString &program)
{
    const QString path = location();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return false;
        return !isEnabled();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Orvane\n"
        "Comment=Game launcher and download manager\n"
        "Exec=%1\n"
        "Icon=orvane\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n").arg(commandFor(program));
    // QSaveFile (Qt 6.4) reported success on a full disk with an empty file
    // in place; this writer checks every step and keeps the old entry.
    return AtomicFileWriter::write(path, entry.toUtf8()) && isEnabled();
}

#endif
