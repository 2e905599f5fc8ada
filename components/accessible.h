#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

// What a control is to a screen reader where Qt cannot tell by itself: an image that acts as a
// button, a view with actions of its own, a window with a menu open, controls that belong to a
// group they are not the widget children of. Each piece left empty is Qt's own.
namespace accessible {

struct Action {
    QString name; // the action's name on the bus: Qt's own (QAccessibleActionInterface) or ours
    std::function<QString()> label;       // the name a user hears
    std::function<QString()> description; // what it does
    std::function<QStringList()> keys;    // the keys that do the same
    std::function<void()> run;
};

struct Description {
    QAccessible::Role role = QAccessible::NoRole;
    std::function<QString()> name;
    std::function<QString()> description;
    // Adds the states the control has beyond Qt's (checkable, checked, expandable, ...).
    std::function<void(QAccessible::State&)> state;
    std::vector<Action> actions;
    // Windows shown for this one that the tree would miss (an open popup menu).
    std::function<QList<QWidget*>()> popups;
    // The control's place in the tree where it is not its parent widget: it is a child of
    // `group` there (in the order described), and not of its parent widget. Both must be
    // described.
    QWidget* group = nullptr;
};

// Describes `control` for as long as it lives. Call it before a screen reader first asks for
// the control (before its window is shown).
void describe(QWidget* control, Description d);

// Describes a radio button or check box of Qt's (`button`) as Qt would, in `group`.
void describeButton(QWidget* button, QWidget* group);

// Tells the screen readers that `changed` states of `control` have changed.
void stateChanged(QWidget* control, QAccessible::State changed);

// The checked or the expanded state of `control` has changed: the screen readers are told,
// and the new state is spoken where the control does not have the keyboard focus (a screen
// reader speaks the focused control's change by itself).
void checkedChanged(QWidget* control);
void expandedChanged(QWidget* control);

// The description of `control` has changed: the screen readers are told the new one.
void descriptionChanged(QWidget* control);

// `control` (a check box, a radio button, or any described control with a checked state) is
// now as it is: spoken as "name: on/off" (a radio button by its name) unless it has the focus.
// `name` replaces the control's accessible name where given.
void speakState(QWidget* control, const QString& name = {});

// Speaks `text` at once, as a notification of `near`'s window (or of the active window of the
// program): for changes no focused control tells, made by a key, a menu item or the bus.
void announce(const QString& text, QWidget* near = nullptr);

// Speaks "name: on" or "name: off" (for a setting no control shows).
void announceState(const QString& name, bool on, QWidget* near = nullptr);

// Whether `control` has the keyboard focus in the active window.
bool focused(const QWidget* control);

} // namespace accessible
