/*
 * Replays scripted edits of an address field and a name field against NameSuggestion and checks
 * what both end up showing. Each data row holds a list of steps, the expected file name and the
 * expected name. The test function turns the steps into single address changes, passing the
 * current name in and writing a suggested one back, so the outcome depends on the order of the
 * steps and not just on the last address.
 */
#include "testprofile.h"
#include "ui/namesuggestion.h"

#include <QtTest>

// Feeds the rule the way the dialog does: every change of the address field,
// with what the name field holds at that moment.
class NameSuggestionTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheAddress_data();
    void followsTheAddress();
};

void NameSuggestionTest::followsTheAddress_data()
{
    // Steps: "set:" replaces the address at once (a paste), "type:" appends
    // key by key, "over:" selects all and types key by key, "back:" takes
    // that many characters back one by one, "name:" is the user typing the
    // name field.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");

    const QString setup = QStringLiteral("https://dl.example.com/files/setup.exe");
    QTest::newRow("pasted") << QStringList{"set:" + setup} << "setup.exe" << "setup";
    QTest::newRow("typed") << QStringList{"type:" + setup} << "setup.exe" << "setup";
    // The query is not part of the file name, and only the last suffix is cut: game.tar.gz gives
    // game.tar, not game.
    QTest::newRow("everything before the last dot")
        << QStringList{"set:https://dl.example.com/game.tar.gz?token=1"} << "game.tar.gz" << "game.tar";
    QTest::newRow("second address pasted keeps the name")
        << QStringList{"set:https://dl.example.com/first.zip", "set:https://dl.example.com/second.zip"}
        << "second.zip" << "first";
    QTest::newRow("second address typed over the first keeps the name")
        << QStringList{"type:https://dl.example.com/first.zip", "over:https://dl.example.com/second.zip"}
        << "second.zip" << "first";
    QTest::newRow("second address typed after clearing keeps the name")
        << QStringList{"set:https://dl.example.com/first.zip", "set:", "type:https://dl.example.com/second.zip"}
        << "second.zip" << "first";
    // Taking two characters off "setpu" leaves "set", and "up.exe" completes it to setup.exe. The
    // name has to follow through the shrinking as well as the growing.
    QTest::newRow("typo corrected while typing")
        << QStringList{"type:https://dl.example.com/setpu", "back:2", "type:up.exe"} << "setup.exe" << "setup";
    QTest::newRow("typed name is kept") << QStringList{"name:My Game", "type:" + setup} << "setup.exe" << "My Game";
    QTest::newRow("suggestion the user edited is kept")
        << QStringList{"type:https://dl.example.com/ab", "name:Mine", "type:c.zip"} << "abc.zip" << "Mine";
    QTest::newRow("name the user emptied takes the next suggestion")
        << QStringList{"set:https://dl.example.com/a.zip", "name:", "set:https://dl.example.com/b.zip"} << "b.zip"
        << "b";
    QTest::newRow("no file name") << QStringList{"set:https://dl.example.com/"} << "" << "";
    QTest::newRow("literal unknown_file") << QStringList{"set:https://dl.example.com/unknown_file"} << "" << "";
    // The address has 28 characters, so 40 is simply more than enough; the loop for "back:" stops
    // once it is empty. Compare the next row, where one jump to empty leaves the name alone.
    QTest::newRow("address erased key by key takes its suggestion along")
        << QStringList{"type:https://dl.example.com/a.bin", "back:40"} << "" << "";
    QTest::newRow("address emptied at once keeps the name")
        << QStringList{"set:https://dl.example.com/a.bin", "set:"} << "" << "a";
}

void NameSuggestionTest::followsTheAddress()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, fileName);
    QFETCH(QString, name);

    // Lives for the whole row, so whatever the rule remembers carries over from step to step but
    // not between rows.
    NameSuggestion rule;
    QString url;
    QString nameField;
    QString shownFile;
    const auto change = [&](const QString &newUrl) {
        url = newUrl;
        const NameSuggestion::Update update = rule.urlChanged(url, nameField);
        shownFile = update.fileName;
        // Without setName the field keeps its text, and that text goes into the next call.
        if (update.setName)
            nameField = update.name;
    };
    for (const QString &step : steps) {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("set")) {
            change(arg);
        } else if (kind == QLatin1String("type")) {
            for (const QChar c : arg)
                change(url + c);
        } else if (kind == QLatin1String("over")) {
            // The first key replaces the whole selection, so the address goes from the full text
            // straight to one character and is never empty in between.
            change(arg.left(1));
            for (const QChar c : arg.mid(1))
                change(url + c);
        } else if (kind == QLatin1String("back")) {
            for (int i = arg.toInt(); i > 0 && !url.isEmpty(); --i)
                change(url.chopped(1));
        } else {
            // The rule is not called here; it sees the new name only at the next address change.
            nameField = arg;
        }
    }
    // Only the final state is compared, not the values in between.
    QCOMPARE(shownFile, fileName);
    QCOMPARE(nameField, name);
}

ORVANE_TEST_MAIN(NameSuggestionTest)
#include "tst_namesuggestion.moc"
