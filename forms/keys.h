#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QRadioButton;
class QWidget;
class TDLG_LUPE;
class TForm;
class ViewMenu;

// The windows for the keyboard and for screen readers: the keys (and menu items) that pin, fold,
// swap to the compact window and back, and close; the controls that only the pointer could use
// made tab stops with a visible focus; and every control described for the accessibility tree,
// the open context menu included.
class WindowKeys : public QObject {
    Q_OBJECT
public:
    WindowKeys(TDLG_LUPE* main, ViewMenu* menu);

    // Gives the compact window its keys and its description.
    void attachCompact(TForm* compact);

    QAction* pinAction() const { return m_pin; }
    QAction* foldAction() const { return m_fold; }
    QAction* compactAction() const { return m_compact; }
    QAction* closeAction() const { return m_close; }

    void togglePin();
    void toggleFold();
    void swap();
    void closeActive();
    // Opens the context menu over the control that has the focus in `form`.
    void openMenu(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void sync();
    void describeMain();
    // The view of `form` (either window): its action swaps the windows, its other one opens
    // the menu; and the form, with the menu while it is open from there.
    void describeView(QWidget* form, QWidget* view, std::function<QString()> description,
                      std::function<QString()> swapLabel, std::function<QString()> swapDescription);
    // The zoom levels from the smallest up, in their reading order.
    std::vector<QRadioButton*> zoomButtons() const;
    // A zoom level was chosen, in whatever way: told to a screen reader.
    void zoomChosen(QRadioButton* chosen);

    TDLG_LUPE* m_main;
    ViewMenu* m_menu;
    QAction* m_pin;
    QAction* m_fold;
    QAction* m_compact;
    QAction* m_close;
    QPointer<QWidget> m_menuForm; // the window the open menu belongs to
};
