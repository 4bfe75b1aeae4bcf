#pragma once
#include "Declaration.h"
#include "Summary.h"
#include "platform/xlsx/ExportSource.h"
#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>
#include <map>
#include <vector>

namespace pg {
class Connection;
} // namespace pg

// The whole packaging declaration: every one of the 35 kilogram figures an
// article carries (primary and secondary, total, reusable, with hazardous
// content, seven materials), per article and invoice unit, summed by the
// server over the report's own lines; and the table in the form's shape.
namespace declaration {

// The blocks of the packaging row, in the table's column order: a block
// holds one column per material.
enum Block { PrimaryTotal, PrimaryReusable, PrimaryHazardous, SecondaryTotal, SecondaryReusable };
constexpr int kBlocks = 5;
constexpr int kFormMaterials = 7; // paper, PET, other plastics, glass, steel, aluminium, wood
constexpr int kFigures = kBlocks * kFormMaterials;
// The 35 per-unit columns of articol_ambalaje, in the table's order.
extern const std::array<const char *, kFigures> kFigureColumns;
constexpr int figureIndex(Block block, int material) { return int(block) * kFormMaterials + material; }
// Where each of the report's nine columns stands among the 35.
extern const std::array<int, kMaterials> kReportFigures;

using AllKg = std::array<Milli, kFigures>;

// A part above its total in an article's packaging row: reusable primary,
// with hazardous content (primary), reusable secondary.
enum OverKind { ReusablePrimaryOver, HazardousPrimaryOver, ReusableSecondaryOver };
constexpr int kOverKinds = 3;
// Bit of a part above its total, for a kind and material.
constexpr uint32_t overBit(OverKind kind, int material) { return uint32_t(1) << (int(kind) * kFormMaterials + material); }
QString overKindName(OverKind kind);
QString formMaterialName(int material);

// One article and unit's figures over a period.
struct WholeArticle {
    int lines = 0;
    Amount quantity;
    AllKg kg{};
    uint32_t over = 0; // overBit()s of the article's packaging row
    bool operator==(const WholeArticle &o) const
    {
        return lines == o.lines && quantity.units == o.quantity.units && quantity.scale == o.quantity.scale && kg == o.kg &&
               over == o.over;
    }
};
using WholeTable = std::map<ArticleUnit, WholeArticle>;

// The sum of every article's figures.
AllKg totals(const WholeTable &table);

// Runs the statement (named parameters :pDataIncep and :pDataSfarsit, bound
// as dates; columns articol, um, linii, cant, depasiri and the 35 sums) and
// returns its figures, units trimmed. AppError on a server's
// refusal or a figure beyond what thousandths in 64 bits hold.
WholeTable fetchWhole(pg::Connection &connection, const QString &sql, QDate from, QDate to);

// The declaration in the form's shape.
struct WholeDeclaration {
    QString company;
    QDate from, to;
    QDateTime made;
    WholeTable articles;
    // The report's own doubts about the period's lines, and why some did not run.
    FlagCounts counts;
    QString checkProblem;

    // The form's columns: primary, secondary and transport, total, of which
    // reusable primary, reusable secondary, with hazardous content (primary).
    static constexpr int kColumns = 6;
    struct Row {
        QString material;
        bool subtotal = false;
        std::array<Milli, kColumns> kg{};
    };
    // Hartie si carton, Plastic PET, Alte materiale plastice, Total plastic,
    // Sticla, Metal (otel), Aluminiu, Total metal, Lemn, TOTAL.
    std::vector<Row> rows() const;

    // A part above its total, by article.
    struct Over {
        ArticleUnit article;
        OverKind kind = ReusablePrimaryOver;
        int material = 0;
    };
    std::vector<Over> over() const;

    QString periodText(const DateText &date) const;
    QString madeText(const DateText &date) const;
    xlsx::TableSheet sheet(const DateText &date) const;
    QString tabText(const DateText &date) const;

    static const std::array<const char *, 1 + 2 * kColumns> kHeader;
    static const std::array<const char *, 3> kOverHeader;
};

} // namespace declaration
