/*
 * Decides whether and how the searched period may be declared, and files it. declareProblem rules
 * on what the grid shows and on the check. nextDeclaration reads the newest declaration, picks the
 * version and refuses a correction without a note. declare files the lines and returns the state
 * taken from the filing itself. NoteOwner remembers the note of a filing that did not save, so
 * that note does not go unasked with a different declaration. Texts get their dates through
 * DateText, so the screen's date format is the one shown.
 */
#include "Declaring.h"
#include "declaration/Versions.h"
#include "platform/Error.h"

namespace report {

QString noLinesMessage() { return QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\""); }

QString declareProblem(const Shown &shown, const declaration::Check &check)
{
    // No lines is tested before the filter, so an empty grid is never reported as filtered.
    if (!shown.searched || shown.lines == 0)
        return noLinesMessage();
    // A grid that shows fewer lines than the search brought counts as filtered even when the
    // filter text is empty.
    if (!shown.filter.isEmpty() || shown.visible != size_t(shown.lines))
        return QStringLiteral("Grila este filtrata: %1. Se declara doar perioada intreaga; stergeti filtrul").arg(shown.filter);
    // The check covers these lines only with exactly one flag per line and no problem recorded. A
    // different count or a recorded problem sends the operator back to search.
    if (check.flags().size() != size_t(shown.lines) || !check.problem().isEmpty())
        return QStringLiteral("Verificarea datelor nu a rulat pentru aceste linii; cautati din nou");
    return {};
}

QString declaredText(const declaration::Declared &d, const DateText &date)
{
    return QStringLiteral("Declarat la %1 de %2 (versiunea %3)").arg(date(d.at.date()), d.operatorName).arg(d.version);
}

QString comparisonTitle(const Period &period, const std::optional<declaration::Declared> &declared, const DateText &date)
{
    return QStringLiteral("Perioada %1 - %2: %3")
        .arg(date(period.from), date(period.to), declared ? declaredText(*declared, date) : QString());
}

NextDeclaration nextDeclaration(declaration::Store &store, const Period &period, const QString &note, const DateText &date)
{
    NextDeclaration next;
    next.before = store.latest(period.from, period.to);
    // With no declaration yet, nextVersion gets nullopt; otherwise it gets the newest version.
    next.version = declaration::nextVersion(next.before ? std::optional<int>(next.before->version) : std::nullopt);
    // noteMissing rules from the version and the note alone; the message names the declaration
    // being corrected.
    if (declaration::noteMissing(next.version, note))
        throw AppError(QStringLiteral("Perioada este deja declarata (%1). Pentru declaratia rectificativa (versiunea %2) scrieti "
                                      "o nota")
                           .arg(declaredText(*next.before, date))
                           .arg(next.version));
    return next;
}

DeclaredState declare(declaration::Store &store, const pg::Table &report, const declaration::Check &check, const Period &period,
                      const QString &operatorName, const QString &note, int version, const declaration::WholeTable &whole)
{
    declaration::Filing f = declaration::filing(report, check, period.from, period.to);
    declaration::addWhole(f, whole);
    f.operatorName = operatorName;
    f.note = note;
    DeclaredState s;
    s.declared = store.declare(f, version);
    // Today's lines are the ones just declared: their figures against themselves.
    s.comparison = declaration::compare(f.articles, f.articles);
    // The lines count as the same only when the stored hash equals the one the filing computed.
    s.sameLines = s.declared->hash == f.hash;
    return s;
}

QString NoteOwner::question(const QString &note, const Period &period, int version, const DateText &date) const
{
    // No question when the note is blank, when no unsaved note is remembered, when the note was
    // changed, or when it goes again to the same period and version. A note kept from version 2 of
    // one period and now used for version 2 of another period asks.
    if (note.trimmed().isEmpty() || m_note.isEmpty() || note != m_note || (period == m_period && version == m_version))
        return {};
    return QStringLiteral("Nota \"%1\" a fost scrisa pentru declaratia perioadei %2 - %3 (versiunea %4), care nu s-a salvat.\n"
                          "O folositi pentru declaratia perioadei %5 - %6 (versiunea %7)?\n"
                          "Altfel nota se sterge si nu se declara nimic.")
        .arg(note.trimmed(), date(m_period.from), date(m_period.to))
        .arg(m_version)
        .arg(date(period.from), date(period.to))
        .arg(version);
}

void NoteOwner::notSaved(const QString &note, const Period &period, int version)
{
    // A blank note is kept as empty, so question never asks about it.
    m_note = note.trimmed().isEmpty() ? QString() : note;
    m_period = period;
    m_version = version;
}

} // namespace report
