/*
 * Shows a whole declaration for a period: a header with the company, period, line count and date
 * made, a table of kilograms and tonnes per material, a quality line, and a list of articles with
 * parts over the total. setDeclaration keeps a copy of the declaration and fills every widget from
 * it. The copy button and the article button read that copy, and the article button passes the
 * chosen article to the m_openArticle callback.
 */
#include "u_fDeclaratieCompleta.h"
#include "WindowButtons.h"
#include "platform/Error.h"
#include "platform/ui/Ui.h"
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

using declaration::WholeDeclaration;

using screens::setCell;


TfDeclaratieCompleta::TfDeclaratieCompleta(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fDeclaratieCompleta"));
    setWindowTitle(QStringLiteral("Declaratie completa"));
    setFont(ui::designFont(QStringLiteral("Segoe UI"), 9));
    resize(1180, 640);

    auto *layout = new QVBoxLayout(this);
    LabelAntet = new QLabel(this);
    LabelAntet->setObjectName(QStringLiteral("LabelAntet"));
    LabelAntet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TabelDeclaratie = screens::readOnlyTable(this, "TabelDeclaratie", WholeDeclaration::kHeader.data(), int(WholeDeclaration::kHeader.size()));
    TabelDeclaratie->setAccessibleName(QStringLiteral("Declaratie completa pe materiale"));
    // The captions on two or three lines, so the twelve figures fit the window.
    for (int c = 1; c < TabelDeclaratie->columnCount(); ++c) {
        QString caption = QLatin1String(WholeDeclaration::kHeader[size_t(c)]);
        TabelDeclaratie->horizontalHeaderItem(c)->setText(
            caption.replace(QStringLiteral("din care "), QStringLiteral("din care\n"))
                .replace(QStringLiteral("si de transport"), QStringLiteral("si de\ntransport"))
                .replace(QStringLiteral("cu continut periculos"), QStringLiteral("cu continut\npericulos"))
                .replace(QStringLiteral("reutilizabil "), QStringLiteral("reutilizabil\n"))
                .replace(QStringLiteral(", "), QStringLiteral("\n")));
    }
    // With the vertical scroll bar off and a fixed vertical size policy, the table does not take
    // the free height; the over-total list below gets it through its stretch of 1.
    TabelDeclaratie->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    TabelDeclaratie->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TabelDeclaratie->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    TabelDeclaratie->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    LabelCalitate = new QLabel(this);
    LabelCalitate->setObjectName(QStringLiteral("LabelCalitate"));
    LabelCalitate->setWordWrap(true);
    TabelPesteTotal = screens::readOnlyTable(this, "TabelPesteTotal", WholeDeclaration::kOverHeader.data(),
                                            int(WholeDeclaration::kOverHeader.size()));
    TabelPesteTotal->setAccessibleName(QStringLiteral("Articole cu parti peste total"));
    TabelPesteTotal->setSelectionBehavior(QAbstractItemView::SelectRows);
    TabelPesteTotal->setSelectionMode(QAbstractItemView::SingleSelection);

    ButtonArticol = screens::windowButton(this, QStringLiteral("Deschide ambalajele articolului"), QStringLiteral("ButtonArticol"));
    ButtonCopiaza = screens::windowButton(this, QStringLiteral("Copiaza"), QStringLiteral("ButtonCopiaza"));
    ButtonInchide = screens::windowButton(this, QStringLiteral("Inchide"), QStringLiteral("ButtonInchide"));
    layout->addWidget(LabelAntet);
    layout->addWidget(TabelDeclaratie);
    layout->addWidget(LabelCalitate);
    layout->addWidget(TabelPesteTotal, 1);
    layout->addLayout(screens::buttonRow({ButtonArticol, ButtonCopiaza}, ButtonInchide));

    ui::on(ButtonArticol, &QPushButton::clicked, this, [this] { ButtonArticolClick(); });
    // Enter or a double click on a flagged article goes to its packaging row.
    ui::on(TabelPesteTotal, &QTableWidget::itemActivated, this, [this] { ButtonArticolClick(); });
    ui::on(ButtonCopiaza, &QPushButton::clicked, this, [this] { ButtonCopiazaClick(); });
    ui::on(ButtonInchide, &QPushButton::clicked, this, [this] { close(); });
}

