#include "HostPython.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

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
#ifdef Q_OS_WIN
    // Neither pipes, exit codes nor the end of a host program cross Wine's
    // bridge (its process handle is signalled at once). So the host's shell
    // runs Python with its output in files and, last, writes the exit code
    // to a file of its own, which is waited for.
    QTemporaryDir dir;
    if (!dir.isValid())
        return r;
    const QString outName = dir.filePath(QStringLiteral("out")), errName = dir.filePath(QStringLiteral("err"));
    const QString doneName = dir.filePath(QStringLiteral("done"));
    auto quoted = [](QString a) { return u'\'' + a.replace(u"'"_s, u"'\\''"_s) + u'\''; };
    QString script = quoted(QStringLiteral("/usr/bin/python3"));
    for (const QString &a : args)
        script += u' ' + quoted(a);
    script += u" >"_s + quoted(fileArg(outName)) + u" 2>"_s + quoted(fileArg(errName)) + u"; echo $? >"_s +
              quoted(fileArg(doneName) + u".part"_s) + u" && mv "_s + quoted(fileArg(doneName) + u".part"_s) + u' ' +
              quoted(fileArg(doneName));
    std::wstring line = (u"\"Z:\\bin\\sh\" -c \""_s + script + u'"').toStdWString();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        r.err = "cannot start the host's shell";
        return r;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    auto read = [](const QString &name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    while (!QFile::exists(doneName)) // a hang is ctest's time-out to catch
        Sleep(20);
    r.out = read(outName);
    r.err = read(errName);
    r.ok = read(doneName).trimmed() == "0";
#else
    QProcess p;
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
