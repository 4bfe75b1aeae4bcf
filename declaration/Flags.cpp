/*
 * Turns flag kinds and their counts into Romanian phrases for the screens. Numbers are written in
 * the current QLocale. flagCountText joins a counted noun to the flag's words, and for kind 0 it
 * adds the number of distinct articles in parentheses.
 */
#include "Flags.h"
#include <QLocale>

namespace {

// "1 linie", "12 linii", "20 de linii": Romanian puts "de" between numbers
// ending in 00 or 20..99 and what they count.
QString counted(int n, const QString &one, const QString &many)
{
    if (n == 1)
        return QStringLiteral("1 ") + one;
    const int tail = n % 100;
    // Traced: 12 gives tail 12, so "12 linii". 20 gives "20 de linii". 100 has tail 0, so "100 de
    // linii". 105 has tail 5, so "105 linii". 0 gives "0 linii".
    const bool de = n != 0 && (tail == 0 || tail >= 20);
    return QLocale().toString(n) + (de ? QStringLiteral(" de ") : QStringLiteral(" ")) + many;
}

} // namespace

QString flagWords(int kind)
{
    // Any kind other than 0 or 1 takes the over-gross wording.
    switch (kind) {
    case 0: return QStringLiteral("fara date de ambalaj");
    case 1: return QStringLiteral("cu alta unitate de masura");
    default: return QStringLiteral("cu ambalaj peste greutatea bruta");
    }
}

QString flagName(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("fara date de ambalaj");
    case 1: return QStringLiteral("alta unitate de masura");
    default: return QStringLiteral("ambalaj peste greutatea bruta");
    }
}

QString flagCountText(const FlagCounts &counts, int kind)
{
    const int n = counts.lines[size_t(kind)];
    if (n == 0)
        return {};
    QString text = counted(n, QStringLiteral("linie"), QStringLiteral("linii")) + u' ' + flagWords(kind);
    if (kind == 0)
        text += QStringLiteral(" (%1)").arg(counted(counts.noPackagingArticles, QStringLiteral("articol"), QStringLiteral("articole")));
    return text;
}

QString checkProblemText(const QString &reason)
{
    return QStringLiteral("Verificarea unitatilor si a greutatii brute nu a rulat: ") + reason;
}
