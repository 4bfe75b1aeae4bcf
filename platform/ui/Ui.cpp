/*
 * Puts the dialogs, dates, folders and progress display the program needs behind one Seam of
 * std::function members. realSeam builds that Seam from real Qt widgets, and it is held in a
 * single function-local static that setSeam patches member by member and resetSeam rebuilds.
 * showError, showInfo, confirm and startProgress call through that static, so a replaced member
 * changes what they do. Alongside it sit the application-name and date-format rules, a guard that
 * turns exceptions into error boxes, a nesting wait cursor, and an accessibility update handler
 * that masks password box text while one has focus.
 */
#include "Ui.h"
#include "platform/Error.h"
#include "platform/os/Os.h"
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QStandardPaths>

namespace ui {

namespace {

QString g_appName = QStringLiteral("wpelvaro");

// Prefers the active modal widget, so a box opened from inside a dialog stacks above it. Otherwise
// it falls back to the active window, which may be null and leaves the box without a parent.
QWidget *dialogParent()
{
    if (QWidget *w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

void centre(QMessageBox &box)
{
    // adjustSize comes first, so rect() has the box's final size before it is centred on the
    // primary screen's available area.
    box.adjustSize();
    if (QScreen *s = QGuiApplication::primaryScreen())
        box.move(s->availableGeometry().center() - box.rect().center());
}

QString defaultCommonAppData()
{
#ifdef Q_OS_WIN
    return os::knownFolder(os::KnownFolder::CommonAppData);
#else
    // Linux has no all-users folder an operator may write to; the documents
    // folder is writable and easy to find again in any file manager.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    // mkpath also succeeds for a folder that already exists. A folder that cannot be created gives
    // an empty result.
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return QString();
    // cleanPath drops a trailing separator, so /home/op/Documents/ becomes /home/op/Documents.
    return QDir::cleanPath(dir);
#endif
}

// A progress dialog that appears only when the work has taken more than a
// second; while it shows, only its Cancel button takes input.
class DialogProgress : public Progress {
public:
    // The clock starts at construction, so the one-second delay counts from when the work began,
    // not from the first step.
    explicit DialogProgress(QString title) : m_title(std::move(title)) { m_clock.start(); }
    bool step(const QString &text, int permille) override
    {
        // The dialog is made at most once, on the first step after 1000 ms, and only in a
        // QApplication. Without widgets every step returns true and nothing shows.
        if (!m_dialog && m_clock.elapsed() > 1000 && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            m_dialog = std::make_unique<QProgressDialog>(m_title, QStringLiteral("Cancel"), 0, 1000, dialogParent());
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setMinimumDuration(0);
        }
        if (!m_dialog)
            return true;
        m_dialog->setLabelText(text);
        // A negative permille switches the dialog to Qt's busy indicator (range 0..0). Otherwise
        // 0..1000 maps directly, so 250 shows a quarter done.
        if (permille < 0)
            m_dialog->setRange(0, 0);
        else
            m_dialog->setValue(permille);
        // Lets the dialog repaint and its Cancel click arrive while the work runs. The
        // application-modal setting keeps those events from reaching other windows.
        QCoreApplication::processEvents();
        return !m_dialog->wasCanceled();
    }

private:
    QString m_title;
    QElapsedTimer m_clock;
    // Owned here, so the dialog goes away when the Progress object is destroyed.
    std::unique_ptr<QProgressDialog> m_dialog;
};

Seam realSeam()
{
    Seam s;
    s.errorBox = [](const QString &caption, const QString &text) {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, dialogParent());
        box.exec();
    };
    s.infoBox = [](const QString &text) {
        // Unlike the error box, the info box has no icon and is centred on the screen rather than
        // placed over its parent.
        QMessageBox box(QMessageBox::NoIcon, applicationName(), text, QMessageBox::Ok, dialogParent());
        centre(box);
        box.exec();
    };
    s.confirm = [](const QString &text) {
        QMessageBox box(QMessageBox::Question, applicationName(), text, QMessageBox::Ok | QMessageBox::Cancel, dialogParent());
        box.setDefaultButton(QMessageBox::Ok);
        return box.exec() == QMessageBox::Ok;
    };
    s.saveDialog = [](const QString &filter, const QString &proposed) {
        const QFileInfo fi(proposed);
        // Starts in the proposed path's folder with its file name already filled in.
        QFileDialog dlg(dialogParent(), QString(), fi.absolutePath(), filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true); // replaced without a question
        dlg.selectFile(fi.fileName());
        // Cancel, or an accept with no file, gives an empty string. Only the first selected file
        // is returned.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().constFirst();
    };
    s.openDialog = [](const QString &filter) {
        QFileDialog dlg(dialogParent(), QString(), QString(), filter);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().constFirst();
    };
    s.openOnDesktop = [](const QString &path) { os::openWithDesktop(path); };
    s.today = [] { return QDate::currentDate(); };
    s.shortDateText = [](const QDate &d) { return QLocale().toString(d, shortDateFormat()); };
    s.commonAppDataFolder = [] { return defaultCommonAppData(); };
    s.progress = [](const QString &title) -> std::unique_ptr<Progress> { return std::make_unique<DialogProgress>(title); };
    return s;
}

Seam &current()
{
    // Built on first use and kept for the program's life. seam, setSeam, resetSeam and the free
    // functions all reach this same object.
    static Seam s = realSeam();
    return s;
}

// Counts the WaitCursor objects alive. Only the change from 0 to 1, and back to 0, touches the
// cursor.
int g_waitDepth = 0;

} // namespace

const Seam &seam() { return current(); }

// Members left empty in s keep their current value, so a test can replace only confirm and keep
// the rest.
void setSeam(const Seam &s)
{
    Seam &c = current();
    if (s.errorBox) c.errorBox = s.errorBox;
    if (s.infoBox) c.infoBox = s.infoBox;
    if (s.confirm) c.confirm = s.confirm;
    if (s.saveDialog) c.saveDialog = s.saveDialog;
    if (s.openDialog) c.openDialog = s.openDialog;
    if (s.openOnDesktop) c.openOnDesktop = s.openOnDesktop;
    if (s.today) c.today = s.today;
    if (s.shortDateText) c.shortDateText = s.shortDateText;
    if (s.commonAppDataFolder) c.commonAppDataFolder = s.commonAppDataFolder;
    if (s.progress) c.progress = s.progress;
}

// Restores every member, including those setSeam left unchanged.
void resetSeam() { current() = realSeam(); }

QString applicationNameFromPath(const QString &executablePath)
{
    // C:/tools/REPORT.EXE gives Report. Cutting at the first dot also drops any second extension,
    // and a name starting with a dot ends up empty.
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // A one-character name is left as it is.
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationName() { return g_appName; }
void setApplicationName(const QString &name) { g_appName = name; }

QString errorBoxText(const QString &message)
{
    // Compares UTF-16 code units. Done gets a final dot because a is above the dot. Done. and
    // Done! stay as they are, since a dot is not above itself and ! is below it. An empty message
    // stays empty.
    if (!message.isEmpty() && message.back().unicode() > QChar(QLatin1Char('.')).unicode())
        return message + QLatin1Char('.');
    return message;
}

// The caption is the application name, and the text gets its final dot before the seam sees it.
void showError(const QString &message) { current().errorBox(applicationName(), errorBoxText(message)); }
void showInfo(const QString &text) { current().infoBox(text); }
bool confirm(const QString &text) { return current().confirm(text); }

QString shortDateFormat()
{
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    // Any month-name pattern (MMM or MMMM) falls back to one fixed numeric pattern.
    if (f.contains(QLatin1String("MMM")))
        return QStringLiteral("dd.MM.yyyy");
    // M/d/yy becomes M/d/yyyy. A pattern already holding yyyy is left alone.
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

namespace {

// The events of a password box pass here while one has the keyboard: Qt's
// line edit puts the typed text itself into its text events, and the
// accessibility bus hands them to every program listening on it.
QString maskedLike(const QLineEdit *box, const QString &text)
{
    // Uses the style's password character when it names one, otherwise an asterisk. The result
    // keeps the text's length, so a four-character text becomes four mask characters.
    const int mask = box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box);
    return QString(text.size(), QChar(char16_t(mask > 0 ? mask : u'*')));
}

// Declared ahead because passOn reinstalls it.
void passwordSafeUpdate(QAccessibleEvent *event);

void passOn(QAccessibleEvent *event)
{
    // Qt's own way to the bus, this handler out of the way for the one event.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    // Reinstalled right after the one event, so the next event comes back to this handler.
    QAccessible::installUpdateHandler(passwordSafeUpdate);
}

void passwordSafeUpdate(QAccessibleEvent *event)
{
    const auto *box = qobject_cast<const QLineEdit *>(event->object());
    // Events of any other object, and of a line edit in Normal echo mode, go through unchanged.
    if (!box || box->echoMode() == QLineEdit::Normal)
        return passOn(event);
    QObject *o = event->object();
    // Each text event is rebuilt with the same object and position and with masked text of equal
    // length. Assistive technology still learns where and how many characters changed.
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent m(o, e->changePosition(), maskedLike(box, e->textInserted()));
        return passOn(&m);
    }
    case QAccessible::TextRemoved: {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent m(o, e->changePosition(), maskedLike(box, e->textRemoved()));
        return passOn(&m);
    }
    case QAccessible::TextUpdated: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        // A replacement masks both the removed and the inserted text.
        QAccessibleTextUpdateEvent m(o, e->changePosition(), maskedLike(box, e->textRemoved()),
                                     maskedLike(box, e->textInserted()));
        return passOn(&m);
    }
    // The value of a line edit is its whole text, so it is masked too.
    case QAccessible::ValueChanged: {
        const auto *e = static_cast<QAccessibleValueChangeEvent *>(event);
        QAccessibleValueChangeEvent m(o, maskedLike(box, e->value().toString()));
        return passOn(&m);
    }
    default: return passOn(event);
    }
}

} // namespace

