/*
 * Derives the article packaging table's 35 kilogram column names by crossing five level-and-kind
 * groups with seven materials, group by group, and turns each name into a camel-case caption. The
 * same list feeds the field list, which puts articol before the 35 columns and data_ins after
 * them.
 */
#include "ArticlePackaging.h"

namespace packaging {

namespace {
// Upper-cases the first letter of each part and joins the parts with nothing between.
QString capitalised(const QStringList &parts)
{
    QString out;
    for (const QString &p : parts)
        out += p.left(1).toUpper() + p.mid(1);
    return out;
}
} // namespace

QStringList columns()
{
    static const char *const groups[] = {"primar_total", "primar_reutilizabil", "primar_continut_periculos",
                                         "secundar_total", "secundar_reutilizabil"};
    static const char *const materials[] = {"hartie", "plastic_pet", "plastic_altele", "sticla", "metal", "aluminiu", "lemn"};
    QStringList out;
    for (const char *g : groups)
        for (const char *m : materials)
            out << QStringLiteral("kg_ambalaj_%1_%2").arg(QLatin1String(g), QLatin1String(m));
    return out;
}

QString caption(const QString &column)
{
    QStringList parts = column.mid(QStringLiteral("kg_ambalaj_").size()).split(QLatin1Char('_'));
    const QString level = parts.takeFirst();
    // Only the kind "continut_periculos" spans two parts. For example,
    // "kg_ambalaj_secundar_reutilizabil_hartie" splits to secundar, reutilizabil, hartie and gives
    // "kgAmbalajSecundarReutilizabil_Hartie".
    const int kindParts = parts.value(0) == QLatin1String("continut") ? 2 : 1;
    const QStringList kind = parts.mid(0, kindParts);
    const QStringList material = parts.mid(kindParts);
    return QStringLiteral("kgAmbalaj") + capitalised({level}) + capitalised(kind) + QLatin1Char('_') + capitalised(material);
}

QString selectSql() { return QStringLiteral("select *\nfrom articol_ambalaje\norder by articol\n;"); }

std::vector<pg::FieldDef> fields()
{
    using pg::FieldType;
    std::vector<pg::FieldDef> out{{QStringLiteral("articol"), FieldType::String, 200, true, false}};
    for (const QString &c : columns())
        out.push_back({c, FieldType::Number});
    out.push_back({QStringLiteral("data_ins"), FieldType::Timestamp, 0, false, true});
    return out;
}

QString table() { return QStringLiteral("articol_ambalaje"); }
QStringList keyFields() { return {QStringLiteral("articol")}; }

} // namespace packaging
