#include "u_fDeclaratii.h"
#include "platform/Error.h"
#include "platform/ui/Ui.h"
#include "u_fSumarDeclaratie.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const char *const kHeader[] = {"perioada", "versiune", "tip", "operator", "declarat la", "TOTAL, kg", "nota"};
} // namespace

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
    ButtonSumar = new QPushButton(QStringLiteral("Sumar declarat"), this);
    ButtonSumar->setObjectName(QStringLiteral("ButtonSumar"));
    ButtonSumar->setAutoDefault(false);
    ButtonInchide = new QPushButton(QStringLiteral("Inchide"), this);
    ButtonInchide->setObjectName(QStringLiteral("ButtonInchide"));
    ButtonInchide->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonSumar);
    buttons->addStretch(1);
    buttons->addWidget(ButtonInchide);
    layout->addWidget(TabelDeclaratii, 1);
    layout->addLayout(buttons);
    ui::on(ButtonSumar, &QPushButton::clicked, this, [this] { ButtonSumarClick(); });
    ui::on(TabelDeclaratii, &QTableWidget::cellDoubleClicked, this, [this] { ButtonSumarClick(); });
    ui::on(ButtonInchide, &QPushButton::clicked, this, [this] { close(); });
}

void TfDeclaratii::setDeclarations(std::vector<declaration::Declared> list, const QString &company, const QColor &warning)
{
    m_list = std::move(list);
    m_company = company;
    m_warning = warning;
    const auto &date = ui::seam().shortDateText;
    TabelDeclaratii->setRowCount(int(m_list.size()));
    for (int i = 0; i < int(m_list.size()); ++i) {
        const declaration::Declared &d = m_list[size_t(i)];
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
    if (!m_list.empty())
        TabelDeclaratii->selectRow(0);
}

void TfDeclaratii::ButtonSumarClick()
{
    const int row = TabelDeclaratii->currentRow();
    if (row < 0 || row >= int(m_list.size()))
        throw AppError(QStringLiteral("Alegeti o declaratie din lista"));
    if (!fSumarDeclaratie)
        fSumarDeclaratie = new TfSumarDeclaratie(this);
    const declaration::Declared &d = m_list[size_t(row)];
    fSumarDeclaratie->setSummary(d.summary(m_company), m_warning);
    fSumarDeclaratie->setWindowTitle(QStringLiteral("Sumar declarat (versiunea %1)").arg(d.version));
    fSumarDeclaratie->show();
    fSumarDeclaratie->raise();
}
