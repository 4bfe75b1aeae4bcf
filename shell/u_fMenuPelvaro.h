/*
 * Declares the main window and the global pointer to it. The widgets are public members.
 * FormCreate runs at the end of the constructor, and eventFilter watches the two panels for
 * resizes.
 */
#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class QFrame;

// The main window: a login face before sign-in, the menu of screens after.
class TfMenuPelvaro : public QWidget {
    Q_OBJECT
public:
    explicit TfMenuPelvaro(QWidget *parent = nullptr);

    QWidget *PanelLogin;
    QLabel *LabelVersiuneLogin;
    QPushButton *ButtonLogin;
    QWidget *PanelMenu;
    QLabel *LabelVersiune;
    QLabel *LabelDataBase;
    QLabel *LabelUser;
    QFrame *ShapeLinie;
    QPushButton *ButtonArticole;
    QPushButton *ButtonArticolAmbalaje;
    QPushButton *ButtonAmbalajeIntroduseInTara;

    static QString versionText();

    void FormCreate();
    void ButtonLoginClick();
    void ButtonArticoleClick();
    void ButtonArticolAmbalajeClick();
    void ButtonAmbalajeIntroduseInTaraClick();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
};

// Defined in u_fMenuPelvaro.cpp and null until the program objects are created.
extern TfMenuPelvaro *fMenuPelvaro;
