#pragma once
#include "platform/pg/FieldType.h"
#include <QString>
#include <QStringList>
#include <vector>

// The article packaging table (articol_ambalaje) as the program reads and
// writes it: its 35 kilogram columns, their captions, the statement of the
// article packaging screen and the key its edited rows are written back by.
namespace packaging {

// The 35 packaging columns, in their declared order: level and kind, then material.
QStringList columns();
// "kg_ambalaj_primar_continut_periculos_plastic_pet" -> "kgAmbalajPrimarContinutPericulos_PlasticPet"
QString caption(const QString &column);

// Every article's packaging row, in article order.
QString selectSql();
// articol (required), the 35 kilogram columns, data_ins (read-only).
std::vector<pg::FieldDef> fields();
// Edited rows are written back to this table, identified by this key.
QString table();
QStringList keyFields();

} // namespace packaging
