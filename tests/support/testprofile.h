#pragma once

#include <QString>

// A throw-away user profile for one test process: HOME and the XDG folders
// point into a fresh temporary directory before the application object
// exists, so settings, database, caches and downloads never touch the real
// user's files. The directory is removed when the process ends.
namespace TestProfile {

// Creates the profile and exports the environment. Call before QCoreApplication.
void install();

// Root of the profile (HOME). Valid after install().
QString root();

// A fresh, empty directory inside the profile, for one test case.
QString freshDir(const QString &name);

} // namespace TestProfile

// Drop-in for QTEST_GUILESS_MAIN / QTEST_MAIN that installs the profile first.
#define ORVANE_TEST_MAIN_WITH(AppClass, TestObject)                    \
    int main(int argc, char **argv)                                    \
    {                                                                  \
        TestProfile::install();                                        \
        AppClass app(argc, argv);                                      \
        app.setApplicationName(QStringLiteral("Orvane"));              \
        app.setOrganizationName(QStringLiteral("Orvane"));             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                       \
        TestObject tc;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                     \
        return QTest::qExec(&tc, argc, argv);                          \
    }

#define ORVANE_TEST_MAIN(TestObject) ORVANE_TEST_MAIN_WITH(QCoreApplication, TestObject)
