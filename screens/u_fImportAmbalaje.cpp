/*
 * Shows an import preview and an article's change history as read-only text tables, both built by
 * textTable over a TTextRows model that holds plain strings. previewTable turns each preview row
 * into four texts and leaves out unchanged rows. The preview dialog puts the counts above the
 * table and enables its buttons by those counts. It keeps a reference to the preview for copying
 * refused rows, so the preview must outlive the dialog. The history dialog receives its entries
 * already ordered and only formats them.
 */
#include "u_fImportAmbalaje.h"
#include "platform/ui/Ui.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A flat table model: the header's length sets the column count, and each row is a list of texts.
class TTextRows : public QAbstractTableModel {
public:
    TTextRows(QStringList header, std::vector<QStringList> rows, QObject *parent)
        : QAbstractTableModel(parent), m_header(std::move(header)), m_rows(std::move(rows)) {}
    // A valid parent asks for children, and a flat table has none, so 0 is returned.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(m_header.size()); }
    QVariant data(const QModelIndex &i, int role) const override
    {
        // Tooltips repeat the cell text, so a long detail cut off by its column can still be read
        // by hovering.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        // value returns an empty string for a column past the row's end, so a short row shows
        // blank cells.
        return m_rows[std::size_t(i.row())].value(i.column());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Only horizontal display titles come from the list; row headers and other roles fall back
        // to the base class.
        if (role != Qt::DisplayRole || o != Qt::Horizontal)
            return QAbstractTableModel::headerData(section, o, role);
        return m_header.value(section);
    }

private:
    QStringList m_header;
    std::vector<QStringList> m_rows;
};

namespace {
// The model is parented to the view, so it is freed with it; columns are sized to their contents
// only after the model is set.
QTableView *textTable(QWidget *parent, const QString &name, const QString &accessible, QStringList header, std::vector<QStringList> rows)
{
    auto *view = new QTableView(parent);
    view->setObjectName(name);
    view->setAccessibleName(accessible);
    view->setModel(new TTextRows(std::move(header), std::move(rows), view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves focus out of the table to the buttons instead of from cell to cell.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->resizeColumnsToContents();
    return view;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Not auto-default, so Enter does not press whichever button has focus; only a button made
    // default answers it.
    b->setAutoDefault(false);
    return b;
}
} // namespace

std::vector<QStringList> previewTable(const packaging::Preview &preview)
{
    // Indexed by the row's kind, so the order must follow the kind values: new, changed,
    // unchanged, refused.
    static const QString kinds[] = {u"nou"_s, u"modificat"_s, u"neschimbat"_s, u"refuzat"_s};
    std::vector<QStringList> rows;
    for (const packaging::PreviewRow &r : preview.rows) {
        if (r.kind == packaging::PreviewRow::Unchanged)
            continue;
        QStringList what;
        // Each change reads "caption: before -> after", with "(gol)" for an empty side; the row's
        // reasons follow, and all are joined by "; ".
        for (const packaging::Change &c : r.changes)
            what << u"%1: %2 -> %3"_s.arg(packaging::figureCaption(c.figure),
                                          c.before ? packaging::figureText(c.before) : u"(gol)"_s,
                                          c.after ? packaging::figureText(c.after) : u"(gol)"_s);
        what << r.reasons;
        // Columns: source line, article, state and details.
        rows.push_back({QString::number(r.line), r.article, kinds[r.kind], what.join(u"; "_s)});
    }
    return rows;
}

// m_preview refers to the caller's preview rather than holding its own copy.
TfImportAmbalaje::TfImportAmbalaje(const packaging::Preview &preview, QWidget *parent) : QDialog(parent), m_preview(preview)
{
    setObjectName(u"fImportAmbalaje"_s);
    setWindowTitle(u"Import Excel: %1"_s.arg(preview.fileName));
    resize(1000, 560);
    using K = packaging::PreviewRow;
    // %L writes each count with the locale's digit grouping.
    QString counts = u"Noi: %L1    Modificate: %L2    Neschimbate: %L3    Refuzate: %L4"_s
                         .arg(preview.count(K::New)).arg(preview.count(K::Changed))
                         .arg(preview.count(K::Unchanged)).arg(preview.count(K::Refused));
    // Unknown columns and a missing originals column add lines to the counts label rather than
    // raising a separate message.
    if (!preview.unknownColumns.isEmpty())
        counts += u"\nColoane necunoscute, ignorate: %1"_s.arg(preview.unknownColumns.join(u", "_s));
    if (!preview.hasOriginals)
        counts += u"\nFisierul nu are coloana valori_initiale: se compara doar cu ce este acum in baza de date"_s;
    LabelNumarari = new QLabel(counts, this);
    LabelNumarari->setObjectName(u"LabelNumarari"_s);
    LabelNumarari->setTextInteractionFlags(Qt::TextSelectableByMouse);
    GridRanduri = textTable(this, u"GridRanduri"_s, u"Randuri noi, modificate si refuzate"_s,
                            {u"Rand"_s, u"Articol"_s, u"Stare"_s, u"Detalii"_s}, previewTable(preview));
    ButtonCopiazaRefuzate = button(this, u"ButtonCopiazaRefuzate"_s, u"Copiaza refuzatele"_s);
    // Enabled only when there are refused rows to copy.
    ButtonCopiazaRefuzate->setEnabled(preview.count(K::Refused) > 0);
    ButtonAplica = button(this, u"ButtonAplica"_s, u"Aplica"_s);
    // Aplica is enabled, and made the default, only when at least one row is new or changed.
    ButtonAplica->setEnabled(preview.count(K::New) + preview.count(K::Changed) > 0);
    ButtonAplica->setDefault(ButtonAplica->isEnabled());
    ButtonRenunta = button(this, u"ButtonRenunta"_s, u"Renunta"_s);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonCopiazaRefuzate);
    buttons->addStretch(1);
    buttons->addWidget(ButtonAplica);
    buttons->addWidget(ButtonRenunta);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelNumarari);
    layout->addWidget(GridRanduri, 1);
    layout->addLayout(buttons);

