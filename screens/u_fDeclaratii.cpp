/*
 * Shows the filed declarations in a read-only table, one row per entry of the list given to
 * setDeclarations, and from the selected row opens its declared summary or writes a workbook.
 * setDeclarations must run first: it keeps the list, the company name and the warning colour that
 * both actions later pass on. Both actions go through selected(), so each needs a chosen row. The
 * export pairs a ListSource over the table and the list, with row r of one matching entry r of the
 * other, and adds the selected declaration's summary as a second sheet.
 */
#include "u_fDeclaratii.h"
#include "platform/Error.h"
#include "platform/ui/Ui.h"
#include "GridScreen.h"
#include "platform/xlsx/XlsxWriter.h"
#include "u_fSumarDeclaratie.h"
#include "WindowButtons.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Seven column titles, shared by the table's header and the workbook's columns; their order must
// match the cells built in setDeclarations and the numeric columns 1 and 5 picked out below.
const char *const kHeader[] = {"perioada", "versiune", "tip", "operator", "declarat la", "TOTAL, kg", "nota"};

// The list as the window shows it, for the workbook: texts as shown, the
// version and the kilograms as numbers.
class ListSource : public xlsx::ExportSource {
public:
    // Holds references only, so the table and the list must outlive the source; it is built and
    // used within a single export.
    explicit ListSource(const QTableWidget *t, const std::vector<declaration::Declared> &list) : m_t(t), m_list(list) {}
    int columnCount() const override { return m_t->columnCount(); }
    xlsx::ColumnSpec column(int c) const override
    {
        // Version and total are written as numbers, the total with thousands grouping and three
        // decimals; every other column is text.
        const bool number = c == 1 || c == 5;
        return {QLatin1String(kHeader[c]), m_t->columnWidth(c), number ? xlsx::CellKind::Number : xlsx::CellKind::Text,
                c == 5 ? QStringLiteral("#,##0.000") : QString()};
    }
    int64_t rowCount() const override { return int64_t(m_list.size()); }
    bool isGroupRow(int64_t, QString *, int *) const override { return false; }
    xlsx::Cell cell(int64_t r, int c) const override
    {
        const declaration::Declared &d = m_list[size_t(r)];
        if (c == 1)
            return {xlsx::CellKind::Number, double(d.version), false, {}};
        // The total is divided by 1000, so a total of 1234567 is written as 1234.567 and shown as
        // 1,234.567 by the column's format.
        if (c == 5)
            return {xlsx::CellKind::Number, double(d.total()) / 1000.0, false, {}};
        // Text cells are copied from the table as shown; the returned view points into m_text, so
        // it holds only until the next call to cell.
        m_text = m_t->item(int(r), c)->text().toUtf8();
        return {xlsx::CellKind::Text, 0, false, std::string_view(m_text.constData(), size_t(m_text.size()))};
    }
    bool hasFooter() const override { return false; }
    std::optional<double> footerValue(int) const override { return std::nullopt; }

private:
    const QTableWidget *m_t;
    const std::vector<declaration::Declared> &m_list;
    mutable QByteArray m_text;
};
} // namespace

// Builds a seven-column table with single whole-row selection and no editing, and wires both the
// summary button and a double-click on any cell to the same summary action.
TfDeclaratii::TfDeclaratii(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fDeclaratii"));
    setWindowTitle(QStringLiteral("Declaratii"));
    setFont(ui::designFont(QStringLiteral("Segoe UI"), 9));
    resize(900, 480);
    auto *layout = new QVBoxLayout(this);
    TabelDeclaratii = new QTableWidget(0, 7, this);
    TabelDeclaratii->setObjectName(QStringLiteral("TabelDeclaratii"));
    TabelDeclaratii->setAccessibleName(QStringLiteral("Declaratii depuse"));
    QStringList labels;
    for (const char *h : kHeader)
        labels << QLatin1String(h);
    TabelDeclaratii->setHorizontalHeaderLabels(labels);
    TabelDeclaratii->verticalHeader()->hide();
    TabelDeclaratii->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TabelDeclaratii->setSelectionBehavior(QAbstractItemView::SelectRows);
    TabelDeclaratii->setSelectionMode(QAbstractItemView::SingleSelection);
    TabelDeclaratii->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TabelDeclaratii->horizontalHeader()->setStretchLastSection(true);
    ButtonSumar = screens::windowButton(this, QStringLiteral("Sumar declarat"), QStringLiteral("ButtonSumar"));
    ButtonExportExcel = screens::windowButton(this, QStringLiteral("Export Excel"), QStringLiteral("ButtonExportExcel"));
    ButtonInchide = screens::windowButton(this, QStringLiteral("Inchide"), QStringLiteral("ButtonInchide"));
    auto *buttons = screens::buttonRow({ButtonSumar, ButtonExportExcel}, ButtonInchide);
    layout->addWidget(TabelDeclaratii, 1);
    layout->addLayout(buttons);
    ui::on(ButtonSumar, &QPushButton::clicked, this, [this] { ButtonSumarClick(); });
    ui::on(TabelDeclaratii, &QTableWidget::cellDoubleClicked, this, [this] { ButtonSumarClick(); });
    ui::on(ButtonExportExcel, &QPushButton::clicked, this, [this] { ButtonExportExcelClick(); });
    ui::on(ButtonInchide, &QPushButton::clicked, this, [this] { close(); });
}

