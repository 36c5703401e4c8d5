#include "ui/orvaneapplication.h"
#include "ui/mainwindow.h"

int main(int argc, char **argv)
{
    OrvaneApplication app(argc, argv);

    MainWindow window;
    window.show();
    return app.exec();
}
