#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

// What a control is to a screen reader where Qt cannot tell by itself: an image that acts as a
// button, a view with actions of its own, a window with a menu open. Each piece left empty is
// Qt's own.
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
};

// Describes `control` for as long as it lives. Call it before a screen reader first asks for
// the control (before its window is shown).
void describe(QWidget* control, Description d);

// Tells the screen readers that `changed` states of `control` have changed.
void stateChanged(QWidget* control, QAccessible::State changed);

} // namespace accessible

namespace accessible {

// The checked or the expanded state of `control` has changed.
void checkedChanged(QWidget* control);
void expandedChanged(QWidget* control);

} // namespace accessible