    ui::on(ButtonCopiazaRefuzate, &QPushButton::clicked, this, [this] { ButtonCopiazaRefuzateClick(); });
    // Aplica closes the dialog as accepted and Renunta as rejected; nothing here writes the
    // import.
    ui::on(ButtonAplica, &QPushButton::clicked, this, [this] { accept(); });
    ui::on(ButtonRenunta, &QPushButton::clicked, this, [this] { reject(); });
}

void TfImportAmbalaje::ButtonCopiazaRefuzateClick()
{
    // The text of the refused rows is produced by the preview itself.
    QApplication::clipboard()->setText(m_preview.refusedText());
}

TfIstoricAmbalaje::TfIstoricAmbalaje(const QString &article, const std::vector<packaging::HistoryEntry> &entries, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"fIstoricAmbalaje"_s);
    setWindowTitle(u"Istoric: %1"_s.arg(article));
    resize(900, 480);
    // The label distinguishes an empty history from a filled one, since the table alone would just
    // be blank.
    LabelArticol = new QLabel(entries.empty() ? u"Nicio modificare inregistrata pentru %1"_s.arg(article)
                                              : u"Modificarile articolului %1, cele mai noi intai"_s.arg(article),
                              this);
    LabelArticol->setObjectName(u"LabelArticol"_s);
    std::vector<QStringList> rows;
    for (const packaging::HistoryEntry &e : entries)
        rows.push_back({QLocale().toString(e.at.toLocalTime(), u"dd.MM.yyyy HH:mm:ss"_s), e.operatorName, e.column, e.before,
                        e.after, e.source});
    GridIstoric = textTable(this, u"GridIstoric"_s, u"Istoricul modificarilor"_s,
                            {u"La"_s, u"Operator"_s, u"Coloana"_s, u"Valoare veche"_s, u"Valoare noua"_s, u"Sursa"_s}, std::move(rows));
    auto *close = button(this, u"ButtonInchide"_s, u"Inchide"_s);
    // Closing accepts the dialog.
    ui::on(close, &QPushButton::clicked, this, [this] { accept(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelArticol);
    layout->addWidget(GridIstoric, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
}
