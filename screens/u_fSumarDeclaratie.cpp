/*
 * Shows one DeclarationSummary: a header, an optional filter warning, a table of materials, a
 * quality line and a table of flagged articles. The window is built empty, and each call to
 * setSummary refills every widget and keeps its own copy of the summary. The copy button puts that
 * copy's text form on the clipboard, so it always matches the last summary shown.
 */
#include "u_fSumarDeclaratie.h"
#include "platform/ui/Ui.h"
#include <QApplication>
#include <QClipboard>
#include "WindowButtons.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfSumarDeclaratie::TfSumarDeclaratie(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSumarDeclaratie"));
    setWindowTitle(QStringLiteral("Sumar declaratie"));
    setFont(ui::designFont(QStringLiteral("Segoe UI"), 9));
    resize(780, 680);

    auto *layout = new QVBoxLayout(this);
    LabelAntet = new QLabel(this);
    LabelAntet->setObjectName(QStringLiteral("LabelAntet"));
    LabelAntet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelFiltru = new QLabel(this);
    LabelFiltru->setObjectName(QStringLiteral("LabelFiltru"));
    LabelFiltru->setWordWrap(true);
    // Hidden until a summary with a filter arrives.
    LabelFiltru->hide();

    // Five columns, titled from the summary's material header.
    TabelMateriale = screens::readOnlyTable(this, "TabelMateriale", DeclarationSummary::kMaterialHeader.data(), 5);
    TabelMateriale->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // With no scroll bar of its own, the table grows to fit its rows, as set just below.
    TabelMateriale->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The material table takes the height of its rows; the rest goes to the list of flagged articles.
    TabelMateriale->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    LabelCalitate = new QLabel(this);
    LabelCalitate->setObjectName(QStringLiteral("LabelCalitate"));
    // Six columns for the flagged articles.
    TabelSemnalari = screens::readOnlyTable(this, "TabelSemnalari", DeclarationSummary::kFlaggedHeader.data(), 6);

    ButtonCopiaza = screens::windowButton(this, QStringLiteral("Copiaza"), QStringLiteral("ButtonCopiaza"));
    ButtonInchide = screens::windowButton(this, QStringLiteral("Inchide"), QStringLiteral("ButtonInchide"));
    auto *buttons = screens::buttonRow({ButtonCopiaza}, ButtonInchide);

    layout->addWidget(LabelAntet);
    layout->addWidget(LabelFiltru);
    layout->addWidget(TabelMateriale);
    layout->addWidget(LabelCalitate);
    // Stretch factor 1: the flagged list takes the spare height.
    layout->addWidget(TabelSemnalari, 1);
    layout->addLayout(buttons);

    ui::on(ButtonCopiaza, &QPushButton::clicked, this, [this] { ButtonCopiazaClick(); });
    ui::on(ButtonInchide, &QPushButton::clicked, this, [this] { close(); });
}

void TfSumarDeclaratie::setSummary(const DeclarationSummary &s, const QColor &warning)
{
    // Stored as a copy, so a later copy to the clipboard matches what is on screen even if the
    // caller's summary changes.
    m_summary = s;
    LabelAntet->setText(QStringLiteral("Firma: %1\nPerioada: %2\nLinii: %3\nIntocmit: %4\nCuprinde cele noua coloane ale "
                                       "raportului, pentru liniile afisate. Declaratia cu toate ambalajele (primar, secundar si de "
                                       "transport, reutilizabil, periculos) este in \"Declaratie completa\".")
                            .arg(s.company, s.periodText(ui::seam().shortDateText), QLocale().toString(s.lines),
                                 s.madeText(ui::seam().shortDateText)));
    // The warning text and its colour are set on every call, but the label is shown only when the
    // summary has a filter.
    LabelFiltru->setVisible(!s.filter.isEmpty());
    LabelFiltru->setText(s.filter.isEmpty() ? QString() : s.filterWarning());
    QPalette p = LabelFiltru->palette();
    p.setColor(QPalette::WindowText, warning);
    LabelFiltru->setPalette(p);

    using screens::setCell;
    // Each material row passes its subtotal flag to all five cells; primary and secondary stay
    // empty when absent, while the total and its tonnes are always written.
    TabelMateriale->setRowCount(int(s.rows.size()));
    for (int i = 0; i < int(s.rows.size()); ++i) {
        const DeclarationSummary::Row &r = s.rows[size_t(i)];
        setCell(TabelMateriale, i, 0, r.material, r.subtotal, false);
        setCell(TabelMateriale, i, 1, r.primary ? milliText(*r.primary) : QString(), r.subtotal, true);
        setCell(TabelMateriale, i, 2, r.secondary ? milliText(*r.secondary) : QString(), r.subtotal, true);
        setCell(TabelMateriale, i, 3, milliText(r.total()), r.subtotal, true);
        setCell(TabelMateriale, i, 4, milliText(tonnes(r.total())), r.subtotal, true);
    }

    // Each flag kind with a non-empty count text adds a part, followed by any check problem; with
    // no parts the label reads "Date complete", otherwise the parts are joined by a middle dot.
    QStringList parts;
    for (int k = 0; k < kFlagKinds; ++k)
        if (const QString t = flagCountText(s.counts, k); !t.isEmpty())
            parts << t;
    if (!s.checkProblem.isEmpty())
        parts << checkProblemText(s.checkProblem);
    LabelCalitate->setText(parts.isEmpty() ? QStringLiteral("Date complete") : parts.join(QStringLiteral(" \u00b7 ")));

    TabelSemnalari->setRowCount(int(s.flagged.size()));
    // With no flagged articles the table is hidden, leaving the quality label as the last line
    // above the buttons.
    TabelSemnalari->setVisible(!s.flagged.empty());
    for (int i = 0; i < int(s.flagged.size()); ++i) {
        const DeclarationSummary::Flagged &f = s.flagged[size_t(i)];
        setCell(TabelSemnalari, i, 0, f.article, false, false);
        setCell(TabelSemnalari, i, 1, f.invoiceUnit, false, false);
        setCell(TabelSemnalari, i, 2, f.articleUnit, false, false);
        setCell(TabelSemnalari, i, 3, flagName(f.kind), false, false);
        setCell(TabelSemnalari, i, 4, QLocale().toString(f.lines), false, true);
        setCell(TabelSemnalari, i, 5, milliText(f.quantity), false, true);
    }
}

void TfSumarDeclaratie::ButtonCopiazaClick()
{
    // Copies the stored summary, not the table cells.
    QApplication::clipboard()->setText(m_summary.tabText(ui::seam().shortDateText));
}
