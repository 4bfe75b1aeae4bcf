#pragma once
// The navigator bar under the rows: fifteen buttons, in the order operators
// know from the platform grid, and the "N of M" of the focused row.
#include <QWidget>
#include <array>

class QLabel;
class QToolButton;

namespace grid {

class GridNavigator : public QWidget {
    Q_OBJECT
public:
    enum Action { First, PrevPage, Prev, Next, NextPage, Last, Insert, Delete, Edit, Post, Cancel, Refresh,
                  SaveBookmark, GotoBookmark, Filter, ActionCount };
    struct State {
        bool bound = false;       // a query is bound
        bool active = false;      // the query is open
        bool editable = false;    // some column can be edited
        bool editing = false;     // a row edit is pending
        bool rowFocused = false;  // the focus is on a data row
        bool hasBookmark = false;
        int position = -1;        // of the focused data row among the shown rows
        int count = 0;            // rows shown
        int infoPosition = -1;    // what "N of M" counts from (a group counts as its first row)
    };

    explicit GridNavigator(QWidget *parent);
    void setState(const State &s);
    QToolButton *button(Action a) const { return m_buttons[size_t(a)]; }
    QString infoText() const;
    // "N of M": the 1-based position, " of ", the count.
    static QString positionText(int position, int count);

Q_SIGNALS:
    void firstRequested();
    void prevPageRequested();
    void prevRequested();
    void nextRequested();
    void nextPageRequested();
    void lastRequested();
    void insertRequested();
    void deleteRequested();
    void editRequested();
    void postRequested();
    void cancelRequested();
    void refreshRequested();
    void saveBookmarkRequested();
    void gotoBookmarkRequested();
    void filterRequested();

private:
    std::array<QToolButton *, ActionCount> m_buttons{};
    QLabel *m_info;
};

} // namespace grid
