/*
 * Creates the application object, shows the main window and returns the event loop's exit code.
 */
#include "ui/launcherapplication.h"
#include "ui/mainwindow.h"

int main(int argc, char **argv)
{
    LauncherApplication app(argc, argv);

    MainWindow window;
    window.show();
    return app.exec();
}
