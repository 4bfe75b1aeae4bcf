#pragma once
#include "AfterSearch.h"
#include "Period.h"
#include "declaration/Record.h"
#include <QString>
#include <functional>
#include <optional>

// Declaring the searched period: when it may be declared, the version it
// takes and the note a correction needs, the filing, and the note that goes
// with one declaration only.
namespace report {

// Dates in texts for the operator, in the desktop's short format (the screen passes it).
using DateText = std::function<QString(const QDate &)>;

// Said when the report has no lines to work on yet.
QString noLinesMessage();

// What the screen's grid holds when it is asked whether the period may be declared.
struct Shown {
    bool searched = false; // the report's query is open
    int lines = 0;         // lines the search brought
    size_t visible = 0;    // lines the grid shows
    QString filter;        // the grid's filter as the operator reads it; empty without one
};
// Why the searched period cannot be declared now; empty when it can. Only a
// whole period whose lines were all checked is declared.
QString declareProblem(const Shown &shown, const declaration::Check &check);

// "Declarat la 12.01.2026 de ana.pop (versiunea 1)"
QString declaredText(const declaration::Declared &d, const DateText &date);
// "Perioada 01.01.2026 - 31.01.2026: " and the declared text, above a comparison.
QString comparisonTitle(const Period &period, const std::optional<declaration::Declared> &declared, const DateText &date);

// The declaration the period would get now.
struct NextDeclaration {
    int version = 1;
    std::optional<declaration::Declared> before; // the newest one so far
};
// Reads the period's newest declaration. A correction without a note is
// refused here, with the declaration it would correct named.
NextDeclaration nextDeclaration(declaration::Store &store, const Period &period, const QString &note, const DateText &date);

// Files the report's lines of the period as `version`, with every figure of
// its articles (`whole`, the whole declaration of the same period). The
// state returned is what was filed: the filing's own figures and hash,
// nothing read back and hashed a second time.
DeclaredState declare(declaration::Store &store, const pg::Table &report, const declaration::Check &check, const Period &period,
                      const QString &operatorName, const QString &note, int version, const declaration::WholeTable &whole);

// A note is written for one declaration. When its filing is not saved the
// note stays for another try of the same declaration; before it goes with a
// different one (another period, another version) the operator is asked.
class NoteOwner {
public:
    // The question to ask before `note` goes with this declaration; empty
    // when it may go without asking.
    QString question(const QString &note, const Period &period, int version, const DateText &date) const;
    // A filing with `note` did not save.
    void notSaved(const QString &note, const Period &period, int version);
    // The note is spent (filed) or dropped.
    void clear() { m_note.clear(); }

private:
    QString m_note; // the note of the filing that did not save
    Period m_period;
    int m_version = 0;
};

} // namespace report
