/*
 * Makes a QLabel holding rich text present itself to assistive technology as a single link. The
 * constructor installs, once per process, an accessibility factory that wraps each LinkLabel in
 * LinkAccessible, which supplies the link role, a plain-text name and a press action. Pressing
 * emits linkActivated with the first href that firstLink finds in the text. focusInEvent hands the
 * keyboard straight to the label's link when Tab or Backtab brings focus in.
 */
#include "platform/ui/LinkLabel.h"
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace ui {

namespace {

class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}
    LinkLabel *label() const { return static_cast<LinkLabel *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t); // an accessible name given by the screen
        // This applies only when no name was set. Rich text such as <a href='doc'>Open report</a>
        // becomes the name Open report.
        if (t == QAccessible::Name && s.isEmpty())
            s = QTextDocumentFragment::fromHtml(label()->text()).toPlainText().trimmed();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        // Press on a disabled label does nothing. Every other action name goes to
        // QAccessibleWidget.
        if (name != pressAction())
            return QAccessibleWidget::doAction(name);
        if (label()->isEnabled())
            Q_EMIT label()->linkActivated(label()->firstLink());
    }
};

QAccessibleInterface *factory(const QString &key, QObject *object)
{
    // Qt asks by class name. Returning nullptr for anything else leaves those objects to the other
    // factories and the default interface.
    if (key == QLatin1String(LinkLabel::staticMetaObject.className()))
        if (auto *l = qobject_cast<LinkLabel *>(object))
            return new LinkAccessible(l);
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    // The static's initializer runs on the first construction only, so the factory is installed
    // once however many labels are made.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

QString LinkLabel::firstLink() const
{
    // Takes the first href in single or double quotes, with its value unchanged: <a
    // href='doc'>x</a> gives doc. A text without one gives an empty string, which doAction still
    // emits.
    static const QRegularExpression href(QStringLiteral("href\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch m = href.match(text());
    return m.hasMatch() ? m.captured(1) : QString();
}

void LinkLabel::focusInEvent(QFocusEvent *e)
{
    QLabel::focusInEvent(e);
    // Reached by Tab: the link has the keyboard now (Enter follows it), not
    // after a second Tab that a plain label would need.
    if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason)
        QLabel::focusNextPrevChild(e->reason() == Qt::TabFocusReason);
}

} // namespace ui
