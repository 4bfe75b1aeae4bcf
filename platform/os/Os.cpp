#include "platform/os/Os.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

using namespace Qt::StringLiterals;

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

QString longPath(const QString &path)
{
    QString native = path;
    native.replace(u'/', u'\\');
    if (native.startsWith(u"\\\\?\\") || native.startsWith(u"\\\\.\\"))
        return native;
    const bool share = native.startsWith(u"\\\\");
    const bool drive = native.size() >= 3 && native[0].isLetter() && native[0].unicode() < 128 && native[1] == u':' &&
                       native[2] == u'\\';
    if (!share && !drive)
        return native;

    // The root stays: "C:" or "server\share". Below it, empty and "." parts
    // go, ".." takes the part before it and stops at the root, as Windows
    // itself resolves a path without the prefix.
    QStringList parts = native.split(u'\\', Qt::SkipEmptyParts);
    const int rootParts = share ? 2 : 1;
    if (parts.size() < rootParts)
        return native;
    QStringList below;
    for (int i = rootParts; i < parts.size(); ++i) {
        if (parts[i] == u"."_s)
            continue;
        if (parts[i] == u".."_s) {
            if (!below.isEmpty())
                below.removeLast();
            continue;
        }
        below.append(parts[i]);
    }
    const QString root = share ? parts[0] + u'\\' + parts[1] : parts[0];
    const QString clean = (share ? u"\\\\"_s : QString()) + root + u'\\' + below.join(u'\\');
    if (clean.size() < kLongPathFrom)
        return native;
    return share ? u"\\\\?\\UNC\\"_s + root + u'\\' + below.join(u'\\') : u"\\\\?\\"_s + clean;
}

void setLibraryFolders(const QString &programFolder)
{
    QString folder = programFolder;
    folder.replace(u'/', u'\\');
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    const struct {
        const char *name;
        QString value;
    } settings[] = {
        {"OPENSSL_CONF", folder + u"\\openssl.cnf"_s},
        {"OPENSSL_MODULES", folder + u"\\ossl-modules"_s},
        {"PGSYSCONFDIR", folder},
    };
    for (const auto &setting : settings) {
        if (qEnvironmentVariableIsEmpty(setting.name))
            qputenv(setting.name, QFile::encodeName(setting.value));
    }
}

void useOwnLibraryFolders()
{
#ifdef Q_OS_WIN
    setLibraryFolders(QCoreApplication::applicationDirPath());
#endif
}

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
