/*
 * Makes the magnifier's main and compact windows usable from the keyboard and describes their
 * controls to screen readers. The constructor puts the window commands at the head of the view
 * menu and adds the same actions to the main window; attachCompact() adds them to the compact one,
 * so a shortcut works in either. Commands act through the windows' own click handlers, and sync()
 * then reads the check marks back from the windows. The event filter leads Space and Enter on the
 * picture controls to the same commands, and the accessible descriptions offer them to a screen
 * reader.
 */
#include "keys.h"

#include "jlupe.h"
#include "lupe.h"
#include "viewmenu.h"

#include "components/accessible.h"
#include "components/focusframe.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>

#include <algorithm>

namespace {

// The descriptions call this each time they are asked, so a shortcut changed later is reported as
// it then is. An action without shortcuts gives an empty list.
QStringList keysOf(const QAction* a) {
    QStringList keys;
    for (const QKeySequence& k : a->shortcuts())
        keys << k.toString(QKeySequence::NativeText);
    return keys;
}

// Only the bare key counts: Ctrl+Space or Shift+Return pass on as ordinary keys.
bool isActivation(const QKeyEvent* k) {
    return k->modifiers() == Qt::NoModifier &&
           (k->key() == Qt::Key_Space || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter);
}

// The Menu key counts with any modifier, F10 only with Shift and nothing else.
bool isMenuKey(const QKeyEvent* k) {
    return k->key() == Qt::Key_Menu ||
           (k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier);
}

} // namespace