void protectPasswordBoxes()
{
    static bool installed = false;
    // Without a qApp nothing is connected and installed stays false. A later call, made once the
    // application exists, still installs the handler.
    if (installed || !qApp)
        return;
    installed = true;
    // Only while a password box has the keyboard, the only time it is typed
    // into: every other event goes to the bus as Qt sends it.
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        const auto *box = qobject_cast<QLineEdit *>(now);
        const bool password = box && box->echoMode() != QLineEdit::Normal;
        // Focus moving anywhere other than a password box installs nullptr, which leaves events to
        // Qt's default handling.
        QAccessible::installUpdateHandler(password ? passwordSafeUpdate : nullptr);
    });
}

std::unique_ptr<Progress> startProgress(const QString &title) { return current().progress(title); }

void guard(const std::function<void()> &handler)
{
    // An AppError shows its message(), and any other std::exception shows its what() decoded as
    // UTF-8. An exception of any other type is not caught here.
    try {
        handler();
    } catch (const AppError &e) {
        showError(e.message());
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
    }
}

QFont designFont(const QString &family, int pointSize, bool bold)
{
    QFont f;
    // Qt tries the families in order: the requested one first, then the listed fallbacks.
    f.setFamilies({family, QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

WaitCursor::WaitCursor()
{
    // The counter moves even without a QApplication, so nesting stays balanced. Two nested
    // WaitCursors set the cursor once and restore it when the last of them is destroyed.
    if (g_waitDepth++ == 0 && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    if (--g_waitDepth == 0 && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
}

} // namespace ui
