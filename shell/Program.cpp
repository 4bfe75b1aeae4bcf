#include "Program.h"
#include "u_fMenuPelvaro.h"
#include "data/u_dmCon.h"
#include "login/u_frmLogin.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QCoreApplication>
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "screens/u_fArticolAmbalaje.h"
#include "screens/u_fArticoleNomAmb.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void createProgramObjects()
{
    // The menu owns the others, so only it has a task-bar button and they stay above it.
    fMenuPelvaro = new TfMenuPelvaro;
    frmLogin = new TfrmLogin(fMenuPelvaro);
    dmCon = new TdmCon(fMenuPelvaro);
    frmLogin->dsKavMobil->setConnection(&dmCon->conKavMob);
    fArticoleNomAmb = new TfArticoleNomAmb(fMenuPelvaro);
    fArticolAmbalaje = new TfArticolAmbalaje(fMenuPelvaro);
    fAmbalajeIntroduseInTara = new TfAmbalajeIntroduseInTara(fMenuPelvaro);
}

void nameApplicationAfterExecutable()
{
    const QString name = ui::applicationNameFromPath(QCoreApplication::applicationFilePath());
    ui::setApplicationName(name);
    QCoreApplication::setApplicationName(name);
    pg::Connection::setApplicationName(name);
}

void announceRunning()
{
#ifdef Q_OS_WIN
    // The handles are never closed: Windows closes them as the process ends,
    // however it ends, and the installer must not see the program gone
    // before that. A second copy of the program opens the same mutexes.
    CreateMutexW(nullptr, FALSE, L"wPelvaro.Running");
    CreateMutexW(nullptr, FALSE, L"Global\\wPelvaro.Running");
#endif
}
