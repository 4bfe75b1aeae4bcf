/*
 * Holds the SQL text and field definitions of the report's statements. linesSql is the shared
 * from-and-where tail that reportSql and insertUndefinedSql append to their own heads, so both
 * select exactly the same lines. reportFields describes the columns reportSql selects; the
 * material and total columns come from the declaration module's lists. articlesSql reads units and
 * gross weights for a list of articles passed as one text array.
 */
#include "Statements.h"
#include "declaration/Declaration.h"
#include "platform/pg/Encode.h"

namespace report {

QString linesSql()
{
    // The text starts at "from" and ends with a newline after the last condition, so callers put
    // their select list before it and their own "and", "group by" or "order by" after it. Lines
    // without an article row are dropped, since a null fails da_nu_stocabil. A partner with no
    // country, or no partner row, passes "is distinct from 'RO'", which a plain <> would drop. The
    // left join to articol_ambalaje keeps lines whose article has no packaging row.
    return QStringLiteral(R"(from doc left outer join partener on doc.partener = partener.partener
         left outer join doc_poz on doc.data_doc = doc_poz.data_doc
                                and doc.tip_doc  = doc_poz.tip_doc
                                and doc.nr_doc   = doc_poz.nr_doc
         left outer join articol on doc_poz.articol = articol.articol
         left outer join articol_ambalaje on doc_poz.articol = articol_ambalaje.articol
where doc.data_doc between :pDataIncep and :pDataSfarsit
  and doc.tip_doc in ('FactFI', 'FactFE')
  and articol.da_nu_stocabil
  and partener.adr_cod_iso_tara is distinct from 'RO'
)");
}

QString reportSql()
{
    // este_definit tells whether the article has a packaging row. Each total is the quantity times
    // the per-unit kilograms, rounded to numeric(18,3): cant 12 and 0.0415 kg give 0.498. A null
    // per-unit figure gives a null total.
    return QStringLiteral(R"(select doc.data_doc,
       doc.tip_doc,
       doc.nr_doc,
       doc.partener,

       partener.cod_cci,
       partener.adr_cod_iso_tara,

       doc_poz.articol,
       doc_poz.um,
       doc_poz.cant,

       articol.da_nu_stocabil,

       case when articol_ambalaje.articol is null then false else true end as este_definit,

       articol_ambalaje.kg_ambalaj_primar_total_hartie,
       articol_ambalaje.kg_ambalaj_primar_total_plastic_pet,
       articol_ambalaje.kg_ambalaj_primar_total_plastic_altele,
       articol_ambalaje.kg_ambalaj_primar_total_sticla,
       articol_ambalaje.kg_ambalaj_primar_total_metal,
       articol_ambalaje.kg_ambalaj_primar_total_aluminiu,
       articol_ambalaje.kg_ambalaj_primar_total_lemn,

       articol_ambalaje.kg_ambalaj_secundar_total_sticla,
       articol_ambalaje.kg_ambalaj_secundar_reutilizabil_lemn,

       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_primar_total_hartie as numeric(18,3))         as total_art_kg_ambalaj_primar_total_hartie,
       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_primar_total_plastic_pet as numeric(18,3))    as total_art_kg_ambalaj_primar_total_plastic_pet,
       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_primar_total_plastic_altele as numeric(18,3)) as total_art_kg_ambalaj_primar_total_plastic_altele,
       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_primar_total_sticla as numeric(18,3))         as total_art_kg_ambalaj_primar_total_sticla,
       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_primar_total_metal as numeric(18,3))          as total_art_kg_ambalaj_primar_total_metal,
       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_primar_total_aluminiu as numeric(18,3))       as total_art_kg_ambalaj_primar_total_aluminiu,
       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_primar_total_lemn as numeric(18,3))           as total_art_kg_ambalaj_primar_total_lemn,

       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_secundar_total_sticla as numeric(18,3))       as total_art_kg_ambalaj_secundar_total_sticla,
       cast(doc_poz.cant * articol_ambalaje.kg_ambalaj_secundar_reutilizabil_lemn as numeric(18,3))  as total_art_kg_ambalaj_secundar_reutilizabil_lemn

)") + linesSql() + QStringLiteral(R"(order by doc.data_doc,
         doc.tip_doc,
         doc.nr_doc
;)");
}

QString insertUndefinedSql()
{
    // The extra condition keeps only lines whose article has no packaging row yet. distinct makes
    // one row per article even when it appears on many lines. Run a second time over the same
    // period, it finds no lines and inserts nothing.
    return QStringLiteral(R"(insert into articol_ambalaje(articol)
select distinct doc_poz.articol
)") + linesSql() + QStringLiteral(R"(  and articol_ambalaje.articol is null
order by articol
;)");
}

std::vector<pg::FieldDef> reportFields()
{
    using pg::FieldType;
    const bool ro = true;
    std::vector<pg::FieldDef> fields{
        {QStringLiteral("data_doc"), FieldType::Date, 0, true, ro},
        {QStringLiteral("tip_doc"), FieldType::String, 7, true, ro},
        {QStringLiteral("nr_doc"), FieldType::String, 15, true, ro},
        {QStringLiteral("partener"), FieldType::String, 100, false, ro},
        {QStringLiteral("cod_cci"), FieldType::String, 20, false, true},
        {QStringLiteral("adr_cod_iso_tara"), FieldType::Text, 0, false, true},
        {QStringLiteral("articol"), FieldType::String, 200, true, true},
        {QStringLiteral("um"), FieldType::String, 5, true, true},
        {QStringLiteral("cant"), FieldType::Number, 0, false, true},
        {QStringLiteral("da_nu_stocabil"), FieldType::Boolean, 0, true, true},
        {QStringLiteral("este_definit"), FieldType::Boolean, 0, false, true}};
    // The fixed eleven fields come first, then the per-unit kilogram columns in kMaterialColumns
    // order, then one total per material from totalColumn(i).
    for (const char *kg : declaration::kMaterialColumns)
        fields.push_back({QLatin1String(kg), FieldType::Number, 0, false, true});
    for (int i = 0; i < declaration::kMaterials; ++i)
        fields.push_back({declaration::totalColumn(i), FieldType::Number, 0, false, true});
    return fields;
}

QString articlesSql()
{
    // any(cast(:pArticole as text[])) takes the whole list as one parameter, so one statement
    // serves any number of articles; an empty array selects no rows.
    return QStringLiteral(R"(select articol.articol,
       articol.um,
       articol.greutate_bruta
from articol
where articol.articol = any(cast(:pArticole as text[]))
;)");
}

std::vector<pg::FieldDef> articleFields()
{
    using pg::FieldType;
    return {{QStringLiteral("articol"), FieldType::String, 200, true, true},
            {QStringLiteral("um"), FieldType::String, 5, true, true},
            {QStringLiteral("greutate_bruta"), FieldType::Number, 0, false, true}};
}

// pg::textArray encodes the names as a single array value, which is read back as UTF-8 text for
// the parameter.
QString articlesParam(const std::vector<std::string_view> &names) { return QString::fromUtf8(pg::textArray(names)); }

} // namespace report