void TfDeclaratieCompleta::setDeclaration(const WholeDeclaration &d, const QColor &warning)
{
    m_declaration = d;
    const auto &date = ui::seam().shortDateText;
    // The header's line count is the sum of the lines of every article in the declaration.
    int lines = 0;
    for (const auto &kv : d.articles)
        lines += kv.second.lines;
    LabelAntet->setText(QStringLiteral("Firma: %1\nPerioada: %2 (toate liniile perioadei, fara filtrul grilei)\nLinii: %3\nIntocmit: %4")
                            .arg(d.company, d.periodText(date), QLocale().toString(lines),
                                 d.madeText(date)));

    const std::vector<WholeDeclaration::Row> rows = d.rows();
    TabelDeclaratie->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const WholeDeclaration::Row &r = rows[size_t(i)];
        setCell(TabelDeclaratie, i, 0, r.material, r.subtotal, false);
        for (int c = 0; c < WholeDeclaration::kColumns; ++c) {
            // For each figure c the kilograms go in column 1+c and the tonnes in column
            // 1+kColumns+c, so with c = 0 the tonnes sit kColumns columns to the right of the
            // kilograms.
            setCell(TabelDeclaratie, i, 1 + c, milliText(r.kg[size_t(c)]), r.subtotal, true);
            setCell(TabelDeclaratie, i, 1 + WholeDeclaration::kColumns + c, milliText(tonnes(r.kg[size_t(c)])), r.subtotal, true);
        }
    }

    // Every row in sight, under captions of several lines and above the scroll bar.
    TabelDeclaratie->setFixedHeight(TabelDeclaratie->horizontalHeader()->sizeHint().height() +
                                    TabelDeclaratie->verticalHeader()->length() +
                                    TabelDeclaratie->horizontalScrollBar()->sizeHint().height() + 2 * TabelDeclaratie->frameWidth());

    const std::vector<WholeDeclaration::Over> over = d.over();
    QStringList parts;
    // Each flag kind with a non-empty count text adds a part, followed by the check problem and
    // the over-total count when present.
    for (int k = 0; k < kFlagKinds; ++k)
        if (const QString t = flagCountText(d.counts, k); !t.isEmpty())
            parts << t;
    if (!d.checkProblem.isEmpty())
        parts << checkProblemText(d.checkProblem);
    if (!over.empty())
        parts << QStringLiteral("%1 parti peste total, la articolele de mai jos").arg(QLocale().toString(qlonglong(over.size())));
    // With no parts the label reads as complete in the normal text colour; any part turns the
    // whole line to the warning colour.
    LabelCalitate->setText(parts.isEmpty() ? QStringLiteral("Date complete") : parts.join(QStringLiteral(" \u00b7 ")));
    QPalette p = LabelCalitate->palette();
    p.setColor(QPalette::WindowText, parts.isEmpty() ? palette().color(QPalette::WindowText) : warning);
    LabelCalitate->setPalette(p);

    TabelPesteTotal->setRowCount(int(over.size()));
    // The over-total list and its article button are hidden together when no article has a part
    // over the total.
    TabelPesteTotal->setVisible(!over.empty());
    ButtonArticol->setVisible(!over.empty());
    for (int i = 0; i < int(over.size()); ++i) {
        const WholeDeclaration::Over &o = over[size_t(i)];
        setCell(TabelPesteTotal, i, 0, o.article.article, false, false);
        setCell(TabelPesteTotal, i, 1, o.article.unit, false, false);
        setCell(TabelPesteTotal, i, 2, declaration::formMaterialName(o.material) + QStringLiteral(": ") + declaration::overKindName(o.kind),
             false, false);
    }
    // The first flagged row is made current so the article button has a row to act on from the
    // start.
    if (!over.empty())
        TabelPesteTotal->setCurrentCell(0, 0);
}

void TfDeclaratieCompleta::ButtonCopiazaClick()
{
    QApplication::clipboard()->setText(m_declaration.tabText(ui::seam().shortDateText));
}

void TfDeclaratieCompleta::ButtonArticolClick()
{
    const int row = TabelPesteTotal->currentRow();
    // over() is called again on the stored copy, and its rows are indexed in the same order as the
    // table was filled.
    const std::vector<WholeDeclaration::Over> over = m_declaration.over();
    if (row < 0 || row >= int(over.size()))
        throw AppError(QStringLiteral("Alegeti un articol din lista"));
    // With no callback set the click does nothing after the row check.
    if (m_openArticle)
        m_openArticle(over[size_t(row)].article.article);
}
