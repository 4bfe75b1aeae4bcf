#pragma once
#include "platform/pg/FieldType.h"
#include <QString>
#include <QStringList>
#include <vector>

// The article list (articol) as the articles screen and its picker read and
// correct it: weights and the stockable flag.
namespace packaging {

// Every article, in article order.
QString articleListSql();
// articol and its units (read-only), net and gross weight, stockable (required).
std::vector<pg::FieldDef> articleListFields();
// Corrected rows are written back to this table, identified by this key.
QString articleTable();
QStringList articleKeyFields();

} // namespace packaging
