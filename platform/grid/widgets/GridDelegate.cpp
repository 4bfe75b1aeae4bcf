/*
 * Paints the grid's cells and gives them their editors. paint picks a background by precedence,
 * then draws either a cached check box pixmap or the text, eliding only when TextFit cannot prove
 * the text fits. createEditor picks an editor by field type. setEditorData and editorValue convert
 * between the model value and the editor, with kNullDate standing for NULL. setModelData writes
 * only valid, changed values. editorEvent and eventFilter turn clicks and keys into the
 * toggleRequested, finishRequested and escapeRequested signals the view acts on.
 */
#include "platform/grid/widgets/GridDelegate.h"
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <cmath>

namespace grid {

GridDelegate::GridDelegate(const GridModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

void GridDelegate::setGridStyle(const GridStyle &style)
{
    // The fit table was measured with the old content font; paint rebuilds it on its next call.
    m_style = style;
    m_fit.reset();
}

// One handler per field, and a later call replaces it; only line edits created afterwards get the
// button.
void GridDelegate::setColumnButton(int field, std::function<void()> handler) { m_buttons[field] = std::move(handler); }

namespace {
pg::FieldType fieldType(const GridModel *m, int field) { return m->query()->table().field(field).type; }
} // namespace

// Three pixmaps are cached (checked, unchecked, anything else as partial), valid for one style and
// device pixel ratio; a change in either clears all three.
const QPixmap &GridDelegate::checkPixmap(const QWidget *w, int state) const
{
    const QStyle *style = w ? w->style() : QApplication::style();
    const qreal ratio = w ? w->devicePixelRatioF() : qApp->devicePixelRatio();
    if (style != m_checkStyle || ratio != m_checkRatio) {
        for (QPixmap &pm : m_checks)
            pm = QPixmap();
        m_checkStyle = style;
        m_checkRatio = ratio;
    }
    const int slot = state == Qt::Checked ? 0 : state == Qt::Unchecked ? 1 : 2;
    QPixmap &pm = m_checks[slot];
    if (pm.isNull()) {
        // 13 logical pixels square: at ratio 2 this is a 26×26 pixmap that draws at 13×13.
        pm = QPixmap(QSize(13, 13) * ratio);
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::transparent);
        QPainter pp(&pm);
        QStyleOptionButton cb;
        cb.rect = QRect(0, 0, 13, 13);
        cb.state = QStyle::State_Enabled | (slot == 0 ? QStyle::State_On : slot == 1 ? QStyle::State_Off : QStyle::State_NoChange);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &cb, &pp, w);
    }
    return pm;
}

// Advances of every code point below 0x250, measured once per font, so fitting Latin text needs no
// shaping.
TextFit::TextFit(const QFont &font)
{
    const QFontMetricsF fm(font);
    m_advances.resize(0x250);
    for (char16_t c = 0; c < 0x250; ++c)
        m_advances[c] = float(fm.horizontalAdvance(QChar(c)));
}

// A one-sided test: true means the text fits for sure, false only "not known", and the caller then
// elides. Example: with width 40 and advances of 7, five characters give 1+35=36 and fit, while
// six give 43 and fail. Control characters and code points outside the table also give false.
bool TextFit::surely(const QString &text, int width) const
{
    // Shaping only ever narrows Latin text (kerning); one pixel covers rounding.
    float w = 1;
    for (const QChar c : text) {
        if (c.unicode() >= 0x250 || c.unicode() < 0x20)
            return false;
        w += m_advances[c.unicode()];
        if (w > float(width))
            return false;
    }
    return true;
}

void GridDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GridStyle &s = m_style;
    const bool group = index.data(GridModel::GroupRole).isValid();
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    QColor bg, fg = s.rowText;
    // The order matters. A group line beats selection, and the indicator column never shows
    // selection. Selection hides the marked colour.
    if (group) {
        bg = s.groupRow;
    } else if (index.column() == 0) {
        bg = s.indicator;
    } else if (selected) {
        bg = active ? s.selection : s.inactiveSelection;
        fg = active ? s.selectionText : s.rowText;
    } else if (index.data(GridModel::MarkedRole).toBool()) {
        bg = s.warningRow;
    } else {
        bg = (option.features & QStyleOptionViewItem::Alternate) ? s.oddRow : s.evenRow;
    }
    p->save();
    p->fillRect(option.rect, bg);
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
        // Centres the 13-pixel check pixmap: the cell centre minus 6 on each axis.
        const QPoint at(option.rect.center().x() - 6, option.rect.center().y() - 6);
        p->drawPixmap(at, checkPixmap(option.widget, check.toInt()));
    } else {
        const QString text = index.data(Qt::DisplayRole).toString();
        p->setPen(fg);
        const QRect r = option.rect.adjusted(3, 0, -3, 0);
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        const int align = alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
        if (group) {
            QFont font = s.contentFont;
            font.setBold(true);
            p->setFont(font);
            p->drawText(r, align, QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
        } else {
            p->setFont(s.contentFont);
            if (!m_fit)
                m_fit.emplace(s.contentFont);
            // The fast path skips elidedText's measuring for most cells; elision happens only when
            // surely fails.
            p->drawText(r, align, m_fit->surely(text, r.width()) ? text : QFontMetrics(s.contentFont).elidedText(text, Qt::ElideRight, r.width()));
        }
    }
    // Each cell draws only its right and bottom rule, so its neighbours supply the left and top
    // ones.
    if (!group) {
        // Filled one-pixel rectangles: the raster engine strokes a line far slower.
        const QColor rule(0xC0, 0xC0, 0xC0);
        const QRect &c = option.rect;
        p->fillRect(QRect(c.right(), c.top(), 1, c.height()), rule);
        p->fillRect(QRect(c.left(), c.bottom(), c.width(), 1), rule);
    }
    // The dotted focus rectangle goes on data cells only, not on the indicator or a group line.
    if ((option.state & QStyle::State_HasFocus) && index.column() > 0 && !group) {
        p->setPen(QPen(fg, 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        p->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
    p->restore();
}

// Content is ignored: 14 wide for the indicator and 64 for any other column, with a height of the
// font height plus 5 (a 16-pixel font gives 21).
QSize GridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int w = index.column() == 0 ? 14 : 64;
    return QSize(w, QFontMetrics(m_style.contentFont).height() + 5);
}

namespace {
QIcon ellipsisIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    for (int i = 0; i < 3; ++i)
        p.drawRect(3 + i * 4, 11, 1, 1);
    return QIcon(pm);
}
// The editors' minimum date, shown as the special value text " ". setEditorData puts it in for a
// NULL value, and editorValue turns it back into a null QVariant.
const QDate kNullDate(100, 1, 1);
} // namespace

// Returns no editor for columns without a field, for non-editable cells, for group lines and for
// Boolean fields.
QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int field = GridModel::fieldOf(index.column());
    if (field < 0 || !(m_model->flags(index) & Qt::ItemIsEditable) || index.data(GridModel::GroupRole).isValid())
        return nullptr;
    const pg::FieldDef &def = m_model->query()->table().field(field);
    const QString fmt = m_model->displayFormat(field);
    QWidget *editor = nullptr;
    switch (def.type) {
    case pg::FieldType::Boolean: return nullptr; // toggled in place
    case pg::FieldType::Date: {
        auto *e = new QDateEdit(parent);
        e->setCalendarPopup(true);
        e->setMinimumDate(kNullDate);
        e->setSpecialValueText(QStringLiteral(" "));
        // Dates fall back to ui::shortDateFormat, while timestamps keep Qt's own format when the
        // field has none.
        e->setDisplayFormat(fmt.isEmpty() ? ui::shortDateFormat() : fmt);
        editor = e;
        break;
    }
    case pg::FieldType::Timestamp: {
        auto *e = new QDateTimeEdit(parent);
        e->setCalendarPopup(true);
        e->setMinimumDate(kNullDate);
        e->setSpecialValueText(QStringLiteral(" "));
        if (!fmt.isEmpty())
            e->setDisplayFormat(fmt);
        editor = e;
        break;
    }
    case pg::FieldType::Text: {
        auto *e = new QPlainTextEdit(parent);
        // Tab moves focus out of a memo instead of inserting a tab, so eventFilter can finish the
        // edit.
        e->setTabChangesFocus(true);
        editor = e;
        break;
    }
    default: {
        auto *e = new QLineEdit(parent);
        e->setFrame(false);
        // A maximum length is set only for String fields with a positive size.
        if (def.type == pg::FieldType::String && def.size > 0)
            e->setMaxLength(def.size);
        auto b = m_buttons.find(field);
        if (b != m_buttons.end()) {
            QAction *a = e->addAction(ellipsisIcon(), QLineEdit::TrailingPosition);
            a->setObjectName(QStringLiteral("ellipsisButton"));
            a->setToolTip(QStringLiteral("…"));
            auto handler = b->second;
            // The handler may destroy the editor or change the model, so both are guarded.
            // Afterwards the editor reloads from the model to show what the handler wrote.
            QPointer<QLineEdit> guardEditor(e);
            QPersistentModelIndex pidx(index);
            ui::on(a, &QAction::triggered, e, [this, handler, guardEditor, pidx] {
                handler();
                if (guardEditor && pidx.isValid())
                    setEditorData(guardEditor, pidx);
            });
        }
        editor = e;
        break;
    }
    }
    editor->setObjectName(QStringLiteral("gridEditor"));
    editor->setAutoFillBackground(true);
    editor->setFont(m_style.contentFont);
    // Remembered so eventFilter can check this editor's value on focus out; destroyEditor clears
    // these only for the same editor.
    m_editor = editor;
    m_editorIndex = index;
    return editor;
}

void GridDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (m_editor == editor) {
        m_editor = nullptr;
        m_editorIndex = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant v = index.data(Qt::EditRole);
    const int field = GridModel::fieldOf(index.column());
    // QDateEdit derives from QDateTimeEdit, so it is told apart inside this branch.
    if (auto *e = qobject_cast<QDateTimeEdit *>(editor)) {
        if (qobject_cast<QDateEdit *>(editor))
            e->setDate(v.isNull() ? kNullDate : v.toDate());
        else
            e->setDateTime(v.isNull() ? QDateTime(kNullDate, QTime(0, 0)) : v.toDateTime());
    } else if (auto *e = qobject_cast<QPlainTextEdit *>(editor)) {
        e->setPlainText(v.toString());
    } else if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        const auto t = fieldType(m_model, field);
        if (v.isNull())
            e->clear();
        else if (t == pg::FieldType::Number)
            e->setText(numberText(v.toDouble()));
        else if (t == pg::FieldType::Integer)
            e->setText(QLocale().toString(v.toLongLong()).remove(QLocale().groupSeparator()));
        else
            e->setText(v.toString());
    }
}

// Returns a null QVariant for an empty editor. For a number that does not parse it returns nullopt
// and fills *error.
std::optional<QVariant> GridDelegate::editorValue(QWidget *editor, const QModelIndex &index, QString *error) const
{
    const int field = GridModel::fieldOf(index.column());
    // QDateEdit is tested before QDateTimeEdit because it is also one.
    if (auto *e = qobject_cast<QDateEdit *>(editor))
        return e->date() == kNullDate ? QVariant() : QVariant(e->date());
    if (auto *e = qobject_cast<QDateTimeEdit *>(editor))
        return e->date() == kNullDate ? QVariant() : QVariant(e->dateTime());
    if (auto *e = qobject_cast<QPlainTextEdit *>(editor)) {
        const QString t = e->toPlainText();
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        const QString t = e->text();
        // Whitespace-only text in a line edit counts as NULL; a memo is NULL only when it is fully
        // empty.
        if (t.trimmed().isEmpty())
            return QVariant();
        const auto type = fieldType(m_model, field);
        if (type == pg::FieldType::Number || type == pg::FieldType::Integer) {
            const auto v = GridEngine::parseNumber(t);
            // An integer must be whole and no larger than 2147483647 in magnitude: "3" gives 3,
            // while "3.5" fails.
            if (!v || (type == pg::FieldType::Integer && (*v != std::floor(*v) || std::abs(*v) > 2147483647.0))) {
                *error = type == pg::FieldType::Number ? QStringLiteral("'%1' is not a valid floating point value").arg(t)
                                                       : QStringLiteral("'%1' is not a valid integer value").arg(t);
                return std::nullopt;
            }
            return type == pg::FieldType::Integer ? QVariant(qlonglong(*v)) : QVariant(*v);
        }
        return QVariant(t);
    }
    return QVariant();
}

// The text as the editor shows it, with no conversion or validation.
QString GridDelegate::editorText(QWidget *editor)
{
    if (auto *e = qobject_cast<QDateTimeEdit *>(editor))
        return e->text();
    if (auto *e = qobject_cast<QPlainTextEdit *>(editor))
        return e->toPlainText();
    if (auto *e = qobject_cast<QLineEdit *>(editor))
        return e->text();
    return {};
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QString error;
    const auto v = editorValue(editor, index, &error);
    // An invalid value shows the error and leaves the model untouched.
    if (!v) {
        ui::showError(error);
        return;
    }
    const QVariant old = index.data(Qt::EditRole);
    // Old NULL and new NULL skip the write, as do old 5 and new 5; old NULL and new 0 writes.
    if (old.isNull() == v->isNull() && (old.isNull() || old == *v))
        return; // unchanged: the row does not go into editing
    ui::guard([&] { model->setData(index, *v, Qt::EditRole); });
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    QRect r = option.rect;
    if (qobject_cast<QPlainTextEdit *>(editor))
        r.setHeight(r.height() * 4); // room for several lines of a memo
    editor->setGeometry(r);
}

bool GridDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    // For editable check cells, a left release inside the cell or Space emits toggleRequested and
    // consumes the event. A double-click is consumed too, and all other events go to the base
    // delegate.
    if (index.data(Qt::CheckStateRole).isValid() && (model->flags(index) & Qt::ItemIsEditable)) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint())) {
                Q_EMIT toggleRequested(index);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
            Q_EMIT toggleRequested(index);
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool GridDelegate::eventFilter(QObject *obj, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(obj);
    if (!editor)
        return QStyledItemDelegate::eventFilter(obj, event);
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl+Enter in a memo inserts a line break. Any other Enter finishes the edit, going
            // forward, or backward with Shift.
            if (auto *memo = qobject_cast<QPlainTextEdit *>(editor); memo && (ke->modifiers() & Qt::ControlModifier)) {
                memo->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            Q_EMIT finishRequested(!(ke->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Tab:
            Q_EMIT finishRequested(true);
            return true;
        case Qt::Key_Backtab:
            Q_EMIT finishRequested(false);
            return true;
        case Qt::Key_Escape:
            Q_EMIT escapeRequested();
            return true;
        default: break;
        }
    } else if (event->type() == QEvent::FocusOut && editor == m_editor) {
        QString error;
        if (!editorValue(editor, m_editorIndex, &error))
            return true; // keep the editor and its text; the error shows when the row is left or posted
    }
    return QStyledItemDelegate::eventFilter(obj, event);
}

} // namespace grid
