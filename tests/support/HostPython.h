#pragma once
#include <QString>

// The Python with openpyxl that reads workbooks back for the tests. It is a
// program of the build machine: under Wine the Windows test programs start
// it through Wine's bridge to host programs and must hand it host file names.
namespace hostpython {

QString program();
// `path` as the reader must be given it: the host's own name of the file.
QString fileArg(const QString &path);

} // namespace hostpython
