/*
 * Checks how CommandLine::split() cuts one line of text into arguments, with a table row for each
 * quoting rule and separate rows where Windows differs.
 */
#include "testprofile.h"

#include "platform/commandline.h"

#include <QTest>

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

void CommandLineTest::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("spaces between words") << "  -w   1920 " << QStringList{"-w", "1920"};
    QTest::newRow("double quotes") << "--name \"two words\"" << QStringList{"--name", "two words"};
    // Quotes with nothing between them still make an argument, while extra spaces make none.
    QTest::newRow("empty quoted argument") << "a \"\" b" << QStringList{"a", "", "b"};
#ifdef Q_OS_WIN
    // Here the space splits the text even between single quotes, and the quotes stay in the words.
    QTest::newRow("single quotes are plain characters") << "'single q'" << QStringList{"'single", "q'"};
#else
    QTest::newRow("single quotes") << "'single q'" << QStringList{"single q"};
    QTest::newRow("double quote inside single quotes") << "'say \"hi\"'" << QStringList{"say \"hi\""};
    // Without the C++ escapes the line reads "a \"b\" c", which is one argument with two quotes
    // kept inside it.
    QTest::newRow("escaped quote inside double quotes") << "\"a \\\"b\\\" c\"" << QStringList{"a \"b\" c"};
    QTest::newRow("backslash escapes a space") << "my\\ game" << QStringList{"my game"};
    // A quote opening in the middle of a word does not start a new argument.
    QTest::newRow("quotes join a word") << "--dir='C D'/x" << QStringList{"--dir=C D/x"};
    QTest::newRow("nothing is expanded") << "$HOME `id` *" << QStringList{"$HOME", "`id`", "*"};
    QTest::newRow("unterminated quote runs to the end") << "a 'b c" << QStringList{"a", "b c"};
#endif
}

void CommandLineTest::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QCOMPARE(CommandLine::split(line), expected);
}

ORVANE_TEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
