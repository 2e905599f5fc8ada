#pragma once

#include <QObject>

#include <vector>

class QAction;
class QMenu;
class QScreen;
class TDLG_LUPE;
class TForm;
class ViewMenu;

// The large views in the context menu and the keys: the compact window resized, the view
// docked along the top or the bottom of a monitor or given a whole other monitor, how a large
// view follows, and the zoom levels beyond 1000 % that only the large views have.
class LargeViews : public QObject {
    Q_OBJECT
public:
    LargeViews(TDLG_LUPE* main, ViewMenu* menu);

    // Gives `form` the keys.
    void attach(TForm* form);

    // The zoom beyond the buttons' 1000 % while a large view shows it, else 0.
    float highZoom() const;
    // Steps the zoom beyond 1000 % and back in a large view; false where the buttons' own
    // step is meant (`atTop`: the buttons' largest zoom is checked).
    bool stepZoom(int step, bool atTop);

    QAction* topAction() const { return m_top; }
    QAction* bottomAction() const { return m_bottom; }
    QAction* centredAction() const { return m_centred; }
    const std::vector<QAction*>& sizeActions() const { return m_sizes; }
    const std::vector<QAction*>& monitorActions() const { return m_monitors; }

private:
    void sync();
    void dock(bool top);
    void toMonitor(QScreen* screen);
    void monitorsChanged();
    // Shows the large view's window in a place from wherever the view shows now.
    bool leaveMain();
    void announce();

    TDLG_LUPE* m_main;
    ViewMenu* m_menu;
    QAction* m_top;
    QAction* m_bottom;
    QAction* m_centred;
    QMenu* m_large;         // the submenu of the large views
    QAction* m_monitorsEnd; // the separator after the monitors' items
    std::vector<QAction*> m_sizes;
    std::vector<QAction*> m_monitors;
    std::vector<TForm*> m_forms;
    int m_high = -1; // the index into magnifier::kHighZooms, or none
};
