/*
 * Answers accessibility questions about chosen widgets from callbacks, with Qt's own answers for
 * the pieces left empty. describe stores a Description under the widget's address; when Qt wants
 * an interface for that widget, the factory makes a DescribedWidget, which looks the entry up
 * again at each question. Callbacks run at question time, so a change announces itself only when
 * the notifying functions at the end are called. The table has no lock and belongs to the GUI
 * thread.
 */
#include "accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QObject>
#include <QWidget>

namespace accessible {

namespace {

QHash<const QObject*, Description>& described() {
    static QHash<const QObject*, Description> d;
    return d;
}

class DescribedWidget final : public QAccessibleWidget {
public:
    explicit DescribedWidget(QWidget* w) : QAccessibleWidget(w) {}

    QAccessible::Role role() const override {
        const Description* d = description();
        return d != nullptr && d->role != QAccessible::NoRole ? d->role : QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override {
        const Description* d = description();
        if (d != nullptr && t == QAccessible::Name && d->name)
            return d->name();
        if (d != nullptr && t == QAccessible::Description && d->description)
            return d->description();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The callback edits the state Qt has already filled in, so it can clear bits as well as
        // add them.
        if (const Description* d = description(); d != nullptr && d->state)
            d->state(s);
        return s;
    }

    int childCount() const override {
        // Popups are numbered after Qt's own children: with three of those and one open menu, the
        // count is 4 and the menu is child 3.
        return QAccessibleWidget::childCount() + static_cast<int>(popups().size());
    }

    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QWidget*> extra = popups();
        // The popups are asked for anew at each call, so an index from an earlier count can be too
        // large once a menu has closed.
        if (index - own >= extra.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(extra.at(index - own));
    }

    int indexOfChild(const QAccessibleInterface* c) const override {
        if (c != nullptr) {
            // An interface without a widget casts to nullptr, which popups never holds, so it
            // falls through to Qt's search.
            const int i = popups().indexOf(qobject_cast<QWidget*>(c->object()));
            if (i >= 0)
                return QAccessibleWidget::childCount() + i;
        }
        return QAccessibleWidget::indexOfChild(c);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (const Description* d = description())
            for (const Action& a : d->actions)
                names.append(a.name);
        return names;
    }

    void doAction(const QString& name) override {
        if (const Action* a = action(name)) {
            // A described action hides Qt's action of the same name even when it has no run
            // callback: then nothing happens.
            if (a->run)
                a->run();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QString localizedActionName(const QString& name) const override {
        const Action* a = action(name);
        return a != nullptr && a->label ? a->label() : QAccessibleWidget::localizedActionName(name);
    }

    QString localizedActionDescription(const QString& name) const override {
        // The bus gives a user the description, not the localised name: one of the two.
        const Action* a = action(name);
        if (a != nullptr && a->description)
            return a->description();
        if (a != nullptr && a->label)
            return a->label();
        return QAccessibleWidget::localizedActionDescription(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        const Action* a = action(name);
        return a != nullptr && a->keys ? a->keys() : QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The pointer leads into the hash and holds only until the table changes, so it is fetched per
    // question and not kept.
    const Description* description() const {
        const auto it = described().constFind(object());
        return it == described().constEnd() ? nullptr : &*it;
    }

    const Action* action(const QString& name) const {
        if (const Description* d = description())
            for (const Action& a : d->actions)
                if (a.name == name)
                    return &a;
        return nullptr;
    }

    QList<QWidget*> popups() const {
        QList<QWidget*> shown;
        if (const Description* d = description(); d != nullptr && d->popups)
            for (QWidget* w : d->popups())
                if (w != nullptr && w->isVisible())
                    shown.append(w);
        return shown;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // With nullptr Qt goes on to its other factories, so widgets without an entry keep their usual
    // interface.
    if (object == nullptr || !object->isWidgetType() || !described().contains(object))
        return nullptr;
    return new DescribedWidget(static_cast<QWidget*>(object));
}

} // namespace

void describe(QWidget* control, Description d) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // Describing a control again only replaces its entry: an existing DescribedWidget finds the
    // new one by itself, and a second destroyed connection would be superfluous.
    const bool known = described().contains(control);
    // Qt may have described the control already (Qt asks for some as their texts are set): that
    // description goes, and the next question gets this one.
    if (!known)
        if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(control))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    described().insert(control, std::move(d));
    // Only the address is used here, as the widget part is already gone when destroyed is emitted.
    // A stale entry would pass to a new object created at the same address.
    if (!known)
        QObject::connect(control, &QObject::destroyed, [control] { described().remove(control); });
}

// The event says which states changed, not their new values; a reader gets those by asking the
// control, so call this after the change.
void stateChanged(QWidget* control, QAccessible::State changed) {
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace accessible

namespace accessible {

void checkedChanged(QWidget* control) {
    QAccessible::State s;
    // This marks the checked bit as changed, also when the control has just been unchecked.
    s.checked = true;
    stateChanged(control, s);
}

void expandedChanged(QWidget* control) {
    QAccessible::State s;
    // Expanded and collapsed are separate bits that flip together, so both are reported whichever
    // way the control went.
    s.expanded = true;
    s.collapsed = true;
    stateChanged(control, s);
}

} // namespace accessible
