/*
 * Builds a fixed-size login dialog with three labelled boxes and a default Login button. Each time
 * the program shows it, the dialog fills the company and user name from a remembered-login file,
 * and it signs in when Login is pressed. The remembered row lives in dsLogin: user edits of the
 * two boxes write into it, showRememberedLogin copies it back into them, and ButtonLoginClick
 * saves it to the file before calling signin::signIn with the typed values and the application
 * name. The registry query dsKavMobil is created and prepared in the constructor, so it exists
 * before any click uses it.
 */
#include "u_frmLogin.h"
#include "data/SignIn.h"
#include "data/u_dmCon.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmLogin *frmLogin = nullptr;

TfrmLogin::TfrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("frmLogin"));
    setFixedSize(362, 158);
    QFont f = ui::designFont(QStringLiteral("Tahoma"), 8);
    setFont(f);
    QFont lf = f;
    lf.setPointSize(9);

    auto label = [&](const char *name, const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(lf);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    auto edit = [&](const char *name, int y) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(77, y, 268, 21);
        return e;
    };
    LabelCompany = label("Label1", QStringLiteral("Company"), 16, 24);
    EditCompany = edit("Edit1", 22);
    LabelUserName = label("Label2", QStringLiteral("UserName"), 16, 56);
    EditUserName = edit("Edit2", 54);
    LabelPassword = label("Label3", QStringLiteral("Password"), 16, 88);
    EditPassword = edit("Edit3", 86);
    EditPassword->setEchoMode(QLineEdit::Password);
    LabelCompany->setBuddy(EditCompany);
    LabelUserName->setBuddy(EditUserName);
    LabelPassword->setBuddy(EditPassword);
    ui::protectPasswordBoxes();
    // Every typed character shows as "*", not as the platform's bullet.
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    ButtonLogin = new QPushButton(QStringLiteral("Login"), this);
    ButtonLogin->setObjectName(QStringLiteral("Button1"));
    ButtonLogin->setGeometry(77, 120, 75, 30);
    // As the default button, Login is pressed by Enter in any of the boxes.
    ButtonLogin->setDefault(true);

    // The password box comes first, so the caret starts there.
    setTabOrder(EditPassword, ButtonLogin);
    setTabOrder(ButtonLogin, EditCompany);
    setTabOrder(EditCompany, EditUserName);

    // textEdited fires only on user edits, not on setText, so filling the boxes in
    // showRememberedLogin does not write back into dsLogin.
    connect(EditCompany, &QLineEdit::textEdited, this, [this](const QString &t) { boxEdited(true, t); });
    connect(EditUserName, &QLineEdit::textEdited, this, [this](const QString &t) { boxEdited(false, t); });
    ui::on(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(); });

    dsKavMobil = new pg::Query(nullptr, QStringLiteral("dsKavMobil"), this);
    signin::prepareRegistryLookup(*dsKavMobil);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::boxEdited(bool company, const QString &text)
{
    // Every keystroke goes into the table; the first one creates its row.
    dsLoginOpen = true;
    if (!dsLogin)
        dsLogin = storage::LoginRow{};
    (company ? dsLogin->company : dsLogin->username) = text;
}

void TfrmLogin::showRememberedLogin()
{
    // A missing row or a missing value leaves the box empty.
    EditCompany->setText(dsLogin && dsLogin->company ? *dsLogin->company : QString());
    EditUserName->setText(dsLogin && dsLogin->username ? *dsLogin->username : QString());
}

void TfrmLogin::FormShow()
{
    const QString path = storage::rememberedLoginPath();
    if (QFile::exists(path)) {
        // A damaged file is reported; the form opens with what it had.
        ui::guard([&] {
            dsLogin = storage::loadLoginFile(path);
            dsLoginOpen = true;
        });
    }
    dsLoginOpen = true;
    showRememberedLogin();
    // The password box heads the tab order, so the caret starts there.
    if (!focusWidget())
        EditPassword->setFocus(Qt::TabFocusReason);
}

void TfrmLogin::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Only shows that the program asks for reload the file; spontaneous ones, sent by the window
    // system, are passed on without it.
    if (!e->spontaneous())
        FormShow();
}

void TfrmLogin::keyPressEvent(QKeyEvent *e)
{
    // There is no Cancel button: Escape does nothing.
    if (e->key() == Qt::Key_Escape) {
        // QDialog::keyPressEvent would reject the dialog on Escape; accepting the event and
        // returning first keeps the dialog open.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmLogin::saveRememberedLogin()
{
    storage::saveLoginFile(storage::rememberedLoginPath(), dsLogin);
}

void TfrmLogin::ButtonLoginClick()
{
    // Saved before signing in, so the company and user name are kept whatever the sign-in does.
    saveRememberedLogin();
    ui::WaitCursor wait; // connecting may take up to the connect time-out
    signin::signIn(*dmCon, *dsKavMobil, {EditCompany->text(), EditUserName->text(), EditPassword->text(), ui::applicationName()});
    // Cleared once signIn has returned, so the password does not stay in the box after the dialog
    // is accepted.
    EditPassword->clear();
    accept();
}
