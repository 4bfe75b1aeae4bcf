#include "platform/os/Os.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

namespace os {

namespace {

QString systemFolder(KnownFolder which)
{
#ifdef Q_OS_WIN
    // Asked each time, never taken from %APPDATA% or %ProgramData%: the
    // environment is the process's own copy and may be stale or set by hand,
    // the shell knows where the folder is now (redirected profiles included).
    wchar_t buffer[MAX_PATH] = {};
    const int csidl = which == KnownFolder::RoamingAppData ? CSIDL_APPDATA : CSIDL_COMMON_APPDATA;
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return QString();
    QString folder = QDir::toNativeSeparators(QString::fromWCharArray(buffer));
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    return folder;
#else
    Q_UNUSED(which);
    return QString();
#endif
}

FolderLookup g_lookup = nullptr;

} // namespace

QString knownFolder(KnownFolder which) { return g_lookup ? g_lookup(which) : systemFolder(which); }

void setFolderLookup(FolderLookup lookup) { g_lookup = lookup; }

void openWithDesktop(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
#ifdef Q_OS_WIN
    // A normal window: "hidden" would leave the opened workbook invisible in
    // the programs that honour it, and the operator asked to see it.
    const std::wstring file = QDir::toNativeSeparators(absolute).toStdWString();
    ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
#endif
}

} // namespace os
