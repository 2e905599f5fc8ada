/*
 * Gives widgets their own accessible role, name, state, actions and place in the tree, and tells
 * screen readers about changes. describe() stores callbacks in a table keyed by widget; the
 * factory then gives Qt an interface that reads this table at the time of a question, so answers
 * follow the live control. A second table lists the members of groups and lets a control appear
 * under another parent than its widget parent. Changes travel as Qt accessibility events, in some
 * cases as signals sent straight to the accessibility bus, and as spoken text through a hidden
 * notification widget. Callers report a change after the control has it, since the state is read
 * back then.
 */
#include "accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QObject>
#include <QRadioButton>
#include <QWidget>

#ifdef LUPE_ACCESSIBLE_DBUS
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {
// An object on the accessibility bus as the bus names it: its connection and its path.
struct BusObject {
    QString service;
    QDBusObjectPath path;
};
} // namespace

// The macro specialises a Qt template and must stand at global scope, hence the unnamed namespace
// closed before it and opened again after it.
Q_DECLARE_METATYPE(BusObject)

namespace {
// The two fields go out as one structure, a string followed by an object path. The reading
// operator below must keep the same order, and registering the type with Qt D-Bus needs both
// operators.
QDBusArgument& operator<<(QDBusArgument& a, const BusObject& o) {
    a.beginStructure();
    a << o.service << o.path;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, BusObject& o) {
    a.beginStructure();
    a >> o.service >> o.path;
    a.endStructure();
    return a;
}
} // namespace
#endif

namespace accessible {

namespace {

// Keyed by address, so an entry must go when its widget is destroyed; otherwise a later object at
// the same address would inherit the description. describe() sees to that.
QHash<const QObject*, Description>& described() {
    static QHash<const QObject*, Description> d;
    return d;
}

// The members of each group (Description::group), in the order described.
QHash<const QObject*, QList<QWidget*>>& members() {
    static QHash<const QObject*, QList<QWidget*>> m;
    return m;
}

// Whether `child` belongs to another place in the tree than under `parent`.
bool placedElsewhere(const QObject* child, const QObject* parent) {
    // A control without a group, or whose group is `parent` itself, is not placed elsewhere.
    const auto it = described().constFind(child);
    return it != described().constEnd() && it->group != nullptr && it->group != parent;
}

// Keeps no copy of the description: the overrides look it up by object, so describing a control
// again takes effect on an interface that already exists. What the description leaves unset is
// answered by QAccessibleWidget.
class DescribedWidget final : public QAccessibleWidget {
public:
    explicit DescribedWidget(QWidget* w) : QAccessibleWidget(w) {}

