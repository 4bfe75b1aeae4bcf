/*
 * Creates the program's objects once for screen tests, with every dialog, date and folder answered
 * by one static Recorder, then points the company connection at the test server and reads written
 * workbooks back through the host's Python. The Recorder's fields are read when the program asks,
 * so a test sets an answer before the step that needs it. useCompany writes to dmCon, so
 * createProgram must run first.
 */
#include "Screens.h"
#include "TestDb.h"
#include "data/u_dmCon.h"
#include "login/u_frmLogin.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "screens/u_fArticolAmbalaje.h"
#include "screens/u_fArticoleNomAmb.h"
#include "shell/Program.h"
#include "shell/u_fMenuPelvaro.h"
#include <QJsonDocument>
#include "HostPython.h"

namespace screensfixture {

Recorder &recorder()
{
    static Recorder r;
    return r;
}

void createProgram()
{
    // A menu already present means an earlier call made everything; returning keeps the seam and
    // objects from being built twice.
    if (fMenuPelvaro)
        return;
    Recorder &r = recorder();
    ui::Seam s;
    // Each lambda holds the static recorder by reference, so answers changed later (confirmAnswer,
    // saveAnswer, today, dateFormat) take effect without setting the seam again.
    s.errorBox = [&r](const QString &, const QString &t) { r.errors << t; };
    s.infoBox = [&r](const QString &t) { r.infos << t; };
    s.confirm = [&r](const QString &t) { r.confirms << t; return r.confirmAnswer; };
    s.saveDialog = [&r](const QString &filter, const QString &proposed) {
        r.savedFilter = filter;
        r.savedProposal = proposed;
        return r.saveAnswer;
    };
    s.openOnDesktop = [&r](const QString &p) { r.opened << p; };
    s.today = [&r] { return r.today; };
    s.shortDateText = [&r](const QDate &d) { return d.toString(r.dateFormat); };
    s.commonAppDataFolder = [&r] { return r.folder; };
    ui::setSeam(s);
    ui::setApplicationName(QStringLiteral("wpelvaro"));

    createProgramObjects();
    // Without a test server the registry connection keeps the settings it was created with.
    if (testdb::available())
        testdb::useTestRegistry();
}

void useCompany(const QString &database)
{
    dmCon->conKav.setServer(testdb::host());
    dmCon->conKav.setPort(testdb::port());
    dmCon->conKav.setDatabase(database);
    dmCon->conKav.setSslMode(QStringLiteral("prefer"));
    dmCon->conKav.setPassword(testdb::password());
}

QJsonObject readWorkbook(const QString &path, int sheet)
{
    // A hang is ctest's time-out to catch.
    const hostpython::Run p = hostpython::run(
        {hostpython::fileArg(testdb::sourceDir() + QStringLiteral("/tests/fixtures/xlsx/read.py")), hostpython::fileArg(path), QString::number(sheet)});
    // Output that is empty or not a JSON object, as when Python fails, gives an empty object.
    return QJsonDocument::fromJson(p.out).object();
}

} // namespace screensfixture
