#pragma once

#include <QApplication>

// The application object of the launcher window and of the tools that drive
// that window: it carries Orvane's name, version and organisation (which
// decide where settings and data live) and the Fusion style the style sheet
// is written against, and puts the chosen language in force. Made once, on
// the main thread, before any widget.
class OrvaneApplication : public QApplication
{
public:
    OrvaneApplication(int &argc, char **argv);
};
