#pragma once

#include "atspireply.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace platform::atspi {

// The names of the accessibility bus: its launcher on the session bus, the registry and the
// root of each program's objects on the bus itself.
inline const QString kLauncher = QStringLiteral("org.a11y.Bus");
inline const QString kLauncherPath = QStringLiteral("/org/a11y/bus");
inline const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
inline const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The interfaces of an accessible, and screen coordinates in AT-SPI's numbering.
inline const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
inline const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
inline const QString kText = QStringLiteral("org.a11y.atspi.Text");
constexpr std::uint32_t kScreenCoords = 0;

// A client of the AT-SPI accessibility bus on Qt's D-Bus library, for the thread it lives on.
// Nothing waits: every call is asynchronous with a short timeout, and every reply and signal is
// taken apart only after its signature has been checked (atspireply.h). A program whose answers
// time out or come in another shape is set aside for a while: calls to it fail at once and its
// events are dropped. What is kept of a program goes when it leaves the bus.
class Client : public QObject {
    Q_OBJECT
public:
    // The longest a program may take to answer; how long a program is set aside.
    static constexpr int kCallTimeoutMs = 250;
    static constexpr int kSetAsideMs = 20000;
    // A flood of events: this many within this time make a break of this length, in which the
    // bus sends none (see eventsResumed).
    static constexpr int kBurstEvents = 50;
    static constexpr int kBurstMs = 100;
    static constexpr int kPauseMs = 100;

    explicit Client(QObject* parent = nullptr);
    ~Client() override;

    // Connects to the accessibility bus, whose address AT_SPI_BUS_ADDRESS gives or else its
    // launcher (org.a11y.Bus) tells on the session bus; `done` tells whether it worked, with the
    // reason where not. Once connected, later calls tell at once.
    void connectToBus(std::function<void(bool ok, const QString& why)> done);
    bool connected() const { return m_connected; }
    // Receives the events (objectEvent, programChanged) or no longer: the bus sends them only
    // while subscribed.
    void setSubscribed(bool on);
    // Leaves the bus and forgets every program.
    void disconnectFromBus();
    QDBusConnection bus() const;

    // Calls a method of an object; `done` gets the reply where it is a reply of `signature`,
    // else nothing (a D-Bus error answer, a timeout, another signature, a program set aside).
    // A timeout or another signature sets the program aside.
    using Done = std::function<void(const std::optional<QDBusMessage>& reply)>;
    void call(const ObjectRef& object, const QString& interface, const QString& method,
              const QVariantList& args, const char* signature, Done done,
              int timeoutMs = kCallTimeoutMs);
    // A property (org.freedesktop.DBus.Properties Get): the reply is of signature "v".
    void property(const ObjectRef& object, const QString& interface, const QString& name,
                  Done done);

    // What is known of a program on the bus, found once: its process, whether it is this very
    // program, and how many device pixels one of its reported pixels is.
    struct Program {
        bool own = false;
        double scale = 1.0;
        QString toolkit;
    };
    // The program behind a bus name: told at once where known, else asked for (its process id
    // from the bus, its toolkit from its application object); nothing where it does not answer.
    void program(const QString& busName, std::function<void(const std::optional<Program>&)> done);

    // Whether a program is set aside now (its events are to be dropped).
    bool setAside(const QString& busName);
    // Sets a program aside and tells so once in lupe.a11y.
    void setAside(const QString& busName, const char* why);
    // Something worth telling once per program (lupe.a11y): false where it was told before.
    bool firstTime(const QString& busName, const char* what);

    // How many programs are known (the tests' and the benchmark's view of the memory kept).
    int knownPrograms() const { return static_cast<int>(m_programs.size()); }

signals:
    // A StateChanged ("focused") or TextCaretMoved event of org.a11y.atspi.Event.Object, checked,
    // from a program not set aside.
    void eventArrived(const platform::atspi::Event& event, bool caret);
    // The break after a flood of events is over: what changed during it is to be asked for.
    void eventsResumed();
    // The registry tells of a program that came (added) or went.
    void programChanged(const platform::atspi::ObjectRef& app, bool added);

private slots:
    void onStateChanged(const QDBusMessage& m);
    void onCaretMoved(const QDBusMessage& m);
    void onChildrenChanged(const QDBusMessage& m);
    void onNameOwnerChanged(const QDBusMessage& m);

private:
    struct Known {
        std::optional<Program> program;
        bool asking = false;
        std::vector<std::function<void(const std::optional<Program>&)>> waiting;
        std::optional<QElapsedTimer> asideSince;
        QStringList told;
    };
    Known& known(const QString& busName);
    void forget(const QString& busName);
    void connectTo(const QString& address, const std::function<void(bool, const QString&)>& finish);
    void take(const QDBusMessage& m, bool caret);
    void countEvent();
    void linkEvents(bool on);
    void link(bool on, const QString& service, const QString& path, const QString& iface,
              const QString& name, const QStringList& args, const char* slot);
    void finishProgram(const QString& busName, const std::optional<Program>& p);

    QString m_name;
    bool m_connected = false;
    bool m_connecting = false;
    bool m_subscribed = false;
    bool m_paused = false;
    bool m_floodTold = false;
    QElapsedTimer m_burst;
    int m_burstEvents = 0;
    std::vector<std::function<void(bool, const QString&)>> m_connectWaiting;
    QHash<QString, Known> m_programs;
};

} // namespace platform::atspi