    QAccessible::Role role() const override {
        const Description* d = description();
        return d != nullptr && d->role != QAccessible::NoRole ? d->role : QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override {
        const Description* d = description();
        // A callback that is set decides the name even if it returns an empty text; there is no
        // fallback to Qt's name then.
        if (d != nullptr && t == QAccessible::Name && d->name)
            return d->name();
        if (d != nullptr && t == QAccessible::Description && d->description)
            return d->description();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        // Qt's state is the starting point and the callback edits it in place, so flags it does
        // not touch, such as focus, keep Qt's value.
        QAccessible::State s = QAccessibleWidget::state();
        if (const Description* d = description(); d != nullptr && d->state)
            d->state(s);
        return s;
    }

    QAccessibleInterface* parent() const override {
        // The way up must match the way down: children() of the group lists this control, so its
        // parent has to be the group and not the parent widget.
        if (const Description* d = description(); d != nullptr && d->group != nullptr)
            return QAccessible::queryAccessibleInterface(d->group);
        return QAccessibleWidget::parent();
    }

    // The count, the child at an index and the index of a child all come from children(), which is
    // built anew per call. They agree as long as no popup opens or closes in between. An index out
    // of range gives nullptr, an unknown child -1.
    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override { return children().value(index); }

    int indexOfChild(const QAccessibleInterface* c) const override {
        return static_cast<int>(children().indexOf(const_cast<QAccessibleInterface*>(c)));
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (const Description* d = description())
            for (const Action& a : d->actions)
                names.append(a.name);
        return names;
    }

    void doAction(const QString& name) override {
        // The description's own action comes before Qt's action of the same name. One without a
        // `run` callback does nothing and is not passed on to Qt.
        if (const Action* a = action(name)) {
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
    // The pointer leads into the table and holds only until the table changes, so use it at once
    // and do not store it. It is nullptr for an object that is not described.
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

    // The widget's children but those placed in a group elsewhere, the members of its group,
    // and the popups shown for it.
    QList<QAccessibleInterface*> children() const {
        QList<QAccessibleInterface*> out;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* c = QAccessibleWidget::child(i);
            if (c != nullptr && !placedElsewhere(c->object(), object()))
                out.append(c);
        }
        // value() returns a copy and, unlike operator[], adds no empty entry for a widget that is
        // no group.
        for (QWidget* m : members().value(object()))
            if (QAccessibleInterface* c = QAccessible::queryAccessibleInterface(m))
                out.append(c);
        // Popups count as children only while visible, so the number of children changes as they
        // open and close.
        if (const Description* d = description(); d != nullptr && d->popups)
            for (QWidget* w : d->popups())
                if (w != nullptr && w->isVisible())
                    if (QAccessibleInterface* c = QAccessible::queryAccessibleInterface(w))
                        out.append(c);
        return out;
    }
};

// Returning nullptr lets Qt go on to its other factories and its built-in interfaces, so widgets
// without a description keep their normal behaviour. The class name is not needed, as the table
// decides.
QAccessibleInterface* factory(const QString&, QObject* object) {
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
    // Must be read before the insert below. Only a first description drops the old interface and
    // connects the cleanup; a repeated one would otherwise connect a second handler.
    const bool known = described().contains(control);
    // Qt may have described the control already (Qt asks for some as their texts are set): that
    // description goes, and the next question gets this one.
    if (!known)
        if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(control))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    // The check keeps a control described twice from being listed twice in its group. This has to
    // happen before `d` is moved into the table.
    if (d.group != nullptr && !members()[d.group].contains(control))
        members()[d.group].append(control);
    described().insert(control, std::move(d));
    if (!known)
        QObject::connect(control, &QObject::destroyed, [control] {
            // The widget is already being destroyed here, so its pointer serves only as a key. It
            // is removed as a described control, as a group, and as a member of other groups.
            described().remove(control);
            members().remove(control);
            for (QList<QWidget*>& m : members())
                m.removeAll(control);
        });
}

// Does nothing for a widget that is not a QAbstractButton. Any button other than a radio button is
// described as a check box.
void describeButton(QWidget* button, QWidget* group) {
    auto* b = qobject_cast<QAbstractButton*>(button);
    if (b == nullptr)
        return;
    Description d;
    d.role = qobject_cast<QRadioButton*>(b) != nullptr ? QAccessible::RadioButton
                                                       : QAccessible::CheckBox;
    // An accessible name set on the button wins; otherwise the label without its mnemonic mark is
    // used, so "&Graustufen" is read as "Graustufen". The captured pointer stays valid because
    // describe() drops the entry with the button.
    d.name = [b] {
        return b->accessibleName().isEmpty() ? QString(b->text()).remove(QLatin1Char('&'))
                                             : b->accessibleName();
    };
    d.state = [b](QAccessible::State& s) {
        s.checkable = true;
        s.checked = b->isChecked();
        s.pressed = b->isDown();
    };
    // click() acts as the user's click does, with its signals, and does nothing on a disabled
    // button. The callbacks left null make the lookups fall back to Qt's texts for the toggle
    // action.
    d.actions.push_back({QAccessibleActionInterface::toggleAction(), nullptr, nullptr, nullptr,
                         [b] { b->click(); }});
    d.group = group;
    describe(button, std::move(d));
}

// A flag set in `changed` means that this state has changed, not that it is now on; the new value
// is found by asking the interface.
void stateChanged(QWidget* control, QAccessible::State changed) {
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace accessible

namespace accessible {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("accessible", text);
}

// Sends an event of `control` that Qt's bridge to the bus does not send itself, or not as a
// screen reader reads it: from the program's own connection to the accessibility bus, as the
// bridge sends the others. `data` is the event's value (nullptr: the control itself). Returns
// whether it was sent.
bool sendBusEvent(QWidget* control, const QString& signal, const QString& kind, int detail,
                  const QString* data) {
#ifdef LUPE_ACCESSIBLE_DBUS
    if (!QAccessible::isActive())
        return false;
    // This looks up an existing connection by name and opens none. Without one the object is not
    // connected, and the function returns false.
    QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    if (!bus.isConnected() || iface == nullptr)
        return false;
    // The type must be registered before a BusObject can be put into a message; the static does it
    // once.
    [[maybe_unused]] static const QMetaType registered = qDBusRegisterMetaType<BusObject>();
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") +
                         QString::number(QAccessible::uniqueId(iface));
    QDBusMessage m =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), signal);
    const QVariant value =
        data != nullptr ? QVariant(*data)
                        : QVariant::fromValue(BusObject{bus.baseService(), QDBusObjectPath(path)});
    // The arguments are the kind, two integers, the value and a reference to the application's
    // root object. QDBusVariant makes the value travel as a variant instead of as its bare type.
    m << kind << detail << 0 << QVariant::fromValue(QDBusVariant(value))
      << QVariant::fromValue(BusObject{bus.baseService(), QDBusObjectPath(QStringLiteral(
                                                              "/org/a11y/atspi/accessible/root"))});
    // True means that the message was queued, not that a screen reader received it.
    return bus.send(m);
#else
    (void)control;
    (void)signal;
    (void)kind;
    (void)detail;
    (void)data;
    return false;
#endif
}

void sendBusState(QWidget* control, const char* state, bool on) {
    sendBusEvent(control, QStringLiteral("StateChanged"), QString::fromLatin1(state), on ? 1 : 0,
                 nullptr);
}

// A notification of its window that is never shown: a screen reader speaks its text when
// told it shows.
class Announcement final : public QWidget {
public:
    explicit Announcement(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("lupe_announcement"));
        // An explicit hide keeps the widget hidden when its window is shown later.
        hide();
    }
    QString text;
};

} // namespace

