#include "u_fSumarDeclaratie.h"
#include "platform/ui/Ui.h"
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// "1 linie", "12 linii", "20 de linii": Romanian puts "de" between numbers
// ending in 00 or 20..99 and what they count.
QString counted(int n, const QString &one, const QString &many)
{
    if (n == 1)
        return QStringLiteral("1 ") + one;
    const int tail = n % 100;
    const bool de = n != 0 && (tail == 0 || tail >= 20);
    return QLocale().toString(n) + (de ? QStringLiteral(" de ") : QStringLiteral(" ")) + many;
}

// Short name of a flag in the list of flagged articles.
QString flagName(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("fara date de ambalaj");
    case 1: return QStringLiteral("alta unitate de masura");
    default: return QStringLiteral("ambalaj peste greutatea bruta");
    }
}

QString periodText(const DeclarationSummary &s)
{
    const ui::Seam &seam = ui::seam();
    return seam.shortDateText(s.from) + QStringLiteral(" - ") + seam.shortDateText(s.to);
}

QString madeText(const DeclarationSummary &s)
{
    return ui::seam().shortDateText(s.made.date()) + u' ' + s.made.time().toString(QStringLiteral("HH:mm"));
}

QString filterWarning(const DeclarationSummary &s)
{
    return QStringLiteral("Grila este filtrata: %1. Sumarul cuprinde doar liniile afisate si nu este o declaratie.")
        .arg(s.filter);
}

const QString kKgFormat = QStringLiteral("#,##0.000");

const char *const kTableHeader[] = {"material", "primar, kg", "secundar, kg", "total, kg", "total, t"};
const char *const kFlaggedHeader[] = {"articol", "um factura", "um articol", "semnalare", "linii", "cantitate"};

} // namespace

QString flagWords(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("fara date de ambalaj");
    case 1: return QStringLiteral("cu alta unitate de masura");
    default: return QStringLiteral("cu ambalaj peste greutatea bruta");
    }
}

QString flagCountText(const FlagCounts &counts, int kind)
{
    const int n = counts.lines[size_t(kind)];
    if (n == 0)
        return {};
    QString text = counted(n, QStringLiteral("linie"), QStringLiteral("linii")) + u' ' + flagWords(kind);
    if (kind == 0)
        text += QStringLiteral(" (%1)").arg(counted(counts.noPackagingArticles, QStringLiteral("articol"), QStringLiteral("articole")));
    return text;
}

QString checkProblemText(const QString &reason)
{
    return QStringLiteral("Verificarea unitatilor si a greutatii brute nu a rulat: ") + reason;
}

QString milliText(Milli value, bool grouped)
{
    const QLocale locale;
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const QString whole = grouped ? locale.toString(qulonglong(magnitude / 1000)) : QString::number(magnitude / 1000);
    return (value < 0 ? locale.negativeSign() : QString()) + whole + locale.decimalPoint() +
           QStringLiteral("%1").arg(uint(magnitude % 1000), 3, 10, QLatin1Char('0'));
}

Milli tonnes(Milli kilograms)
{
    return kilograms >= 0 ? (kilograms + 500) / 1000 : (kilograms - 500) / 1000;
}

void DeclarationSummary::setMaterials(const std::array<Milli, 9> &k)
{
    Milli primary = 0;
    for (int i = 0; i < 7; ++i)
        primary += k[size_t(i)];
    rows = {
        {QStringLiteral("Hartie si carton"), k[0], std::nullopt, false},
        {QStringLiteral("Plastic PET"), k[1], std::nullopt, false},
        {QStringLiteral("Alte materiale plastice"), k[2], std::nullopt, false},
        {QStringLiteral("Total plastic (PET + alte)"), k[1] + k[2], std::nullopt, true},
        {QStringLiteral("Sticla"), k[3], k[7], false},
        {QStringLiteral("Metal (otel)"), k[4], std::nullopt, false},
        {QStringLiteral("Aluminiu"), k[5], std::nullopt, false},
        {QStringLiteral("Total metal (otel + aluminiu)"), k[4] + k[5], std::nullopt, true},
        {QStringLiteral("Lemn (secundar: reutilizabil)"), k[6], k[8], false},
        {QStringLiteral("TOTAL"), primary, k[7] + k[8], true},
    };
}

