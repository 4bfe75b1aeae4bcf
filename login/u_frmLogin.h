#pragma once
#include "platform/storage/LoginStore.h"
#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
namespace pg { class Query; }

// Signs an operator in: registry lookup, company connection, operator and
// application checks, login context. Remembers company and user name.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget *parent = nullptr);
    ~TfrmLogin() override;

    QLabel *LabelCompany;
    QLineEdit *EditCompany; // company
    QLabel *LabelUserName;
    QLineEdit *EditUserName; // user name
    QLabel *LabelPassword;
    QLineEdit *EditPassword; // password, never remembered
    QPushButton *ButtonLogin;

    pg::Query *dsKavMobil; // bound to the registry connection once the data module exists

    // The remembered login: at most one row, kept in step with EditCompany and EditUserName.
    std::optional<storage::LoginRow> dsLogin;
    bool dsLoginOpen = false;

    void ButtonLoginClick();
    void FormShow();

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void saveRememberedLogin();
    void showRememberedLogin();
    void boxEdited(bool company, const QString &text);
};

extern TfrmLogin *frmLogin;