bool focused(const QWidget* control) {
    return control != nullptr && control->hasFocus() && control->window()->isActiveWindow();
}

void announce(const QString& text, QWidget* near) {
    if (!QAccessible::isActive() || text.isEmpty())
        return;
    // The window of `near` is preferred if visible, then the active window, then the first visible
    // top-level window that is neither popup nor tooltip. With none of these nothing is announced.
    QWidget* window = near != nullptr ? near->window() : nullptr;
    if (window == nullptr || !window->isVisible())
        window = QApplication::activeWindow();
    // Changed through the bus while another program is active: the program's window shown.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (window == nullptr && w->isVisible() && !w->isHidden() && w->windowType() != Qt::Popup &&
            w->windowType() != Qt::ToolTip)
            window = w;
    if (window == nullptr)
        return;
    // Found by its name: it has no meta-object of its own.
    auto* a = static_cast<Announcement*>(window->findChild<QWidget*>(
        QStringLiteral("lupe_announcement"), Qt::FindDirectChildrenOnly));
    // Made once per window, which owns it as a child, and reused for later texts.
    if (a == nullptr) {
        a = new Announcement(window);
        Description d;
        d.role = QAccessible::Notification;
        d.name = [a] { return a->text; };
        describe(a, std::move(d));
    }
    // The text must be set before the event goes out, because the name callback reads it when the
    // screen reader asks.
    a->text = text;
    QAccessibleEvent shown(a, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void announceState(const QString& name, bool on, QWidget* near) {
    // For example, "Graustufen" switched on is spoken as "Graustufen: an".
    announce((on ? tr("%1: an") : tr("%1: aus")).arg(name), near);
}

void speakState(QWidget* control, const QString& name) {
    // A control that has the focus in the active window is not announced here; only its state
    // event tells of the change.
    if (focused(control))
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    if (iface == nullptr)
        return;
    const QString n = name.isEmpty() ? iface->text(QAccessible::Name) : name;
    const QAccessible::State s = iface->state();
    if (iface->role() == QAccessible::RadioButton) {
        // Only the button that became checked is spoken, so a switch that reports both buttons
        // does not also announce the one left.
        if (s.checked)
            announce(n, control);
    } else if (s.expandable) {
        // Tested before the checked state, so a control that is expandable is spoken as open or
        // closed even if it is checkable too.
        announce((s.expanded ? tr("%1: ausgeklappt") : tr("%1: eingeklappt")).arg(n), control);
    } else {
        announceState(n, s.checked, control);
    }
}

void descriptionChanged(QWidget* control) {
    // Qt's bridge sends the control instead of its new description, which a screen reader
    // then cannot speak.
    const QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    const QString text = iface != nullptr ? iface->text(QAccessible::Description) : QString();
    // Qt's own event is only the fallback for when the direct signal could not be sent, so one
    // change is not reported twice.
    if (!sendBusEvent(control, QStringLiteral("PropertyChange"),
                      QStringLiteral("accessible-description"), 0, &text)) {
        QAccessibleEvent e(control, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&e);
    }
}

void checkedChanged(QWidget* control) {
    QAccessible::State s;
    s.checked = true;
    stateChanged(control, s);
    speakState(control);
}

void expandedChanged(QWidget* control) {
    QAccessible::State s;
    // Both flags are marked because they turn over together: opening sets expanded and clears
    // collapsed.
    s.expanded = true;
    s.collapsed = true;
    stateChanged(control, s);
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control)) {
        const QAccessible::State now = iface->state();
        // The bus signals carry the new values, so after opening, "expanded" goes out with 1 and
        // "collapsed" with 0.
        sendBusState(control, "expanded", now.expanded);
        sendBusState(control, "collapsed", now.collapsed);
    }
    speakState(control);
}

} // namespace accessible
