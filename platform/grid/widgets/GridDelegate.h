#pragma once
// Draws the grid's cells and makes their in-place editors: which editor a
// field gets, what it shows, and the value it holds as the field would take it.
#include "platform/grid/widgets/GridStyle.h"
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace grid {

class GridModel;

// Whether a text surely fits a width in a font, told without shaping it: the
// advances of the characters up to U+024F (Latin, Romanian letters included)
// are added up. Anything else, or a sum too close to the width, says "not
// sure", and the caller shapes the text.
class TextFit {
public:
    explicit TextFit(const QFont &font);
    bool surely(const QString &text, int width) const;

private:
    std::vector<float> m_advances;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(const GridModel *model, QObject *parent);
    void setGridStyle(const GridStyle &style);
    // A text field whose editor carries a "…" button calling handler.
    void setColumnButton(int field, std::function<void()> handler);

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The value in an editor as the field would take it; nullopt with a message when it is not one.
    std::optional<QVariant> editorValue(QWidget *editor, const QModelIndex &index, QString *error) const;
    // The editor's text as the operator sees it.
    static QString editorText(QWidget *editor);
    QWidget *openEditor() const { return m_editor; }
    QModelIndex openIndex() const { return m_editorIndex; }

Q_SIGNALS:
    void finishRequested(bool forward); // Enter, Tab, Shift+Enter, Shift+Tab in an editor
    void escapeRequested();
    void toggleRequested(const QModelIndex &index); // a check box clicked or Space

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    // Cells are painted many times a second while the operator types or
    // scrolls: the check box is drawn once per state and reused, and a text
    // that surely fits is drawn without first being elided (one shaping
    // instead of two).
    const QPixmap &checkPixmap(const QWidget *w, int state) const;

    const GridModel *m_model;
    GridStyle m_style;
    mutable QPixmap m_checks[3];
    mutable const QStyle *m_checkStyle = nullptr;
    mutable qreal m_checkRatio = 0;
    mutable std::optional<TextFit> m_fit; // for contentFont
    std::map<int, std::function<void()>> m_buttons;
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_editorIndex;
};

} // namespace grid