xlsx::TableSheet DeclarationSummary::sheet() const
{
    using xlsx::CellKind;
    using xlsx::SheetCell;
    auto text = [](const QString &t, bool bold = false, bool warning = false) {
        return SheetCell{CellKind::Text, 0, t, {}, bold, warning};
    };
    auto number = [](double v, const QString &format, bool bold = false) {
        return SheetCell{CellKind::Number, v, {}, format, bold, false};
    };
    auto kg = [&](std::optional<Milli> v, bool bold) { return v ? number(double(*v) / 1000.0, kKgFormat, bold) : SheetCell{}; };
    auto count = [&](int n) { return number(n, QStringLiteral("0")); };

    xlsx::TableSheet out;
    out.name = QStringLiteral("Declaratie");
    auto &r = out.rows;
    r.push_back({text(QStringLiteral("Sumar declaratie ambalaje"), true)});
    r.push_back({text(QStringLiteral("Firma")), text(company)});
    r.push_back({text(QStringLiteral("Perioada")), text(periodText(*this))});
    r.push_back({text(QStringLiteral("Linii")), count(lines)});
    r.push_back({text(QStringLiteral("Intocmit")), text(madeText(*this))});
    if (!filter.isEmpty())
        r.push_back({text(filterWarning(*this), true, true)});
    r.push_back({});
    auto header = [&](const auto &captions) {
        std::vector<SheetCell> row;
        for (const char *h : captions)
            row.push_back(text(QLatin1String(h), true));
        r.push_back(std::move(row));
    };
    header(kTableHeader);
    for (const Row &row : rows)
        r.push_back({text(row.material, row.subtotal), kg(row.primary, row.subtotal), kg(row.secondary, row.subtotal),
                     kg(row.total(), row.subtotal), kg(tonnes(row.total()), row.subtotal)});
    r.push_back({});
    r.push_back({text(QStringLiteral("Calitatea datelor"), true)});
    r.push_back({text(QStringLiteral("linii fara date de ambalaj")), count(counts.lines[0])});
    r.push_back({text(QStringLiteral("articole fara date de ambalaj")), count(counts.noPackagingArticles)});
    // A check that did not run has no count: a 0 would read as "nothing found".
    const bool ran = checkProblem.isEmpty();
    const SheetCell notRun = text(QStringLiteral("nu a rulat"), false, true);
    r.push_back({text(QStringLiteral("linii cu alta unitate de masura")), ran ? count(counts.lines[1]) : notRun});
    r.push_back({text(QStringLiteral("linii cu ambalaj peste greutatea bruta")), ran ? count(counts.lines[2]) : notRun});
    if (!ran)
        r.push_back({text(checkProblemText(checkProblem), true, true)});
    if (!flagged.empty()) {
        r.push_back({});
        header(kFlaggedHeader);
        for (const Flagged &f : flagged)
            r.push_back({text(f.article), text(f.invoiceUnit), text(f.articleUnit), text(flagName(f.kind)), count(f.lines),
                         number(double(f.quantity) / 1000.0, kKgFormat)});
    }
    return out;
}

QString DeclarationSummary::tabText() const
{
    // Numbers go without thousands separators, with the user's decimal
    // separator, so a spreadsheet of the same locale reads them as numbers.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QStringList lines;
    for (const auto &row : sheet().rows) {
        QStringList cells;
        for (const xlsx::SheetCell &c : row) {
            if (c.kind == xlsx::CellKind::Number) {
                const qsizetype dot = c.numberFormat.indexOf(u'.');
                const int decimals = dot < 0 ? 0 : int(c.numberFormat.size() - dot - 1);
                cells << locale.toString(c.number, 'f', decimals);
            } else {
                cells << QString(c.text).replace(u'\t', u' ').replace(u'\n', u' ');
            }
        }
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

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
    LabelFiltru->hide();

    auto table = [this](const char *name, const char *const *header, int columns) {
        auto *t = new QTableWidget(0, columns, this);
        t->setObjectName(QLatin1String(name));
        QStringList labels;
        for (int c = 0; c < columns; ++c)
            labels << QLatin1String(header[c]);
        t->setHorizontalHeaderLabels(labels);
        t->verticalHeader()->hide();
        t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::ContiguousSelection);
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        return t;
    };
    TabelMateriale = table("TabelMateriale", kTableHeader, 5);
    TabelMateriale->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    TabelMateriale->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The material table takes the height of its rows; the rest goes to the list of flagged articles.
    TabelMateriale->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    LabelCalitate = new QLabel(this);
    LabelCalitate->setObjectName(QStringLiteral("LabelCalitate"));
    TabelSemnalari = table("TabelSemnalari", kFlaggedHeader, 6);

    ButtonCopiaza = new QPushButton(QStringLiteral("Copiaza"), this);
    ButtonCopiaza->setObjectName(QStringLiteral("ButtonCopiaza"));
    ButtonCopiaza->setAutoDefault(false);
    ButtonInchide = new QPushButton(QStringLiteral("Inchide"), this);
    ButtonInchide->setObjectName(QStringLiteral("ButtonInchide"));
    ButtonInchide->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonCopiaza);
    buttons->addStretch(1);
    buttons->addWidget(ButtonInchide);

    layout->addWidget(LabelAntet);
    layout->addWidget(LabelFiltru);
    layout->addWidget(TabelMateriale);
    layout->addWidget(LabelCalitate);
    layout->addWidget(TabelSemnalari, 1);
    layout->addLayout(buttons);

    ui::on(ButtonCopiaza, &QPushButton::clicked, this, [this] { ButtonCopiazaClick(); });
    ui::on(ButtonInchide, &QPushButton::clicked, this, [this] { close(); });
}

