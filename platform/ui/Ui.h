#pragma once
#include <QDate>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>

class QWidget;

// The program's one seam to the outside world: message boxes, the save
// dialog, the desktop's open action, today's date, the short date format and
// the known folders. The program uses Qt's; tests install a recorder.
namespace ui {

// Long work in progress: step() tells how far it got (permille < 0: unknown)
// and returns false once the operator pressed Cancel.
class Progress {
public:
    virtual ~Progress() = default;
    virtual bool step(const QString &text, int permille) = 0;
};

struct Seam {
    std::function<void(const QString &caption, const QString &text)> errorBox;
    std::function<void(const QString &text)> infoBox;               // plain OK box, centred
    std::function<bool(const QString &text)> confirm;               // OK / Cancel; true on OK
    std::function<QString(const QString &filter, const QString &proposedPath)> saveDialog; // empty on cancel
    std::function<QString(const QString &filter)> openDialog; // an existing file; empty on cancel
    std::function<void(const QString &path)> openOnDesktop;
    std::function<QDate()> today;
    std::function<QString(const QDate &)> shortDateText;
    std::function<QString()> commonAppDataFolder; // no trailing separator; empty when unknown
    std::function<std::unique_ptr<Progress>(const QString &title)> progress;
};

// The seam in force. setSeam replaces only the members that are set.
const Seam &seam();
void setSeam(const Seam &s);
void resetSeam(); // back to the real desktop

// The application name: the executable's file name cut before the first "."
// with every character after the first lower-cased.
QString applicationNameFromPath(const QString &executablePath);
QString applicationName();
void setApplicationName(const QString &name);

// Error box text: a final "." is added when the message's last character's
// code is above that of ".".
QString errorBoxText(const QString &message);
void showError(const QString &message);
void showInfo(const QString &text);
bool confirm(const QString &text);

// The program's one rule for a date as a short text, used by the date edits
// and every date the program writes: the locale's short date pattern with a
// two-digit year widened to four (a two-digit year on an invoice date is
// ambiguous), or dd.MM.yyyy where the locale's pattern names the month in
// words, which a date edit cannot fit and the rest would then disagree with.
QString shortDateFormat();

// Once per program: a password box's text events tell assistive technology
// (and any program on the accessibility bus) that characters came or went,
// each as the box's mask character, never which were typed.
void protectPasswordBoxes();

// Progress of long work through the seam; see Progress.
std::unique_ptr<Progress> startProgress(const QString &title);

// Runs a user-event handler; an exception ends in the error box and goes no further.
void guard(const std::function<void()> &handler);

// Connects a Qt signal to a handler through guard(). The handler takes the
// signal's arguments, or none.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection on(Sender *sender, Signal signal, const QObject *context, Handler handler)
{
    return QObject::connect(sender, signal, context, [handler](auto &&...args) {
        if constexpr (std::is_invocable_v<const Handler &, decltype(args)...>)
            guard([&] { handler(args...); });
        else
            guard(handler);
    });
}

// A font of the windows' design with metric-compatible fallbacks, so the
// pixel layouts hold on desktops without the Windows fonts.
QFont designFont(const QString &family, int pointSize, bool bold = false);

// Wait cursor for the lifetime of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace ui
