#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The settings spin boxes' rule for what the user types. A plain QSpinBox
// drops a keystroke that would leave its range, so typing "70" into a 1..64
// box gives 7; with this rule any whole number may stand while the user types
// and the nearest bound goes in when the edit ends. Plain value type, any
// thread (no Qt objects).
class TypedNumber
{
public:
    TypedNumber(int minimum, int maximum, const QString &prefix = QString(),
                const QString &suffix = QString(), const QLocale &locale = QLocale());

    // Whether text, with or without the box's prefix and suffix around it,
    // is a whole number of any size a 64-bit integer holds.
    bool isNumber(const QString &text) const;
    // What the box holds once the edit ends: the number, moved to the nearer
    // bound when it lies outside; nothing when text holds no whole number.
    std::optional<int> settled(const QString &text) const;

private:
    std::optional<qlonglong> number(const QString &text) const;

    int minimum;
    int maximum;
    QString prefix;
    QString suffix;
    QLocale locale;
};
