// Sign-in end to end against the real server: every message, the login
// context, the password form, which queries stay open, the remembered login.
#include "data/u_dmCon.h"
#include "data/SignIn.h"
#include "login/u_frmLogin.h"
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include "platform/storage/LoginStore.h"
#include "platform/ui/Ui.h"
#include "support/TestDb.h"
#include "support/LoginFolder.h"
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestLogin : public QObject {
    Q_OBJECT
    QTemporaryDir config;
    // Each error box shown is recorded as caption, "|", text. errors.value(0) gives an empty
    // string when no box was shown.
    QStringList errors;

    // The form that the stored passwords of a "HashSHA2" company are compared against.
    static QString sha(const QString &s) { return signin::passwordForm(s, QStringLiteral("HashSHA2")); }

    // jasIp is pasted into the SQL as it is, so callers pass a quoted literal or null.
    void company(const QString &db, const QString &jasIp = QStringLiteral("'srv:8443'"))
    {
        testdb::createCompany(db);
        // Four users: one with a hashed password, one with a plain one, one with a hashed
        // non-ASCII password and one with a hashed empty password. The grants spell the
        // application name in mixed case, unlike the active application row, yet the success tests
        // are accepted.
        testdb::exec(db, QStringLiteral(
            "insert into emitent(emitent, operator_parola, eu_punct_lucru) values "
            "('ion', '%1', 'PL Cluj'), ('Ana', 'parola simpla', 'PL Iasi'), ('mara', '%2', 'PL Arad'), ('gol', '%3', 'PL Gol');"
            "insert into aplicatie_mob(aplicatie_mob, activ) values ('WPELVARO', true), ('altapp', false);"
            "insert into aplicatie_mob_emitent(aplicatie_mob, emitent, rol) values ('wPelvaro', 'ion', 'operator'), "
            "  ('wpelvaro', 'Ana', 'sef'), ('wpelvaro', 'mara', null), ('wpelvaro', 'gol', 'x');"
            "insert into eu(jas_ip, tara, metoda_stoc, cod_cci, tip_contabilitate, localit, adresa, data_incep_activitate, data_denominare, norma) "
            "values (%4, 'RO', 'FIFO', 'RO1', 'pd', 'Cluj', 'Str. 1', '2010-01-01', '2005-07-01', 8);")
            .arg(sha(QStringLiteral("secret")), sha(QStringLiteral("țară€")), sha(QString()), jasIp));
    }

    // Sets the three boxes and clicks the login button.
    void attempt(const QString &firma, const QString &user, const QString &pass)
    {
        errors.clear();
        // As if typed: the boxes feed the remembered login on every edit.
        frmLogin->EditCompany->setText(firma);
        // setText does not emit textEdited, so the signal is emitted by hand to reach the
        // remembered login. The password box gets no such signal.
        Q_EMIT frmLogin->EditCompany->textEdited(firma);
        frmLogin->EditUserName->setText(user);
        Q_EMIT frmLogin->EditUserName->textEdited(user);
        frmLogin->EditPassword->setText(pass);
        // Resets the dialog's result, so accepted() reflects only this attempt.
        frmLogin->setResult(0);
        QTest::mouseClick(frmLogin->ButtonLogin, Qt::LeftButton);
    }

    // True only if the click accepted the dialog.
    bool accepted() const { return frmLogin->result() == QDialog::Accepted; }

private slots:
    void initTestCase()
    {
        testsupport::keepRememberedLoginIn(config.path());
        ui::Seam s;
        s.errorBox = [this](const QString &caption, const QString &text) { errors << caption + QStringLiteral("|") + text; };
        ui::setSeam(s);
        // Error captions use the name taken from this path: "wpelvaro", as applicationName shows.
        ui::setApplicationName(ui::applicationNameFromPath(QStringLiteral("/opt/x/wPelvaro.exe")));
        dmCon = new TdmCon;
        frmLogin = new TfrmLogin;
        // The form's registry query runs on the registry connection.
        frmLogin->dsKavMobil->setConnection(&dmCon->conKavMob);
        REQUIRE_TEST_SERVER();
        testdb::useTestRegistry();
        testdb::createRegistry();
        company(QStringLiteral("tst_login_a"));
        company(QStringLiteral("tst_login_b"), QStringLiteral("'rapoarte:8080/jas'"));
        testdb::createCompany(QStringLiteral("tst_login_nogln"));
        testdb::exec(QStringLiteral("tst_login_nogln"), QStringLiteral(
            "alter table eu drop column gln;"
            "insert into emitent(emitent, operator_parola, eu_punct_lucru) values ('ion', 'p', 'PL');"
            "insert into aplicatie_mob(aplicatie_mob) values ('wpelvaro');"
            "insert into aplicatie_mob_emitent(aplicatie_mob, emitent, rol) values ('wpelvaro', 'ion', 'r');"));
        // One registry row per case. "HashSHA2" spelled exactly, null, lower case, and with a
        // trailing blank decide the password form. One row has a null port and one names the
        // company without the gln column. The hashed company's row has activ false, yet its
        // sign-ins are accepted.
        testdb::exec(QStringLiteral("kav_mob"), QStringLiteral(
            "insert into m_firma(nume_firma, ip, port, db_name, activ, m_site, pw_hash_type) values "
            "('Firma A', '%1', %2, 'tst_login_a', false, true, 'HashSHA2'),"
            "('Firma B', '%1', %2, 'tst_login_b', true, false, null),"
            "('Firma B hash lower', '%1', %2, 'tst_login_b', true, false, 'hashsha2'),"
            "('Firma A trailing', '%1', %2, 'tst_login_a', true, false, 'HashSHA2 '),"
            "('Fara port', '%1', null, 'tst_login_a', true, false, 'HashSHA2'),"
            "('Fara gln', '%1', %2, 'tst_login_nogln', true, false, null)")
            .arg(testdb::host()).arg(testdb::port()));
        frmLogin->show();
        // The form opens with the keyboard in the password box.
        QCOMPARE(frmLogin->focusWidget(), frmLogin->EditPassword);
    }

    void messages_data()
    {
        QTest::addColumn<QString>("firma");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown company") << "Firma Z" << "ion" << "secret" << "wpelvaro|Companie inexistenta.";
        // Company names match only with their exact case.
        QTest::newRow("company case counts") << "firma a" << "ion" << "secret" << "wpelvaro|Companie inexistenta.";
        QTest::newRow("wrong password") << "Firma A" << "ion" << "Secret" << "wpelvaro|User, Password eronate.";
        QTest::newRow("user case counts") << "Firma A" << "ION" << "secret" << "wpelvaro|User, Password eronate.";
        // This user's password is stored plain, while this company compares hashed forms, so the
        // right password is refused.
        QTest::newRow("hash company, plain form sent") << "Firma A" << "Ana" << "parola simpla" << "wpelvaro|User, Password eronate.";
        // This user's password is stored hashed, while this company compares plain text, so it is
        // refused.
        QTest::newRow("plain company, hash not sent") << "Firma B" << "ion" << "secret" << "wpelvaro|User, Password eronate.";
        // Lower-case "hashsha2" counts as plain, so the plain stored password matches and the
        // sign-in is accepted.
        QTest::newRow("hash type in lower case is plain") << "Firma B hash lower" << "Ana" << "parola simpla" << QString();
        // "HashSHA2 " with a trailing blank counts as plain, so the hashed stored password does
        // not match.
        QTest::newRow("hash type with blank is plain") << "Firma A trailing" << "ion" << "secret" << "wpelvaro|User, Password eronate.";
        // Quotes typed in the user and password boxes match no user: the attempt is refused like a
        // wrong password.
        QTest::newRow("sql in the user box is text") << "Firma A" << "x' or '1'='1" << "x' or '1'='1" << "wpelvaro|User, Password eronate.";
        // A declared column missing from the table is reported with the query's name and the
        // field's.
        QTest::newRow("missing declared column") << "Fara gln" << "ion" << "p" << "wpelvaro|dsEu: Field 'gln' not found.";
    }
    void messages()
    {
        QFETCH(QString, firma);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, shown);
        attempt(firma, user, pass);
        QCOMPARE(errors.value(0), shown);
        QCOMPARE(accepted(), shown.isEmpty());
        // After a refusal the typed password stays in the box.
        if (!shown.isEmpty())
            QCOMPARE(frmLogin->EditPassword->text(), pass); // kept for correction
        // The attempt's own queries are closed whatever happened.
        QVERIFY(!frmLogin->dsKavMobil->isActive());
        QVERIFY(!dmCon->dsEmitent->isActive());
        QVERIFY(!dmCon->dsAplicatieMob->isActive());
        // The typed company is kept even when the attempt is refused.
        QCOMPARE(dmCon->glNumeFirma, firma);
        // The attempt is remembered, mistyped company included; never the password.
        const auto row = storage::loadLoginFile(config.path() + QStringLiteral("/KavTerel.json"));
        QVERIFY(row.has_value());
        QCOMPARE(row->company.value_or(QString()), firma);
        QCOMPARE(row->username.value_or(QString()), user);
        QFile f(config.path() + QStringLiteral("/KavTerel.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Only passwords longer than three characters that differ from the user are checked. A
        // short string, or the user's own text, could appear in the file as part of what is stored
        // there.
        if (pass.size() > 3 && pass != user)
            QVERIFY(!f.readAll().contains(pass.toUtf8()));
    }

    void applicationMessages()
    {
        // The grants as the fixture made them, whatever happens here.
        const auto restore = qScopeGuard([] {
            testdb::exec(QStringLiteral("tst_login_a"), QStringLiteral(
                "update aplicatie_mob set activ = true; delete from aplicatie_mob_emitent where emitent = 'ion';"
                "insert into aplicatie_mob_emitent values ('wPelvaro', 'ion', 'operator')"));
        });
        // Switching the application off gives the first message.
        testdb::exec(QStringLiteral("tst_login_a"), QStringLiteral("update aplicatie_mob set activ = false"));
        attempt(QStringLiteral("Firma A"), QStringLiteral("ion"), QStringLiteral("secret"));
        QCOMPARE(errors.value(0), QStringLiteral("wpelvaro|Aplicatia wpelvaro nu este disponibila."));
        // With the application on again but the user's grant removed, the message names the user.
        testdb::exec(QStringLiteral("tst_login_a"), QStringLiteral("update aplicatie_mob set activ = true; delete from aplicatie_mob_emitent where emitent = 'ion'"));
        attempt(QStringLiteral("Firma A"), QStringLiteral("ion"), QStringLiteral("secret"));
        QCOMPARE(errors.value(0), QStringLiteral("wpelvaro|Aplicatia wpelvaro nu este disponibila pentru user-ul ion."));
    }

    void lateFailureKeepsWrittenContext()
    {
        dmCon->glJasIP = QStringLiteral("before");
        dmCon->glJasProtocol = QStringLiteral("before");
        // This company fails when dsEu finds no gln.
        attempt(QStringLiteral("Fara gln"), QStringLiteral("ion"), QStringLiteral("p"));
        // Everything written before that failure stays: user, password, database, role and work
        // point.
        QCOMPARE(dmCon->glUser, QStringLiteral("ion"));
        QCOMPARE(dmCon->glUserPass, QStringLiteral("p"));
        QCOMPARE(dmCon->glDataBase, QStringLiteral("tst_login_nogln"));
        QCOMPARE(dmCon->glUserRol, QStringLiteral("r"));
        QCOMPARE(dmCon->glEuPL, QStringLiteral("PL"));
        // The jas values would come from eu, so they keep what they held before.
        QCOMPARE(dmCon->glJasIP, QStringLiteral("before"));
        QCOMPARE(dmCon->glJasProtocol, QStringLiteral("before"));
        // The grant query stays open after the late failure.
        QVERIFY(dmCon->dsAplicatieMobEmitent->isActive());
    }

    void nullPortMeans5432()
    {
        attempt(QStringLiteral("Fara port"), QStringLiteral("ion"), QStringLiteral("secret"));
        // The null port leaves the connection's port at 0, and the failure text names 5432, so the
        // attempt is refused.
        QCOMPARE(dmCon->conKav.port(), 0);
        QVERIFY2(errors.value(0).contains(QStringLiteral("5432")), qPrintable(errors.value(0)));
        QVERIFY(!accepted());
    }

    void success_data()
    {
        QTest::addColumn<QString>("firma");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QString>("pl");
        QTest::addColumn<QString>("jas");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("hashed") << "Firma A" << "ion" << "secret" << "tst_login_a" << "operator" << "PL Cluj" << "srv:8443" << "https";
        QTest::newRow("plain, other company") << "Firma B" << "Ana" << "parola simpla" << "tst_login_b" << "sef" << "PL Iasi" << "rapoarte:8080/jas" << "http";
        // A null role comes through as an empty string. The non-ASCII password matches the hashed
        // form of its UTF-8 text.
        QTest::newRow("non-ascii password hashed as utf-8") << "Firma A" << "mara" << "țară€" << "tst_login_a" << "" << "PL Arad" << "srv:8443" << "https";
        // An empty password is hashed too, and matches the stored hashed form of an empty string.
        QTest::newRow("empty password hashed") << "Firma A" << "gol" << "" << "tst_login_a" << "x" << "PL Gol" << "srv:8443" << "https";
    }
    void success()
    {
        QFETCH(QString, firma);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, db);
        QFETCH(QString, rol);
        QFETCH(QString, pl);
        QFETCH(QString, jas);
        QFETCH(QString, protocol);
        // Taken before the attempt, to count the connections this attempt makes.
        const int companyConnects = dmCon->conKav.connectCount();
        attempt(firma, user, pass);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QVERIFY(accepted());
        // On success the password box is cleared.
        QCOMPARE(frmLogin->EditPassword->text(), QString());
        QCOMPARE(dmCon->glNumeFirma, firma);
        QCOMPARE(dmCon->glUser, user);
        QCOMPARE(dmCon->glUserPass, pass);
        QCOMPARE(dmCon->glDataBase, db);
        QCOMPARE(dmCon->glUserRol, rol);
        QCOMPARE(dmCon->glEuPL, pl);
        QCOMPARE(dmCon->glJasIP, jas);
        QCOMPARE(dmCon->glJasProtocol, protocol);
        // The company connection points at the company the registry named.
        QCOMPARE(dmCon->conKav.database(), db);
        QCOMPARE(dmCon->conKav.sslMode(), QStringLiteral("prefer"));
        // The registry connection requires SSL, while the company connection only prefers it.
        QCOMPARE(dmCon->conKavMob.sslMode(), QStringLiteral("require"));
        QVERIFY(dmCon->dsAplicatieMobEmitent->isActive());
        QVERIFY(dmCon->dsEu->isActive());
        QVERIFY(!dmCon->dsEmitent->isActive());
        QVERIFY(!dmCon->dsAplicatieMob->isActive());
        QVERIFY(!frmLogin->dsKavMobil->isActive());
        QVERIFY(!dmCon->conKav.isConnected()); // disconnected mode
        // One company connection for the whole attempt, closed afterwards.
        QCOMPARE(dmCon->conKav.connectCount() - companyConnects, 1); // one connection for the whole attempt
        QVERIFY(dmCon->conKavMob.isConnected());
        // Accepting hides the dialog, so it is shown again for the tests that follow.
        frmLogin->show();
    }

    void jasProtocol_data()
    {
        QTest::addColumn<QString>("jas");
        QTest::addColumn<QString>("protocol");
        // The addresses ending in 8080 give http. Port 8443, an empty address and null give https.
        QTest::newRow("port 8080") << "'h:8080'" << "http";
        QTest::newRow("port 18080") << "'h:18080'" << "http";
        QTest::newRow("port 8443") << "'h:8443'" << "https";
        QTest::newRow("empty") << "''" << "https";
        QTest::newRow("null") << "null" << "https";
    }
    void jasProtocol()
    {
        QFETCH(QString, jas);
        QFETCH(QString, protocol);
        // Later tests expect the fixture's address back.
        const auto restore = qScopeGuard([] { testdb::exec(QStringLiteral("tst_login_a"), QStringLiteral("update eu set jas_ip = 'srv:8443'")); });
        testdb::exec(QStringLiteral("tst_login_a"), QStringLiteral("update eu set jas_ip = %1").arg(jas));
        attempt(QStringLiteral("Firma A"), QStringLiteral("ion"), QStringLiteral("secret"));
        QVERIFY(accepted());
        QCOMPARE(dmCon->glJasProtocol, protocol);
        // A null address becomes an empty one.
        if (jas == QLatin1String("null"))
            QCOMPARE(dmCon->glJasIP, QString());
        frmLogin->show();
    }

    void registryConnectionIsEncrypted()
    {
        // A sign-in opens the registry connection, which stays open.
        attempt(QStringLiteral("Firma A"), QStringLiteral("ion"), QStringLiteral("secret"));
        QVERIFY(accepted());
        frmLogin->show();
        QVERIFY(dmCon->conKavMob.isConnected());
        // pg_stat_ssl is joined with pg_stat_activity on pid. bool_and is true only if every
        // connection of that user to kav_mob uses SSL; with no such connection it gives null,
        // which fails the comparison.
        QCOMPARE(testdb::scalar(QStringLiteral("postgres"),
                                QStringLiteral("select bool_and(s.ssl)::text from pg_stat_ssl s join pg_stat_activity a using (pid) "
                                               "where a.datname = 'kav_mob' and a.usename = 'kav'")),
                 QStringLiteral("true"));
    }

    void rememberedLoginShownOnShow()
    {
        frmLogin->hide();
        // A non-ASCII company and user, so the round trip through the file is tested with such
        // text.
        storage::saveLoginFile(storage::rememberedLoginPath(), storage::LoginRow{QStringLiteral("Firma ă"), QStringLiteral("user 😀")});
        // Text left in the box is replaced by the remembered login when the form is shown.
        frmLogin->EditCompany->setText(QStringLiteral("typed, abandoned"));
        frmLogin->show();
        QCOMPARE(frmLogin->EditCompany->text(), QStringLiteral("Firma ă"));
        QCOMPARE(frmLogin->EditUserName->text(), QStringLiteral("user 😀"));
        // A damaged file is reported and the form stays usable.
        frmLogin->hide();
        QFile f(storage::rememberedLoginPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A truncated JSON file.
        f.write("{\"FDBS\":{\"Version\":16,");
        f.close();
        errors.clear();
        frmLogin->show();
        // Exactly one error box, and the form still opens with its boxes enabled.
        QCOMPARE(errors.size(), 1);
        QVERIFY(frmLogin->isVisible());
        QVERIFY(frmLogin->EditCompany->isEnabled());
    }

    void keyboard()
    {
        frmLogin->hide();
        frmLogin->show();
        // The login button is the default, so Enter in any box presses it.
        QVERIFY(frmLogin->ButtonLogin->isDefault());
        QTest::keyClick(frmLogin, Qt::Key_Escape);
        QVERIFY(frmLogin->isVisible()); // no cancel button: Escape does nothing
        // Tab walks EditPassword, ButtonLogin, EditCompany, EditUserName and back to EditPassword; Shift+Tab the other way.
        frmLogin->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmLogin));
        frmLogin->EditPassword->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), frmLogin->EditPassword);
        const QList<QWidget *> forward{frmLogin->ButtonLogin, frmLogin->EditCompany, frmLogin->EditUserName, frmLogin->EditPassword};
        for (QWidget *expected : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        const QList<QWidget *> backward{frmLogin->EditUserName, frmLogin->EditCompany, frmLogin->ButtonLogin, frmLogin->EditPassword};
        for (QWidget *expected : backward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        QWidget *w = frmLogin->EditPassword;
        QList<QWidget *> order;
        // Walks the focus chain from the password box and skips widgets that take no Tab focus.
        // This checks the chain itself, apart from how keys are handled.
        for (int i = 0; i < 4; ++i) { order << w; w = w->nextInFocusChain(); while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain(); }
        QCOMPARE(order, (QList<QWidget *>{frmLogin->EditPassword, frmLogin->ButtonLogin, frmLogin->EditCompany, frmLogin->EditUserName}));
        // Typing goes into the remembered login at once.
        frmLogin->EditCompany->clear();
        frmLogin->EditCompany->setFocus();
        QTest::keyClicks(frmLogin->EditCompany, QStringLiteral("Abc"));
        // Each keystroke updates the remembered login at once, with no login attempt.
        QCOMPARE(frmLogin->dsLogin->company.value_or(QString()), QStringLiteral("Abc"));
    }

    // Every typed character of the password shows as "*", whatever the
    // platform's own password character is.
    void passwordShowsStars()
    {
        frmLogin->show();
        frmLogin->EditPassword->clear();
        QTest::keyClicks(frmLogin->EditPassword, QStringLiteral("p4ss"));
        QCOMPARE(frmLogin->EditPassword->text(), QStringLiteral("p4ss"));
        // text() keeps what was typed; only the shown text is masked, one star per character.
        QCOMPARE(frmLogin->EditPassword->displayText(), QStringLiteral("****"));
        frmLogin->EditPassword->clear();
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A full stop is added after a letter, a digit or a slash. Nothing is added after a quote,
        // a full stop, a closing parenthesis, a comma or an empty message.
        QTest::newRow("letter") << "Companie inexistenta" << "Companie inexistenta.";
        QTest::newRow("quote") << "apasati butonul \"Cauta\"" << "apasati butonul \"Cauta\"";
        QTest::newRow("full stop") << "Gata." << "Gata.";
        QTest::newRow("digit") << "Found 0" << "Found 0.";
        QTest::newRow("closing paren") << "(x)" << "(x)";
        QTest::newRow("slash") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";
        // Past U+00FF: a byte-wise or Latin-1 comparison gets these wrong.
        QTest::newRow("diacritic, comma-below t") << "țară" << "țară.";
        QTest::newRow("diacritic, cedilla t") << "ţară" << "ţară.";
        QTest::newRow("last letter comma-below t") << "preț" << "preț.";
        QTest::newRow("last letter cedilla t") << "preţ" << "preţ.";
        QTest::newRow("last letter comma-below s") << "Mureș" << "Mureș.";
        QTest::newRow("last letter cedilla s") << "Mureş" << "Mureş.";
        QTest::newRow("comma") << "a," << "a,";
    }
    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Shows nothing; it only returns the text the error box would show.
        QCOMPARE(ui::errorBoxText(message), shown);
    }

    void applicationName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The name is the file name up to its first dot. Its first letter keeps its case and the
        // rest is lowered: "wPelvaro" gives "wpelvaro", "WPELVARO.EXE" gives "Wpelvaro",
        // "Kav.Pelvaro.exe" gives "Kav", and "W" stays "W".
        QTest::newRow("exe") << "C:/Program Files/wPelvaro.exe" << "wpelvaro";
        QTest::newRow("linux") << "/usr/bin/wPelvaro" << "wpelvaro";
        QTest::newRow("first kept") << "/x/WPELVARO.EXE" << "Wpelvaro";
        QTest::newRow("first dot") << "/x/Kav.Pelvaro.exe" << "Kav";
        QTest::newRow("one letter") << "/x/W" << "W";
    }
    void applicationName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        // Only the text is derived; the application name is not set here.
        QCOMPARE(ui::applicationNameFromPath(path), name);
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
