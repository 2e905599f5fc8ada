/*
 * Adds a submenu and shortcuts that resize, dock or move the compact window, and steps the zoom
 * past the buttons' largest level. The constructor builds the actions and hooks into ViewMenu
 * through its callbacks; attach() gives the same actions to a form. monitorsChanged() rebuilds the
 * monitor items when screens come or go, and sync() sets the check marks from the place DLG_JLUPE
 * is really in. The extra zoom level lives in m_high, which the main form reads through highZoom()
 * on its ticks.
 */
#include "largeviews.h"

#include "jlupe.h"
#include "lupe.h"
#include "viewmenu.h"

#include "components/accessible.h"
#include "magnifier/largeview.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

namespace {
// How far a key grows or shrinks the compact window: a fifth of the design's size.
constexpr QSize kSizeStep{80, 32};

bool largeShows() {
    return DLG_JLUPE != nullptr && DLG_JLUPE->isVisible() && DLG_JLUPE->largeView().has_value();
}
} // namespace

LargeViews::LargeViews(TDLG_LUPE* main, ViewMenu* menu)
    : QObject(main), m_main(main), m_menu(menu) {
    QMenu* m = menu->menu();
    QAction* before = menu->followAction();
    // The menu owns each action as its parent but does not list it yet; the submenus and attach()
    // place it.
    const auto item = [this, m](const QString& text, QKeySequence key, bool checkable) {
        auto* a = new QAction(text, m);
        a->setCheckable(checkable);
        a->setShortcut(key);
        return a;
    };
    m_top = item(tr("Oben andocken"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), true);
    m_bottom = item(tr("Unten andocken"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), true);
    // Connected to triggered, not toggled, so that the setChecked() calls in sync() do not dock
    // the window again.
    connect(m_top, &QAction::triggered, this, [this] { dock(true); });
    connect(m_bottom, &QAction::triggered, this, [this] { dock(false); });
    m_centred = item(tr("Zeiger in der Mitte halten"),
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), true);
    connect(m_centred, &QAction::toggled, this, [this](bool on) {
        if (DLG_JLUPE != nullptr)
            DLG_JLUPE->setFollow(on ? magnifier::Follow::Centred : magnifier::Follow::Push);
        accessible::announceState(m_centred->text().remove(QLatin1Char('&')), on, DLG_JLUPE);
    });

    auto* sizes = new QMenu(tr("Fenstergröße"), m);
    const struct {
        QString text;
        Qt::Key key;
        QSize by;
    } steps[] = {
        {tr("Breiter"), Qt::Key_Right, {kSizeStep.width(), 0}},
        {tr("Schmaler"), Qt::Key_Left, {-kSizeStep.width(), 0}},
        {tr("Höher"), Qt::Key_Down, {0, kSizeStep.height()}},
        {tr("Niedriger"), Qt::Key_Up, {0, -kSizeStep.height()}},
    };
    for (const auto& s : steps) {
        QAction* a = item(s.text, QKeySequence(Qt::CTRL | Qt::SHIFT | s.key), false);
        const QSize by = s.by;
        connect(a, &QAction::triggered, this, [by] {
            if (DLG_JLUPE != nullptr && DLG_JLUPE->isVisible())
                DLG_JLUPE->resizeBy(by);
        });
        sizes->addAction(a);
        m_sizes.push_back(a);
    }

    // One item more in the menu, after the window's own: the large views' submenu.
    auto* large = new QMenu(tr("Große Ansicht"), m);
    large->addAction(sizes->menuAction());
    large->addActions({m_top, m_bottom});
    m_monitorsEnd = large->addSeparator();
    large->addAction(m_centred);
    m_large = large;
    const QList<QAction*> all = m->actions();
    const qsizetype at = all.indexOf(before);
    // Goes in before the separator that leads the follow item's group, if there is one: with an
    // entry, a separator and the follow item, at is 2 and the submenu lands at index 1. Otherwise
    // it goes right before the follow item.
    m->insertMenu(at > 0 && all[at - 1]->isSeparator() ? all[at - 1] : before, large);

    // The seven buttons keep their meaning: a click on one ends the levels beyond them.
    for (QRadioButton* rb :
         {main->RBZ1, main->RBZ2, main->RBZ25, main->RBZ3, main->RBZ4, main->RBZ8, main->RBZ10})
        connect(rb, &QAbstractButton::clicked, this, [this] { m_high = -1; });
    menu->beyond = [this](int step, bool atTop) { return stepZoom(step, atTop); };
    menu->highZoom = [this] { return highZoom(); };
    menu->zoomStepped = [this] {
        if (largeShows())
            announce();
    };

    connect(m, &QMenu::aboutToShow, this, &LargeViews::sync);
    connect(m_large, &QMenu::aboutToShow, this, &LargeViews::sync);
    connect(qApp, &QGuiApplication::screenAdded, this, &LargeViews::monitorsChanged);
    // Queued, so the items are rebuilt from the event loop, after the code reporting the removal
    // has returned.
    connect(qApp, &QGuiApplication::screenRemoved, this, &LargeViews::monitorsChanged,
            Qt::QueuedConnection);
    // Needs m_large and m_monitorsEnd set. m_forms is still empty, so the main form gets these
    // first monitor items from attach() below.
    monitorsChanged();
    attach(main);
}

void LargeViews::attach(TForm* form) {
    form->addActions({m_top, m_bottom, m_centred});
    for (QAction* a : m_sizes)
        form->addAction(a);
    for (QAction* a : m_monitors)
        form->addAction(a);
    // Each form is listed once; monitorsChanged() uses the list to swap its monitor actions, so an
    // attached form must stay alive while screens can change.
    if (std::find(m_forms.begin(), m_forms.end(), form) == m_forms.end())
        m_forms.push_back(form);
}

