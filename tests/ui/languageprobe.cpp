// Starts the launcher's application object as the program does, in the
// profile and locale it is given, and prints the language it put in force,
// the first settings page's name and Qt's own "Cancel", one a line.
#include "base/languages.h"
#include "ui/orvaneapplication.h"
#include "ui/settingsdialog.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QStandardPaths>
#include <QTextStream>

int main(int argc, char **argv)
{
    // The same settings file as the test that started it.
    QStandardPaths::setTestModeEnabled(true);
    OrvaneApplication app(argc, argv);
    SettingsDialog dialog;
    auto *pages = dialog.findChild<QListWidget *>(QStringLiteral("settingsNavList"));
    QTextStream out(stdout);
    out << Languages::current() << '\n'
        << (pages ? pages->item(0)->text() : QString()) << '\n'
        << QCoreApplication::translate("QPlatformTheme", "Cancel") << '\n';
    return 0;
}
