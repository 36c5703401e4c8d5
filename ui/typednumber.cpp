/*
 * Both public calls parse through number(), which strips the prefix and suffix and reads the rest
 * by the stored locale; only settled() then applies the range.
 */
#include "ui/typednumber.h"

#include <QtGlobal>

TypedNumber::TypedNumber(int minimum, int maximum, const QString &prefix, const QString &suffix,
                         const QLocale &locale)
    : minimum(minimum)
    , maximum(maximum)
    , prefix(prefix)
    , suffix(suffix)
    , locale(locale)
{
}

bool TypedNumber::isNumber(const QString &text) const
{
    return number(text).has_value();
}

std::optional<int> TypedNumber::settled(const QString &text) const
{
    const std::optional<qlonglong> n = number(text);
    if (!n)
        return std::nullopt;
    // Clamping in 64 bits before narrowing keeps the cast from overflowing: 5000000000 in a 1..64
    // box gives 64.
    return int(qBound(qlonglong(minimum), *n, qlonglong(maximum)));
}

std::optional<qlonglong> TypedNumber::number(const QString &text) const
{
    QString bare = text;
    if (!prefix.isEmpty() && bare.startsWith(prefix))
        bare.remove(0, prefix.size());
    if (!suffix.isEmpty() && bare.endsWith(suffix))
        bare.chop(suffix.size());
    bool ok = false;
    // Trimming after the strip also drops a space left before the suffix; empty text fails.
    const qlonglong n = locale.toLongLong(bare.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return n;
}
