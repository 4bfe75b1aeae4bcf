#include "WholeStatement.h"
#include "Statements.h"
#include "declaration/Whole.h"
#include <QStringList>

namespace report {

QString wholeDeclarationSql()
{
    using namespace declaration;
    // A part above its total counts when the total is empty too: a row that
    // says 2 kg reusable and nothing in all is as wrong as one that says 1.
    QStringList over;
    const std::array<std::pair<Block, Block>, kOverKinds> parts = {
        std::pair{PrimaryReusable, PrimaryTotal}, std::pair{PrimaryHazardous, PrimaryTotal},
        std::pair{SecondaryReusable, SecondaryTotal}};
    for (int k = 0; k < kOverKinds; ++k)
        for (int m = 0; m < kFormMaterials; ++m)
            over << QStringLiteral("case when articol_ambalaje.%1 > coalesce(articol_ambalaje.%2, 0) then %3 else 0 end")
                        .arg(QLatin1String(kFigureColumns[size_t(figureIndex(parts[size_t(k)].first, m))]),
                             QLatin1String(kFigureColumns[size_t(figureIndex(parts[size_t(k)].second, m))]))
                        .arg(overBit(OverKind(k), m));
    QStringList sums;
    for (const char *c : kFigureColumns)
        sums << QStringLiteral("sum(cast(doc_poz.cant * articol_ambalaje.%1 as numeric(18,3))) as %1").arg(QLatin1String(c));
    return QStringLiteral("select doc_poz.articol,\n       doc_poz.um,\n       count(*) as linii,\n"
                          "       sum(doc_poz.cant::numeric) as cant,\n       bit_or(%1) as depasiri,\n       %2\n")
               .arg(over.join(QStringLiteral("\n            | ")), sums.join(QStringLiteral(",\n       "))) +
           linesSql() + QStringLiteral("group by doc_poz.articol, doc_poz.um\norder by doc_poz.articol, doc_poz.um\n;");
}

} // namespace report