void TfSumarDeclaratie::setSummary(const DeclarationSummary &s, const QColor &warning)
{
    m_summary = s;
    LabelAntet->setText(QStringLiteral("Firma: %1\nPerioada: %2\nLinii: %3\nIntocmit: %4")
                            .arg(s.company, periodText(s), QLocale().toString(s.lines), madeText(s)));
    LabelFiltru->setVisible(!s.filter.isEmpty());
    LabelFiltru->setText(s.filter.isEmpty() ? QString() : filterWarning(s));
    QPalette p = LabelFiltru->palette();
    p.setColor(QPalette::WindowText, warning);
    LabelFiltru->setPalette(p);

    auto cell = [](QTableWidget *t, int row, int col, const QString &text, bool bold, bool number) {
        auto *item = new QTableWidgetItem(text);
        if (bold) {
            QFont f = t->font();
            f.setBold(true);
            item->setFont(f);
        }
        if (number)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->setItem(row, col, item);
    };
    TabelMateriale->setRowCount(int(s.rows.size()));
    for (int i = 0; i < int(s.rows.size()); ++i) {
        const DeclarationSummary::Row &r = s.rows[size_t(i)];
        cell(TabelMateriale, i, 0, r.material, r.subtotal, false);
        cell(TabelMateriale, i, 1, r.primary ? milliText(*r.primary) : QString(), r.subtotal, true);
        cell(TabelMateriale, i, 2, r.secondary ? milliText(*r.secondary) : QString(), r.subtotal, true);
        cell(TabelMateriale, i, 3, milliText(r.total()), r.subtotal, true);
        cell(TabelMateriale, i, 4, milliText(tonnes(r.total())), r.subtotal, true);
    }

    QStringList parts;
    for (int k = 0; k < kFlagKinds; ++k)
        if (const QString t = flagCountText(s.counts, k); !t.isEmpty())
            parts << t;
    if (!s.checkProblem.isEmpty())
        parts << checkProblemText(s.checkProblem);
    LabelCalitate->setText(parts.isEmpty() ? QStringLiteral("Date complete") : parts.join(QStringLiteral(" \u00b7 ")));

    TabelSemnalari->setRowCount(int(s.flagged.size()));
    TabelSemnalari->setVisible(!s.flagged.empty());
    for (int i = 0; i < int(s.flagged.size()); ++i) {
        const DeclarationSummary::Flagged &f = s.flagged[size_t(i)];
        cell(TabelSemnalari, i, 0, f.article, false, false);
        cell(TabelSemnalari, i, 1, f.invoiceUnit, false, false);
        cell(TabelSemnalari, i, 2, f.articleUnit, false, false);
        cell(TabelSemnalari, i, 3, flagName(f.kind), false, false);
        cell(TabelSemnalari, i, 4, QLocale().toString(f.lines), false, true);
        cell(TabelSemnalari, i, 5, milliText(f.quantity), false, true);
    }
}

void TfSumarDeclaratie::ButtonCopiazaClick()
{
    QApplication::clipboard()->setText(m_summary.tabText());
}
