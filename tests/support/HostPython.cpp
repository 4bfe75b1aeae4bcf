#include "HostPython.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

Run run(const QStringList &args)
{
    Run r;
    QProcess p;
#ifdef Q_OS_WIN
    // Neither pipes nor exit codes cross Wine's bridge to a host program;
    // files do. A run is good when it printed something and no traceback.
    QTemporaryDir dir;
    if (!dir.isValid())
        return r;
    p.setStandardOutputFile(dir.filePath(QStringLiteral("out")));
    p.setStandardErrorFile(dir.filePath(QStringLiteral("err")));
    p.start(program(), args);
    if (!p.waitForFinished(-1)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    auto read = [&](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    r.out = read("out");
    r.err = read("err");
    r.ok = !r.out.isEmpty() && !r.err.contains("Traceback");
#else
    p.start(program(), args);
    if (!p.waitForFinished(-1)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
#endif
    return r;
}

} // namespace hostpython
