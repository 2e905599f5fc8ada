#pragma once

#include "exception.h"

#include <QByteArray>
#include <QHash>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <functional>

// Runs fn, catching whatever it raises and handing it to the application's exception display.
// Every event handler and timer tick of the program runs through here. `source` names what
// dispatched (an event object): a failure it raised and the display already showed is not shown
// again until a dispatch of that source has come through without one.
void dispatchGuarded(const void* source, const std::function<void()>& fn);
inline void dispatchGuarded(const std::function<void()>& fn) {
    dispatchGuarded(nullptr, fn);
}

// An event of a control, bound by name to a handler (a slot) of the form that holds it.
class TEventBase {
public:
    virtual ~TEventBase() = default;
    // Binds the event to the target's method `handler`; raises Exception when the target has no
    // such method or its parameters do not fit the event.
    virtual void bind(QObject* target, const QByteArray& handler) = 0;
    bool assigned() const { return !m_target.isNull(); }

protected:
    QPointer<QObject> m_target;
    QMetaMethod m_method;
};

template <class... A> class TEvent final : public TEventBase {
public:
    void bind(QObject* target, const QByteArray& handler) override {
        const QMetaObject* mo = target->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.name() != handler)
                continue;
            if (fits(m)) {
                m_target = target;
                m_method = m;
                return;
            }
        }
        throw Exception("Die Ereignisbehandlung \"" + handler.toStdString() +
                        "\" fehlt in der Klasse " + mo->className() +
                        " oder passt nicht zum Ereignis");
    }

    // Calls the bound handler, if any, with exceptions caught by the application.
    void operator()(A... args) const {
        if (m_target.isNull())
            return;
        dispatchGuarded(this, [&] {
            m_method.invoke(m_target.data(), Qt::DirectConnection,
                            QArgument<A>(QMetaType::fromType<A>().name(), args)...);
        });
    }

private:
    static bool fits(const QMetaMethod& m) {
        if (m.parameterCount() != sizeof...(A))
            return false;
        const QMetaType types[] = {QMetaType::fromType<A>()..., QMetaType()};
        for (int i = 0; i < m.parameterCount(); ++i)
            if (m.parameterMetaType(i) != types[i])
                return false;
        return true;
    }
};

using TNotifyEvent = TEvent<QObject*>;
// Sender, button, modifier keys, x, y in the control's coordinates.
using TMouseEvent = TEvent<QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int>;
// Sender, modifier keys and buttons held, x, y.
using TMouseMoveEvent = TEvent<QObject*, Qt::KeyboardModifiers, int, int>;

// A component whose events can be bound by name from a form description.
class TEventHost {
public:
    virtual ~TEventHost() = default;
    TEventBase* findEvent(const QByteArray& name) const { return m_events.value(name, nullptr); }

protected:
    void publish(const QByteArray& name, TEventBase* e) { m_events.insert(name, e); }

private:
    QHash<QByteArray, TEventBase*> m_events;
};