void LargeViews::monitorsChanged() {
    QMenu* m = m_large;
    for (QAction* a : m_monitors) {
        // Taken off the forms and the menu at once, because deleteLater() leaves the action alive
        // until control is back in the event loop.
        for (TForm* f : m_forms)
            f->removeAction(a);
        m->removeAction(a);
        a->deleteLater();
    }
    m_monitors.clear();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        return;
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* s = screens[i];
        auto* a = new QAction(tr("Auf Bildschirm %1").arg(i + 1), m);
        a->setCheckable(true);
        // The digits reach from 1 to 9: index 2 gets Ctrl+Alt+3, a tenth monitor gets an item
        // without a key.
        if (i < 9)
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i)));
        connect(a, &QAction::triggered, this, [this, s] { toMonitor(s); });
        m->insertAction(m_monitorsEnd, a);
        for (TForm* f : m_forms)
            f->addAction(a);
        m_monitors.push_back(a);
    }
    sync();
}

void LargeViews::sync() {
    using Place = TDLG_JLUPE::Place;
    const bool shown = DLG_JLUPE != nullptr && DLG_JLUPE->isVisible();
    // A hidden window counts as Compact, which clears both dock marks and also means that place ==
    // Monitor below implies a non-null DLG_JLUPE.
    const Place place = shown ? DLG_JLUPE->place() : Place::Compact;
    m_top->setChecked(place == Place::Top);
    m_bottom->setChecked(place == Place::Bottom);
    // An item for each other monitor: the one the view is on now has none, unless the view
    // has it to itself.
    const QWidget* active = shown ? static_cast<QWidget*>(DLG_JLUPE) : m_main;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Items and screens are matched by index. The second bound covers the time when a screen has
    // gone but the items are not rebuilt yet.
    for (int i = 0; i < static_cast<int>(m_monitors.size()) && i < screens.size(); ++i) {
        const bool mine = place == Place::Monitor && DLG_JLUPE->monitor() == screens[i];
        m_monitors[i]->setChecked(mine);
        m_monitors[i]->setVisible(mine || active->screen() != screens[i]);
    }
}

// Returns false and leaves the main window up when there is no window to take over. click() is
// used instead of setChecked() so that handlers of the box's clicked signal run as well.
bool LargeViews::leaveMain() {
    if (DLG_JLUPE == nullptr)
        return false;
    // A large view follows the pointer, as the compact window does.
    if (!m_main->MOUSE->isChecked())
        m_main->MOUSE->click();
    m_main->hide();
    return true;
}

void LargeViews::dock(bool top) {
    using Place = TDLG_JLUPE::Place;
    if (DLG_JLUPE == nullptr)
        return;
    const Place wanted = top ? Place::Top : Place::Bottom;
    if (DLG_JLUPE->isVisible() && DLG_JLUPE->place() == wanted) {
        // Docked there already: back to the compact window.
        DLG_JLUPE->showCompact(QPoint(DLG_JLUPE->Left(), DLG_JLUPE->Top()));
    } else if (leaveMain()) {
        DLG_JLUPE->dock(top ? magnifier::Edge::Top : magnifier::Edge::Bottom);
    }
    // Triggering has already flipped the chosen item's mark; this sets both from the place
    // reached, so going from bottom to top clears the bottom one.
    sync();
}

void LargeViews::toMonitor(QScreen* screen) {
    // The action captured this pointer when it was built, so it is looked up among the current
    // screens before anything reads through it.
    if (DLG_JLUPE == nullptr || !QGuiApplication::screens().contains(screen))
        return;
    if (DLG_JLUPE->isVisible() && DLG_JLUPE->place() == TDLG_JLUPE::Place::Monitor &&
        DLG_JLUPE->monitor() == screen) {
        DLG_JLUPE->showCompact(screen->availableGeometry().topLeft());
    } else if (leaveMain()) {
        DLG_JLUPE->toMonitor(screen);
    }
    sync();
}

// With 0 the main form keeps the zoom of its buttons. m_high itself survives while no large view
// shows, until a step or a button click resets it.
float LargeViews::highZoom() const {
    return m_high >= 0 && largeShows() ? magnifier::kHighZooms[static_cast<size_t>(m_high)] : 0.0f;
}

// m_high runs from -1, the buttons' own zoom, to the last index. A step up from the largest button
// gives 0, the first extra level; a step down from 0 gives -1 and the button's zoom applies again.
// Both return true, as does a step up at the last level, which stays there, so the buttons do not
// move too.
bool LargeViews::stepZoom(int step, bool atTop) {
    if (!largeShows()) {
        m_high = -1;
        return false;
    }
    const int last = static_cast<int>(magnifier::kHighZooms.size()) - 1;
    if (step > 0 && (m_high >= 0 || atTop))
        m_high = std::min(m_high + 1, last);
    else if (step < 0 && m_high >= 0)
        --m_high;
    else
        return false;
    // No radio button changes here, so none of their toggled signals wakes the main form; it is
    // told directly.
    m_main->viewChanged();
    announce();
    return true;
}

// Uses DLG_JLUPE unchecked: call it after largeShows() has returned true, as both callers do.
void LargeViews::announce() {
    // Shown over the view's corner for a moment, and told to screen readers.
    const QString level = m_menu->zoomLevel();
    QToolTip::showText(DLG_JLUPE->IMG->mapToGlobal(QPoint(8, 8)), level, DLG_JLUPE->IMG, QRect(),
                       1500);
    // The focused view tells its new description; anywhere else the level is spoken.
    if (accessible::focused(DLG_JLUPE->IMG))
        accessible::descriptionChanged(DLG_JLUPE->IMG);
    else
        accessible::announce(level, DLG_JLUPE);
}
