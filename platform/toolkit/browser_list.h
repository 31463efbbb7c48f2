#pragma once
// What the folder list and the file list share: the one home of the input handling
// that raises Click, and their entries' look (item height, indent by level, glyph).
//
// Click is raised for every change of the selection that the user makes with the
// mouse or the keyboard, after the view has finished with the event (so a handler may
// rebuild the entries), and never for a change the program makes.
//
// Only the left button takes part in selecting: a right or middle press, its moves and
// its release change nothing here (a list may give the right button a meaning of its
// own in RightPress).

#include <QIcon>
#include <QListWidget>
#include <utility>

namespace toolkit {

// The item data role that holds an entry's level (an int; 0 when absent).
inline constexpr int kLevelRole = Qt::UserRole;

// Makes the focus of every list plainly visible, as the program shows it: the border of
// the list that has the keyboard focus in the highlight colour, and a dotted ring in the
// text's colour around its current item (the usual style draws these faintly, and the
// ring only after keyboard moves). Sets the application's style; call once, after the
// application object exists.
void UsePlainFocusRings();

}  // namespace toolkit

class BrowserList : public QListWidget {
    Q_OBJECT

  public:
    // Entries are drawn with `glyph` when one is given (else with their own icons).
    explicit BrowserList(QWidget* parent = nullptr, const QIcon& glyph = QIcon());

    // Row heights of the entries, in pixels (16 unless set).
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);

  signals:
    // The user changed the selection with the mouse or the keyboard.
    void Click();

  protected:
    // Runs `input` (the view's own handling of one input event) and raises Click when
    // it changed the selection.
    template <class Input>
    void ClickingInput(Input&& input) {
        const quint64 before = m_selectionSerial;
        std::forward<Input>(input)();
        if (m_selectionSerial != before) emit Click();
    }

    // A right press on `row` (-1: on no entry). Does nothing here.
    virtual void RightPress(int row) { (void)row; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int m_itemHeight = 16;
    quint64 m_selectionSerial = 0;
};
