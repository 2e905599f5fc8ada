#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class FocusFollow;
class LargeTextView;
class ReadAloud;
class QAbstractButton;
class QAction;
class QActionGroup;
class QMenu;
class QRadioButton;
class QWidget;
class TDLG_LUPE;
class TForm;

// The view's context menu and the windows' keys: following the keyboard focus, copying and
// saving the view's picture, and the zoom, invert, greys and follow settings, which mirror the
// main window's controls, and smoothing the enlarged view. One set of actions serves both windows.
class ViewMenu : public QObject {
    Q_OBJECT
public:
    ViewMenu(TDLG_LUPE* main, FocusFollow* follow);

    // Gives `form` the keys, and the menu on a right click on it (the magnifier icon excepted).
    void attach(TForm* form);

    // The view's picture as it is shown: the 400 x 160 stretched copy, inverted or grey as set,
    // without the pointer marker.
    QImage viewPicture() const;

    void copyView();
    void saveView();
    void toggleFollow(bool on);
    // "Kanten glätten": both views enlarge smoothly, or by pixel replication.
    void setSmooth(bool on);
    void stepZoom(int step);
    // The zoom level shown, as the buttons name it, or beyond them ("1600 %").
    QString zoomLevel() const;

    // The steps beyond the zoom buttons (see LargeViews): taken there when it says so; the
    // level beyond the buttons, or 0; told of every step taken.
    std::function<bool(int step, bool atTop)> beyond;
    std::function<float()> highZoom;
    std::function<void()> zoomStepped;

    // "Text groß": the item and its key, for the large text of the view.
    void addLargeText(LargeTextView* large);
    void setLargeText(bool on);
    QAction* largeTextAction() const { return m_largeText; }
    // "Vorlesen", "Vorlesen anhalten" and the rate, for reading aloud.
    void addReading(ReadAloud* reading);
    QAction* readAction() const { return m_read; }

    // The window the user works in: the compact one while it is shown, else the main one.
    QWidget* activeForm() const;

    // Asks for the file to save to; an empty name cancels. Tests replace it.
    static std::function<QString(QWidget* parent)>& fileNameAsker();

    QMenu* menu() const { return m_menu; }
    QAction* followAction() const { return m_follow; }
    QAction* saveAction() const { return m_save; }
    QAction* smoothAction() const { return m_smooth; }
    QAction* fluidAction() const { return m_fluid; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void sync();
    QAction* textAidsEnd() const;

    TDLG_LUPE* m_main;
    FocusFollow* m_focus;
    QMenu* m_menu;
    QAction* m_follow;
    QAction* m_copy;
    QAction* m_save;
    QAction* m_smooth;
    QAction* m_fluid;
    QAction* m_zoomIn;
    QAction* m_zoomOut;
    QActionGroup* m_zoomGroup;
    std::vector<std::pair<QAction*, QRadioButton*>> m_zooms; // from the smallest zoom up
    std::vector<std::pair<QAction*, QAbstractButton*>> m_boxes;
    LargeTextView* m_large = nullptr;
    QAction* m_largeText = nullptr;
    ReadAloud* m_reading = nullptr;
    QAction* m_read = nullptr;
    std::vector<QAction*> m_readingActions; // all of reading aloud's
    bool m_asked = false; // whether the accessibility switch was asked about in this run
};