WindowKeys::WindowKeys(TDLG_LUPE* main, ViewMenu* menu)
    : QObject(main), m_main(main), m_menu(menu) {
    // The window's own items come first, before the view's.
    QMenu* m = menu->menu();
    // Taken before anything is inserted, so that the new items and then their separator land ahead
    // of it. In an empty menu it is null, and inserting before null appends.
    QAction* first = m->actions().value(0);
    const auto item = [this, m](const QString& text, QKeyCombination key, bool checkable,
                                void (WindowKeys::*run)()) {
        auto* a = new QAction(text, m);
        a->setCheckable(checkable);
        a->setShortcut(QKeySequence(key));
        // Connected to triggered, not toggled: sync() sets the check marks by setChecked(), which
        // must not run the command again.
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    m_pin = item(tr("Im Vordergrund halten"), Qt::CTRL | Qt::Key_P, true, &WindowKeys::togglePin);
    m_fold = item(tr("Ansicht einklappen"), Qt::CTRL | Qt::Key_E, true, &WindowKeys::toggleFold);
    m_compact = item(tr("Kompaktes Fenster"), Qt::CTRL | Qt::Key_K, true, &WindowKeys::swap);
    m_close = item(tr("Schließen"), Qt::CTRL | Qt::Key_W, false, &WindowKeys::closeActive);
    m->insertActions(first, {m_pin, m_fold, m_compact, m_close});
    m->insertSeparator(first);
    connect(m, &QMenu::aboutToShow, this, [this] {
        // Noted at opening, because both windows share this one menu; describeView() compares
        // against it to tell whose popup it is. The marks are refreshed here too, since a click on
        // the window's own controls may have changed the state without passing through these
        // actions.
        m_menuForm = m_menu->activeForm();
        sync();
    });

    main->addActions({m_pin, m_fold, m_compact, m_close});
    main->installEventFilter(this);

    // The controls only the pointer could reach become tab stops after the declared ones, each
    // with a visible focus; a click does not take the focus.
    for (QWidget* w : {static_cast<QWidget*>(main->BTN), static_cast<QWidget*>(main->IMG),
                       static_cast<QWidget*>(main->IMG1), static_cast<QWidget*>(main->CUR_IMG)})
        w->setFocusPolicy(Qt::TabFocus);
    // Each call places its second widget directly after its first, so the chain is built from SW
    // outwards: SW, BTN, IMG, IMG1, CUR_IMG. Another order of calls could pull a pair apart again.
    QWidget::setTabOrder(main->SW, main->BTN);
    QWidget::setTabOrder(main->BTN, main->IMG);
    QWidget::setTabOrder(main->IMG, main->IMG1);
    QWidget::setTabOrder(main->IMG1, main->CUR_IMG);
    // The same frame in the highlight colour on every control that has the focus; on Qt's own
    // controls over their edge, where the style's dotted outline is hard to see.
    new FocusFrame(main->IMG, main->PCIMG, 4);
    new FocusFrame(main->IMG1, main->IMG1, -1);
    new FocusFrame(main->CUR_IMG, main->CUR_IMG, -1);
    for (QWidget* w : zoomButtons())
        new FocusFrame(w, w, 0);
    for (QWidget* w : {static_cast<QWidget*>(main->BTN), static_cast<QWidget*>(main->MOUSE),
                       static_cast<QWidget*>(main->INV), static_cast<QWidget*>(main->SW)})
        new FocusFrame(w, w, 0);
    for (QWidget* w : {main->IMG, main->IMG1, main->CUR_IMG})
        w->installEventFilter(this);

    QAction* follow = menu->followAction();
    connect(follow, &QAction::toggled, this, [this, follow] {
        QAccessible::State s;
        // Names the state that changed, not its new value, so it is set for switching off as well
        // as on.
        s.checked = true;
        accessible::stateChanged(m_main->CUR_IMG, s);
        accessible::speakState(m_main->CUR_IMG, follow->text());
    });
    for (QCheckBox* box : {main->MOUSE, main->INV, main->SW})
        connect(box, &QCheckBox::toggled, this, [box] { accessible::speakState(box); });
    for (QRadioButton* rb : zoomButtons())
        connect(rb, &QRadioButton::toggled, this, [this, rb](bool on) {
            // A change of level toggles two buttons: from RBZ2 to RBZ4, the first reports off and
            // the second on. Passing on only the second announces the change once.
            if (on)
                zoomChosen(rb);
        });
    describeMain();
}

// The list behind the focus frames, the announcements and the group's descriptions. describeMain()
// names the same buttons once more to find the level's text for the view, so a new level has to be
// entered in both places.
std::vector<QRadioButton*> WindowKeys::zoomButtons() const {
    return {m_main->RBZ1, m_main->RBZ2, m_main->RBZ25, m_main->RBZ3,
            m_main->RBZ4, m_main->RBZ8, m_main->RBZ10};
}

void WindowKeys::zoomChosen(QRadioButton* chosen) {
    // The view's description holds the level.
    accessible::descriptionChanged(m_main->IMG);
    // A level chosen by a key while the focus is on another one (+ and -): the focus goes
    // with it, and a screen reader speaks the level it lands on.
    const std::vector<QRadioButton*> levels = zoomButtons();
    QWidget* focus = QApplication::focusWidget();
    // Moves the focus only within the levels: with RBZ2 focused and RBZ3 chosen, it goes to RBZ3.
    // A focus on any other control stays there, and a chosen button that already has it needs no
    // move; both go on to the announcement below.
    if (focus != chosen && m_main->isActiveWindow() &&
        std::find(levels.begin(), levels.end(), focus) != levels.end()) {
        chosen->setFocus(Qt::OtherFocusReason);
        return;
    }
    // With the focus on the view, its description, just reported as changed, already carries the
    // new level, so the button is not spoken as well.
    if (!accessible::focused(m_main->IMG))
        accessible::speakState(chosen);
}

// The windows hold the truth, the actions only mirror it: a Tag of 1 on P1 means pinned, the
// caption "<<" means folded. Qt flips a checkable action's mark before its command runs, so this
// also puts the mark right when the command changed nothing.
void WindowKeys::sync() {
    m_pin->setChecked(m_main->P1->Tag() == 1);
    m_fold->setChecked(m_main->BTN->Caption() == QLatin1String("<<"));
    m_compact->setChecked(DLG_JLUPE != nullptr && DLG_JLUPE->isVisible());
}

// Goes through the handler of a click on the pin picture, so pointer, menu, key and screen reader
// share one state. Called from the event filter or a screen reader, no action was triggered, and
// sync() alone moves the mark.
void WindowKeys::togglePin() {
    m_main->IMG1Click(m_main->IMG1);
    sync();
}

void WindowKeys::toggleFold() {
    m_main->BTN->click();
    sync();
}

// Changes between the two windows, the direction chosen by whether the compact one is visible. The
// menu item, the activation key on either view and the screen reader's press action all end here.
void WindowKeys::swap() {
    if (DLG_JLUPE == nullptr)
        return;
    if (DLG_JLUPE->isVisible()) {
        // This handler hides the compact window and shows the main one at its position; the
        // activation then brings the keyboard along.
        DLG_JLUPE->IMGDblClick(DLG_JLUPE->IMG);
        m_main->activateWindow();
    } else {
        // As a double click on the view: only while the view follows the pointer.
        m_main->IMGDblClick(m_main->IMG);
        // Asked again, because the call above may have left the compact window hidden; the
        // keyboard then stays where it was. Otherwise the view gets the focus, so that the same
        // key leads back.
        if (DLG_JLUPE->isVisible()) {
            DLG_JLUPE->activateWindow();
            DLG_JLUPE->IMG->setFocus(Qt::OtherFocusReason);
        }
    }
    sync();
}

void WindowKeys::closeActive() {
    // Kept from before the close, which can change the active window. FormClose() of the compact
    // window shows the main one, which then gets the keyboard; after closing the main window
    // itself nothing is activated.
    QWidget* form = m_menu->activeForm();
    form->close();
    if (form != m_main && m_main->isVisible())
        m_main->activateWindow();
}

// Asks for the menu as the toolkit would for a key, through a context menu event in the middle of
// the focused widget, or of the form if none has the focus. The compact window uses its view: at
// the design size that is 400 x 160, so the point is its pixel (199, 79).
void WindowKeys::openMenu(QWidget* form) {
    QWidget* at = form->focusWidget() != nullptr ? form->focusWidget() : form;
    if (DLG_JLUPE != nullptr && form == DLG_JLUPE)
        at = DLG_JLUPE->IMG;
    QContextMenuEvent e(QContextMenuEvent::Keyboard, at->rect().center(),
                        at->mapToGlobal(at->rect().center()));
    // Sent, not posted: the event lives on the stack and must be handled before this returns.
    QApplication::sendEvent(form, &e);
}

void WindowKeys::attachCompact(TForm* compact) {
    // Unchecked, so the form passed in must be a TDLG_JLUPE; its own FormCreate() makes the call.
    auto* c = static_cast<TDLG_JLUPE*>(compact);
    c->addActions({m_pin, m_fold, m_compact, m_close});
    // The filter sits on the window for the menu key and on the view for the activation keys;
    // eventFilter() tells them apart by the watched object.
    c->installEventFilter(this);
    c->IMG->setFocusPolicy(Qt::TabFocus);
    c->IMG->installEventFilter(this);
    new FocusFrame(c->IMG, c->PCIMG, 3);

    describeView(
        c, c->IMG,
        [this] {
            // With the zoom level, which only this window shows while the main window is away.
            return tr("Die vergrößerte Ansicht um den Mauszeiger, ohne das Hauptfenster") +
                   QStringLiteral(", ") + m_menu->zoomLevel();
        },
        [] { return tr("Zurück zum Hauptfenster"); },
        [] { return tr("Zeigt wieder das Hauptfenster mit den Schaltern"); });
}

// Texts and states are given as functions, not values, so a screen reader gets what holds when it
// asks, and folding, pinning or zooming needs no new description.
void WindowKeys::describeMain() {
    TDLG_LUPE* main = m_main;

    accessible::Description fold;
    fold.role = QAccessible::Button;
    fold.name = [] { return tr("Ansicht ein- und ausklappen"); };
    fold.description = [] { return tr("Klappt die Ansicht unter den Schaltern ein und aus"); };
    fold.state = [main](QAccessible::State& s) {
        s.expandable = true;
        const bool folded = main->BTN->Caption() == QLatin1String("<<");
        // Exactly one of the two is set: the caption "<<" gives collapsed, any other gives
        // expanded.
        s.expanded = !folded;
        s.collapsed = folded;
    };
    // The parts are the action's name, its label, its description (none here), its shortcuts and
    // what it runs.
    fold.actions.push_back({QAccessibleActionInterface::pressAction(), [] { return tr("Klappen"); },
                            nullptr, [this] { return keysOf(m_fold); },
                            [main] { main->BTN->click(); }});
    accessible::describe(main->BTN, std::move(fold));

    accessible::Description pin;
    pin.role = QAccessible::CheckBox;
    pin.name = [] { return tr("Im Vordergrund halten"); };
    pin.description = [] { return tr("Hält das Fenster über allen anderen Fenstern"); };
    pin.state = [main](QAccessible::State& s) {
        s.checkable = true;
        s.checked = main->P1->Tag() == 1;
    };
    pin.actions.push_back({QAccessibleActionInterface::pressAction(),
                           [] { return tr("Umschalten"); }, nullptr,
                           [this] { return keysOf(m_pin); }, [this] { togglePin(); }});
    accessible::describe(main->IMG1, std::move(pin));

    // The zoom levels belong to their group in the tree (they are the window's widgets).
    accessible::Description group;
    group.role = QAccessible::Grouping;
    group.name = [main] { return main->RadioGroup1->title(); };
    accessible::describe(main->RadioGroup1, std::move(group));
    for (QRadioButton* rb : zoomButtons())
        accessible::describeButton(rb, main->RadioGroup1);

    // The icon is picked up with the pointer; from the keyboard it switches following the focus
    // on and off, and says whether it is on, as a check box.
    QAction* follow = m_menu->followAction();
    accessible::Description pickUp;
    pickUp.role = QAccessible::CheckBox;
    pickUp.name = [] { return tr("Lupe aufnehmen oder dem Tastaturfokus folgen"); };
    pickUp.description = [] {
        return tr("Mit gedrückter Maustaste über den Bildschirm ziehen: die Ansicht zeigt, was "
                  "unter dem Mauszeiger liegt. Mit der Tastatur folgt die Ansicht stattdessen "
                  "dem Tastaturfokus und dem Textcursor.");
    };
    pickUp.state = [follow](QAccessible::State& s) {
        s.checkable = true;
        s.checked = follow->isChecked();
    };
    // Triggers the menu's own action, so its toggled signal reaches the handler in the
    // constructor, which announces the change however it was made.
    pickUp.actions.push_back({QAccessibleActionInterface::pressAction(),
                              [] { return tr("Tastaturfokus und Textcursor folgen"); }, nullptr,
                              [follow] { return keysOf(follow); },
                              [follow] { follow->trigger(); }});
    accessible::describe(main->CUR_IMG, std::move(pickUp));

    describeView(
        main, main->IMG,
        [main] {
            // Stays empty while no level is checked.
            QString zoom;
            for (QRadioButton* rb : {main->RBZ1, main->RBZ2, main->RBZ25, main->RBZ3, main->RBZ4,
                                     main->RBZ8, main->RBZ10})
                if (rb->isChecked())
                    zoom = rb->text();
            return tr("Die vergrößerte Ansicht um den Mauszeiger, %1").arg(zoom);
        },
        [] { return tr("Kompaktes Fenster"); },
        [] { return tr("Zeigt die Ansicht allein in einem kleinen Fenster"); });
}

// Describes the view of either window with the same two actions. swap() finds the direction
// itself, so only the words differ between the windows; the menu action needs the form, to open
// the menu there.
void WindowKeys::describeView(QWidget* form, QWidget* view, std::function<QString()> description,
                              std::function<QString()> swapLabel,
                              std::function<QString()> swapDescription) {
    accessible::Description d;
    d.role = QAccessible::Graphic;
    d.name = [] { return tr("Ansicht"); };
    d.description = std::move(description);
    d.actions.push_back({QAccessibleActionInterface::pressAction(), std::move(swapLabel),
                         std::move(swapDescription), [this] { return keysOf(m_compact); },
                         [this] { swap(); }});
    d.actions.push_back({QAccessibleActionInterface::showMenuAction(),
                         [] { return tr("Menü öffnen"); }, nullptr, nullptr,
                         [this, form] { openMenu(form); }});
    accessible::describe(view, std::move(d));

    // The open menu belongs to the window it was opened from.
    accessible::Description window;
    window.role = QAccessible::Window;
    // Only the window noted when the menu opened lists it, so the menu does not appear under both
    // windows at once.
    window.popups = [this, form] {
        return m_menuForm == form ? QList<QWidget*>{m_menu->menu()} : QList<QWidget*>{};
    };
    accessible::describe(form, std::move(window));
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, e);
    const auto* k = static_cast<QKeyEvent*>(e);
    auto* w = static_cast<QWidget*>(watched);
    // Pressed on a view, the menu key is let through here and reaches the window if the view
    // leaves it unhandled; the window's own pass then opens the menu once.
    if (isMenuKey(k) && w->isWindow()) {
        openMenu(w);
        return true;
    }
    if (!isActivation(k))
        return QObject::eventFilter(watched, e);
    // Picture controls have no key handling like a button's, so the bare activation keys are
    // turned into their commands here. An activation key that reaches the window itself matches
    // none of them and passes on.
    if (watched == m_main->IMG1)
        togglePin();
    else if (watched == m_main->CUR_IMG)
        m_menu->followAction()->trigger();
    else if (watched == m_main->IMG || (DLG_JLUPE != nullptr && watched == DLG_JLUPE->IMG))
        swap();
    else
        return QObject::eventFilter(watched, e);
    return true;
}
