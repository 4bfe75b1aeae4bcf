#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The Python with openpyxl that reads workbooks back for the tests. It is a
// program of the build machine: under Wine the Windows test programs start
// it through Wine's bridge to host programs and hand it host file names.
namespace hostpython {

struct Run {
    bool ok = false; // ran to the end without an error
    QByteArray out;
    QByteArray err;
};

// Runs Python with `args` (file names through fileArg) and waits for it.
Run run(const QStringList &args);
QString program();
// `path` as Python must be given it: the host's own name of the file.
QString fileArg(const QString &path);

} // namespace hostpython
