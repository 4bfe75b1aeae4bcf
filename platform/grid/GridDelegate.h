#pragma once
// Draws the grid's cells and makes their in-place editors: which editor a
// field gets, what it shows, and the value it holds as the field would take it.
#include "GridStyle.h"
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <optional>

namespace grid {

class GridModel;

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
    const GridModel *m_model;
    GridStyle m_style;
    std::map<int, std::function<void()>> m_buttons;
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_editorIndex;
};

} // namespace grid
