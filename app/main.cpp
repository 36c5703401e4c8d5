/*
 * Builds the application, then a session, then the window using it, and runs the event loop.
 */
#include "session/session.h"
#include "ui/mainwindow.h"
#include "ui/orvaneapplication.h"

int main(int argc, char **argv)
{
    OrvaneApplication app(argc, argv);

    Session session;
    MainWindow window(session);
    window.show();
    return app.exec();
}
