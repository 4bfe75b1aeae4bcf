#include "HostPython.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace hostpython {

QString program()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:/usr/bin/python3");
#else
    return QStringLiteral("/usr/bin/python3");
#endif
}

QString fileArg(const QString &path)
{
#ifdef Q_OS_WIN
    // Wine's kernel32 tells the host name of any Windows path (C:\users\...
    // lives in the Wine prefix, Z:\ is the host's root).
    using ToUnix = char *(CDECL *)(LPCWSTR);
    static const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return path;
    const std::wstring wide = QDir::toNativeSeparators(QDir(path).absolutePath()).toStdWString();
    char *unix = toUnix(wide.c_str());
    if (!unix)
        return path;
    const QString out = QString::fromUtf8(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
#else
    return path;
#endif
}

} // namespace hostpython
