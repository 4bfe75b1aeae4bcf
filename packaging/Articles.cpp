/*
 * Gives the articles screen its statement, its seven field definitions, and the table and key that
 * corrections go back to. The statement's select list and articleListFields name the same seven
 * columns in the same order, so a column added to one needs adding to the other.
 */
#include "Articles.h"

namespace packaging {

QString articleListSql()
{
    return QStringLiteral("select articol,\n       um,\n       um_coresp,\n       um_coresp2,\n       greutate_neta,\n"
                          "       greutate_bruta,\n       da_nu_stocabil\nfrom articol\norder by articol\n;");
}

std::vector<pg::FieldDef> articleListFields()
{
    using pg::FieldType;
    return {{QStringLiteral("articol"), FieldType::String, 200, true, true},
            {QStringLiteral("um"), FieldType::String, 5, true, true},
            {QStringLiteral("um_coresp"), FieldType::String, 5, false, true},
            {QStringLiteral("um_coresp2"), FieldType::String, 5, false, true},
            {QStringLiteral("greutate_neta"), FieldType::Number},
            {QStringLiteral("greutate_bruta"), FieldType::Number},
            {QStringLiteral("da_nu_stocabil"), FieldType::Boolean, 0, true}};
}

QString articleTable() { return QStringLiteral("articol"); }
QStringList articleKeyFields() { return {QStringLiteral("articol")}; }

} // namespace packaging