// Replaces the list and refills every row from it; the company and warning colour are kept for the
// summary window and the workbook sheet.
void TfDeclaratii::setDeclarations(std::vector<declaration::Declared> list, const QString &company, const QColor &warning)
{
    m_list = std::move(list);
    m_company = company;
    m_warning = warning;
    const auto &date = ui::seam().shortDateText;
    TabelDeclaratii->setRowCount(int(m_list.size()));
    for (int i = 0; i < int(m_list.size()); ++i) {
        const declaration::Declared &d = m_list[size_t(i)];
        // Dates use the shared short date format, the filing moment adds hours and minutes, and
        // the version is written with the locale's grouping.
        const QString cells[] = {date(d.from) + QStringLiteral(" - ") + date(d.to), QLocale().toString(d.version),
                                 d.correcting ? QStringLiteral("rectificativa") : QStringLiteral("initiala"), d.operatorName,
                                 date(d.at.date()) + u' ' + d.at.time().toString(QStringLiteral("HH:mm")), milliText(d.total()), d.note};
        for (int c = 0; c < 7; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c == 1 || c == 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            TabelDeclaratii->setItem(i, c, item);
        }
    }
    // Selecting the first row lets Sumar and Export work without a click; an empty list leaves no
    // row selected.
    if (!m_list.empty())
        TabelDeclaratii->selectRow(0);
}

const declaration::Declared &TfDeclaratii::selected() const
{
    // currentRow is -1 with nothing chosen; that case, and any row past the end of the list,
    // raises an error asking the user to pick a declaration.
    const int row = TabelDeclaratii->currentRow();
    if (row < 0 || row >= int(m_list.size()))
        throw AppError(QStringLiteral("Alegeti o declaratie din lista"));
    return m_list[size_t(row)];
}

void TfDeclaratii::ButtonExportExcelClick()
{
    // Runs before the file dialog, so without a chosen row no dialog opens.
    const declaration::Declared &d = selected();
    const QString chosen = ui::seam().saveDialog(QStringLiteral("*.xlsx"), QStringLiteral("Declaratii.xlsx"));
    // An empty choice means the dialog was cancelled, and nothing is written.
    if (chosen.isEmpty())
        return;
    const QString path = TGridScreen::xlsxPath(chosen);
    {
        // The wait cursor and the source live only in this block, so the cursor is back before the
        // workbook opens on the desktop.
        ui::WaitCursor wait;
        const ListSource source(TabelDeclaratii, m_list);
        xlsx::writeWorkbook(path, source, {}, {d.summary(m_company).sheet(ui::seam().shortDateText)});
    }
    ui::seam().openOnDesktop(path);
}

void TfDeclaratii::ButtonSumarClick()
{
    const declaration::Declared &d = selected();
    // The summary window is created once, owned by this dialog, and refilled for each declaration
    // asked for.
    if (!fSumarDeclaratie)
        fSumarDeclaratie = new TfSumarDeclaratie(this);
    fSumarDeclaratie->setSummary(d.summary(m_company), m_warning);
    fSumarDeclaratie->setWindowTitle(QStringLiteral("Sumar declarat (versiunea %1)").arg(d.version));
    fSumarDeclaratie->show();
    fSumarDeclaratie->raise();
}
