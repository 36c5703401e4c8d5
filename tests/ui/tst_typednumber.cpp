/*
 * Feeds typed strings to TypedNumber and checks two answers that have to agree: whether the text
 * counts as a number, and which value is left once editing ends. QtTest runs the test function
 * once per data row, and the fetches match the columns by name and type. Each run builds its own
 * rule from the row's range and suffix, so rows share no state.
 */
#include "testprofile.h"
#include "ui/typednumber.h"

#include <QtTest>

#include <optional>

// The text a settings spin box holds while and after the user types, in a
// fixed locale so that the digit rules do not follow the test machine's.
class TypedNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void typedText_data();
    void typedText();
};

void TypedNumberTest::typedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("number");
    // The value once the edit ends; only read when `number` holds.
    QTest::addColumn<int>("settled");

    const QString conn = QStringLiteral(" connections");
    QTest::newRow("inside the range") << "32" << 1 << 64 << conn << true << 32;
    QTest::newRow("at the top bound") << "64" << 1 << 64 << conn << true << 64;
    // The whole number is clamped: 70 exceeds 64 and settles at 64, whereas dropping digits until
    // the text fits would leave 7.
    QTest::newRow("above: the top bound, not its prefix") << "70" << 1 << 64 << conn << true << 64;
    QTest::newRow("with the suffix") << "70 connections" << 1 << 64 << conn << true << 64;
    QTest::newRow("below: the low bound") << "0" << 1 << 64 << conn << true << 1;
    QTest::newRow("negative") << "-5" << 0 << 100 << " retries" << true << 0;
    QTest::newRow("blanks around it") << "  12 " << 5 << 300 << " sec" << true << 12;
    // Eleven digits overflow a 32-bit int but fit in 64 bits, so this is still a number and clamps
    // to 65535. The twenty digits of the next row fit no 64-bit integer and are rejected instead
    // of clamped.
    QTest::newRow("beyond an int") << "99999999999" << 1 << 65535 << "" << true << 65535;
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << 1 << 65535 << "" << false << 0;
    QTest::newRow("empty") << "" << 1 << 64 << conn << false << 0;
    QTest::newRow("suffix alone") << " sec" << 5 << 300 << " sec" << false << 0;
    QTest::newRow("letters") << "abc" << 1 << 64 << conn << false << 0;
    QTest::newRow("trailing letter") << "7x" << 1 << 64 << conn << false << 0;
    QTest::newRow("fraction") << "1.5" << 0 << 100 << "" << false << 0;
    QTest::newRow("another suffix") << "70 tasks" << 1 << 64 << conn << false << 0;
}

void TypedNumberTest::typedText()
{
    QFETCH(QString, text);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, suffix);
    QFETCH(bool, number);
    QFETCH(int, settled);

    const TypedNumber rule(minimum, maximum, QString(), suffix, QLocale::c());
    QCOMPARE(rule.isNumber(text), number);
    const std::optional<int> value = rule.settled(text);
    // A failed QCOMPARE returns from the function, so the dereference below is never reached with
    // an empty optional.
    QCOMPARE(value.has_value(), number);
    if (number)
        QCOMPARE(*value, settled);
}

ORVANE_TEST_MAIN(TypedNumberTest)
#include "tst_typednumber.moc"
