#include "Program.h"
#include "platform/os/Os.h"
#include "u_fMenuPelvaro.h"
#include <QApplication>
#include <clocale>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // QApplication has just set LC_NUMERIC from the environment; C libraries
    // that print numbers (the workbook writer among them) must keep writing
    // "1234.5" for machines. The screen's numbers come from QLocale, which
    // this does not touch.
    setlocale(LC_NUMERIC, "C");
    // Before anything connects: OpenSSL and libpq read their configuration once.
    os::useOwnLibraryFolders();
    nameApplicationAfterExecutable();
    announceRunning();

    createProgramObjects();
    fMenuPelvaro->setAttribute(Qt::WA_DeleteOnClose); // closing it ends the program and frees everything
    fMenuPelvaro->show();
    return app.exec();
}
