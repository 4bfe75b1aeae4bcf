/*
 * Shows a comparison of declared and present-day kilograms as a header of three totals above a
 * read-only table of differences, and copies the same comparison as tab-separated text.
 * setComparison stores the title and comparison and fills both the label and the table; the copy
 * button reads only those stored values, so it copies what the last setComparison call showed.
 */
#include "u_fComparatieDeclaratie.h"
#include "platform/ui/Ui.h"
#include <QApplication>
#include <QClipboard>
#include "WindowButtons.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfComparatieDeclaratie::TfComparatieDeclaratie(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fComparatieDeclaratie"));
    setWindowTitle(QStringLiteral("Comparatie cu declaratia"));
    setFont(ui::designFont(QStringLiteral("Segoe UI"), 9));
    resize(860, 560);
    auto *layout = new QVBoxLayout(this);
    LabelAntet = new QLabel(this);
    LabelAntet->setObjectName(QStringLiteral("LabelAntet"));
    LabelAntet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The column count and captions come from Comparison::kHeader, so the table follows that
    // header list.
    TabelDiferente = new QTableWidget(0, int(declaration::Comparison::kHeader.size()), this);
    TabelDiferente->setObjectName(QStringLiteral("TabelDiferente"));
    TabelDiferente->setAccessibleName(QStringLiteral("Diferente fata de declaratie"));
    QStringList labels;
    for (const char *h : declaration::Comparison::kHeader)
        labels << QLatin1String(h);
    TabelDiferente->setHorizontalHeaderLabels(labels);
    TabelDiferente->verticalHeader()->hide();
    // Editing is switched off because the cells are only a view of the stored comparison.
    TabelDiferente->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TabelDiferente->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ButtonCopiaza = screens::windowButton(this, QStringLiteral("Copiaza"), QStringLiteral("ButtonCopiaza"));
    ButtonInchide = screens::windowButton(this, QStringLiteral("Inchide"), QStringLiteral("ButtonInchide"));
    auto *buttons = screens::buttonRow({ButtonCopiaza}, ButtonInchide);
    layout->addWidget(LabelAntet);
    layout->addWidget(TabelDiferente, 1);
    layout->addLayout(buttons);
    ui::on(ButtonCopiaza, &QPushButton::clicked, this, [this] { ButtonCopiazaClick(); });
    ui::on(ButtonInchide, &QPushButton::clicked, this, [this] { close(); });
}

void TfComparatieDeclaratie::setComparison(const QString &title, const declaration::Comparison &c)
{
    m_title = title;
    m_comparison = c;
    // The difference line shows c.delta() beside the two totals it is computed from.
    LabelAntet->setText(QStringLiteral("%1\nTOTAL declarat: %2 kg\nTOTAL azi: %3 kg\nDiferenta: %4 kg")
                            .arg(title, milliText(c.declaredTotal), milliText(c.todayTotal), milliText(c.delta())));
    TabelDiferente->setRowCount(int(c.rows.size()));
    for (int i = 0; i < int(c.rows.size()); ++i) {
        const declaration::Difference &d = c.rows[size_t(i)];
        // Each row gives seven cells in caption order: article, unit, material, declared, today,
        // difference and kind.
        const QString cells[] = {d.article.article, d.article.unit, declaration::materialName(d.material), milliText(d.declared),
                                 milliText(d.today), milliText(d.delta()), declaration::differenceKindName(d.kind)};
        for (int col = 0; col < 7; ++col) {
            auto *item = new QTableWidgetItem(cells[col]);
            // Columns 3 to 5 hold the three kilogram figures and are right-aligned; the text
            // columns stay left-aligned.
            if (col >= 3 && col <= 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            TabelDiferente->setItem(i, col, item);
        }
    }
}

void TfComparatieDeclaratie::ButtonCopiazaClick()
{
    // The clipboard text is built from m_comparison and m_title, not read back from the table
    // cells.
    QApplication::clipboard()->setText(m_comparison.tabText(m_title));
}
