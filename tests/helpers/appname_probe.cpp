// Prints the application name as the program takes it from its own file
// name, and the caption an error box gets: "name|caption".
#include "platform/ui/Ui.h"
#include "shell/Program.h"
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    nameApplicationAfterExecutable();
    QString caption;
    ui::Seam seam;
    seam.errorBox = [&caption](const QString &c, const QString &) { caption = c; };
    ui::setSeam(seam);
    ui::showError(QStringLiteral("probe"));
    std::printf("%s|%s|%s\n", qPrintable(ui::applicationName()), qPrintable(QCoreApplication::applicationName()),
                qPrintable(caption));
    return 0;
}
