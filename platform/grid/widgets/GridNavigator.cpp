/*
 * Builds the navigator bar: a row of tool buttons made from a fixed table, then a label for the "N
 * of M" text. Each button's click is re-emitted as the request signal its table entry names.
 * setState alone decides which buttons are enabled and what the label reads. The constructor ends
 * by applying a default State, so a new bar has every button disabled and the label reads "0 of 0"
 * until its owner reports a real state.
 */
#include "platform/grid/widgets/GridNavigator.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace grid {

namespace {
// One button: its object name, the text drawn on it, the words used for both tooltip and
// accessible name, and the signal a click emits.
struct ButtonDef {
    const char *name;
    const char *glyph;
    const char *hint;
    void (GridNavigator::*signal)();
};
// Entry i must describe Action i: the constructor stores button i in m_buttons[i] and setState
// enables it from enabled[i], so the table, the enum and that array have to stay in the same
// order.
const ButtonDef kButtons[GridNavigator::ActionCount] = {
    {"navFirst", "|\u25C0", "First record", &GridNavigator::firstRequested},
    {"navPrevPage", "\u25C0\u25C0", "Previous page", &GridNavigator::prevPageRequested},
    {"navPrev", "\u25C0", "Previous record", &GridNavigator::prevRequested},
    {"navNext", "\u25B6", "Next record", &GridNavigator::nextRequested},
    {"navNextPage", "\u25B6\u25B6", "Next page", &GridNavigator::nextPageRequested},
    {"navLast", "\u25B6|", "Last record", &GridNavigator::lastRequested},
    {"navInsert", "+", "Insert record", &GridNavigator::insertRequested},
    {"navDelete", "\u2212", "Delete record", &GridNavigator::deleteRequested},
    {"navEdit", "\u270E", "Edit record", &GridNavigator::editRequested},
    {"navPost", "\u2714", "Post edit", &GridNavigator::postRequested},
    {"navCancel", "\u2716", "Cancel edit", &GridNavigator::cancelRequested},
    {"navRefresh", "\u27F3", "Refresh", &GridNavigator::refreshRequested},
    {"navSaveBookmark", "\u2605", "Save bookmark", &GridNavigator::saveBookmarkRequested},
    {"navGotoBookmark", "\u2192\u2605", "Go to bookmark", &GridNavigator::gotoBookmarkRequested},
    {"navFilter", "\u2261", "Customize filter", &GridNavigator::filterRequested},
};
} // namespace

GridNavigator::GridNavigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    auto *nl = new QHBoxLayout(this);
    nl->setContentsMargins(2, 2, 2, 2);
    nl->setSpacing(1);
    // Buttons are added in Action order, so their left-to-right order on screen is the table's
    // order.
    for (int i = 0; i < ActionCount; ++i) {
        const ButtonDef &s = kButtons[i];
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setText(QString::fromUtf8(s.glyph));
        b->setToolTip(QString::fromLatin1(s.hint));
        // A reader speaks the words, not the glyph; Tab reaches the buttons,
        // a click leaves the keyboard with the rows.
        b->setAccessibleName(QString::fromLatin1(s.hint));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::TabFocus);
        nl->addWidget(b);
        m_buttons[size_t(i)] = b;
        // The clicked(bool) argument is dropped, because the request signals take none.
        connect(b, &QToolButton::clicked, this, s.signal);
    }
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("navInfo"));
    // A minimum width keeps the label from collapsing to nothing while it is empty or short.
    m_info->setMinimumWidth(90);
    nl->addSpacing(8);
    nl->addWidget(m_info);
    nl->addStretch(1);
    // A default State is not bound, not active and not editing, so every entry of the enabled list
    // is false.
    setState(State());
}

// The position is 0-based, so it is shown plus one: position 4 of 20 reads "5 of 20", and -1 (no
// row) reads "0 of 20".
QString GridNavigator::positionText(int position, int count) { return QStringLiteral("%1 of %2").arg(position + 1).arg(count); }

QString GridNavigator::infoText() const { return m_info->text(); }

void GridNavigator::setState(const State &s)
{
    // Backward moves need a row before the focused one; forward moves need one after it. Position
    // -1 disables both. Example: count 1, position 0 gives up false (0 > 0) and down false (0 <
    // 0).
    const bool up = s.active && s.position > 0;
    const bool down = s.active && s.position >= 0 && s.position < s.count - 1;
    // Listed in Action order: six moves, then insert, delete, edit, post, cancel, refresh, the two
    // bookmarks and the filter.
    const bool enabled[ActionCount] = {
        up, up, up, down, down, down,
        s.active && s.editable,                                 // insert
        s.active && s.rowFocused && s.editable,                 // delete
        s.active && s.rowFocused && !s.editing && s.editable,   // edit
        s.editing, s.editing,                                   // post, cancel
        s.active,                                               // refresh
        s.active && s.rowFocused,                               // save bookmark
        s.active && s.hasBookmark,                              // go to bookmark
        s.bound,                                                // filter builder
    };
    for (int i = 0; i < ActionCount; ++i)
        m_buttons[size_t(i)]->setEnabled(enabled[i]);
    // The label counts from infoPosition, not position, so a focused group line still gets a
    // number.
    m_info->setText(positionText(s.infoPosition, s.count));
}

} // namespace grid
