/*
 * Builds the main window as two stacked panels: a login panel with the version and a Login button,
 * and a menu panel with the database, the user and three screen buttons. Only the login panel
 * shows at first. A successful login swaps the panels and fills the database and user labels from
 * the data module. Widgets keep fixed positions from a 409-pixel design, and an event filter moves
 * the version labels and the rule when the panels resize. The menu buttons open screens through
 * global form pointers, so those objects must exist before any button is pressed.
 */
#include "u_fMenuPelvaro.h"
#include "data/u_dmCon.h"
#include "login/u_frmLogin.h"
#include "platform/ui/Ui.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "screens/u_fArticolAmbalaje.h"
#include "screens/u_fArticoleNomAmb.h"
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Set by createProgramObjects and null until then.
TfMenuPelvaro *fMenuPelvaro = nullptr;

namespace {
// The width the fixed positions were laid out for; eventFilter shifts widgets by how much a
// panel's width differs from it.
constexpr int kDesignWidth = 409;

QLabel *navyBold(const QString &text, QWidget *parent, const char *name)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    l->setPalette(p);
    return l;
}

// Uses absolute geometry rather than a layout: the panels place their children by hand.
QPushButton *button(const QString &text, QWidget *parent, const char *name, const QRect &geometry)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    return b;
}
} // namespace

QString TfMenuPelvaro::versionText()
{
    // The version macro is joined to the literal at compile time.
    return QStringLiteral("wPelvaro  v. " WPELVARO_VERSION);
}

TfMenuPelvaro::TfMenuPelvaro(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fMenuPelvaro"));
    setWindowTitle(QStringLiteral("fMenuPelvaro"));
    resize(kDesignWidth, 501);
    QFont f = ui::designFont(QStringLiteral("Segoe UI"), 9);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelLogin = new QWidget(this);
    PanelLogin->setObjectName(QStringLiteral("PanelLogin"));
    // 46 pixels fits the 30-pixel Login button placed at y 8.
    PanelLogin->setFixedHeight(46);
    LabelVersiuneLogin = navyBold(versionText(), PanelLogin, "Label1");
    LabelVersiuneLogin->setGeometry(213, 0, 184, 17);
    ButtonLogin = button(QStringLiteral("Login"), PanelLogin, "ButtonLogin", {16, 8, 75, 30});
    layout->addWidget(PanelLogin);

    PanelMenu = new QWidget(this);
    PanelMenu->setObjectName(QStringLiteral("PanelMenu"));
    LabelVersiune = navyBold(versionText(), PanelMenu, "Label2");
    LabelVersiune->setGeometry(213, 2, 184, 17);
    LabelDataBase = navyBold(QStringLiteral("LabelDataBase"), PanelMenu, "LabelDataBase");
    LabelDataBase->setWordWrap(true);
    LabelDataBase->setGeometry(6, 2, 81, 17);
    LabelUser = navyBold(QStringLiteral("LabelUser"), PanelMenu, "LabelUser");
    LabelUser->move(6, 23);
    LabelUser->adjustSize();
    // The rule is a grey frame filled to 2 pixels high rather than a drawn line, so its width is
    // set through its geometry.
    ShapeLinie = new QFrame(PanelMenu);
    ShapeLinie->setObjectName(QStringLiteral("Shape1"));
    ShapeLinie->setFrameShape(QFrame::NoFrame);
    ShapeLinie->setAutoFillBackground(true);
    QPalette sp = ShapeLinie->palette();
    sp.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    ShapeLinie->setPalette(sp);
    ShapeLinie->setGeometry(0, 44, kDesignWidth, 2);
    ButtonArticole = button(QStringLiteral("Articole"), PanelMenu, "ButtonArticole", {16, 60, 169, 25});
    ButtonArticolAmbalaje = button(QStringLiteral("Articol ambalaje"), PanelMenu, "ButtonArticolAmbalaje", {16, 91, 169, 25});
    ButtonAmbalajeIntroduseInTara = button(QStringLiteral("Ambalaje introduse in tara"), PanelMenu, "ButtonAmbalajeIntroduseInTara", {16, 122, 169, 25});
    // Tab goes through the menu buttons from top to bottom.
    setTabOrder(ButtonArticole, ButtonArticolAmbalaje);
    setTabOrder(ButtonArticolAmbalaje, ButtonAmbalajeIntroduseInTara);
    layout->addWidget(PanelMenu, 1);
    layout->addStretch(0);

    // Both panels send their resize events to this window's eventFilter.
    PanelLogin->installEventFilter(this);
    PanelMenu->installEventFilter(this);

    ui::on(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(); });
    ui::on(ButtonArticole, &QPushButton::clicked, this, [this] { ButtonArticoleClick(); });
    ui::on(ButtonArticolAmbalaje, &QPushButton::clicked, this, [this] { ButtonArticolAmbalajeClick(); });
    ui::on(ButtonAmbalajeIntroduseInTara, &QPushButton::clicked, this, [this] { ButtonAmbalajeIntroduseInTaraClick(); });

    // Hides the menu panel, so only the login face shows.
    FormCreate();
}

bool TfMenuPelvaro::eventFilter(QObject *watched, QEvent *e)
{
    // The version labels keep to the top right corner, the rule to the full width.
    if (e->type() == QEvent::Resize) {
        // Only the two panels are filtered, so the watched object is always a widget.
        auto *panel = static_cast<QWidget *>(watched);
        // For example, a panel 509 pixels wide gives right = 100, which moves the version label
        // from x 213 to 313.
        const int right = panel->width() - kDesignWidth;
        if (panel == PanelLogin) {
            LabelVersiuneLogin->move(213 + right, 0);
        } else if (panel == PanelMenu) {
            LabelVersiune->move(213 + right, 2);
            ShapeLinie->setGeometry(0, 44, panel->width(), 2);
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TfMenuPelvaro::FormCreate()
{
    PanelMenu->hide();
}

void TfMenuPelvaro::ButtonLoginClick()
{
    // Modal; a cancelled login leaves the login panel in place.
    if (frmLogin->exec() != QDialog::Accepted)
        return;
    PanelLogin->hide();
    PanelMenu->show();
    LabelDataBase->setText(dmCon->glDataBase);
    // Wraps at 81 pixels; a single word longer than that widens the label
    // (up to the version label) rather than being cut off.
    int width = 81;
    const QFontMetrics fm(LabelDataBase->font());
    for (const QString &word : dmCon->glDataBase.split(QLatin1Char(' ')))
        width = std::max(width, fm.horizontalAdvance(word) + 2);
    width = std::min(width, 200);
    // The height follows the wrapped text at the chosen width.
    LabelDataBase->setGeometry(6, 2, width, LabelDataBase->heightForWidth(width));
    LabelUser->setText(QStringLiteral("User ") + dmCon->glUser);
    // Resized so the full user name shows.
    LabelUser->adjustSize();
}

// Each button shows a screen object created at start-up.
void TfMenuPelvaro::ButtonArticoleClick() { fArticoleNomAmb->showBrowse(); }
void TfMenuPelvaro::ButtonArticolAmbalajeClick() { fArticolAmbalaje->showScreen(); }
void TfMenuPelvaro::ButtonAmbalajeIntroduseInTaraClick() { fAmbalajeIntroduseInTara->showScreen(); }
