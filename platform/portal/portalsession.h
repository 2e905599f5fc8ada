#pragma once

#include <QDBusContext>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <qwindowdefs.h>

#include <functional>
#include <optional>

namespace platform::portal {

// A screen-sharing session of the desktop portal (org.freedesktop.portal.ScreenCast) over the
// session bus: the monitors the user allows, their PipeWire nodes and places, the pointer as
// metadata where the desktop offers it. Every call is asynchronous: nothing waits on the GUI
// thread.
class PortalSession : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    struct Stream {
        quint32 node = 0;
        QRect logical; // the stream's place on the virtual screen
    };
    enum class Failure {
        NoPortal, // no portal answered, or it offers no screen sharing of monitors
        Refused,  // the user did not allow it
        Other,    // the portal failed otherwise
    };

    explicit PortalSession(QObject* parent = nullptr);
    ~PortalSession() override;

    // Asks for a session; `token` is the permission kept from an earlier run. Ends the session
    // held before.
    void start(const std::optional<QString>& token);

    // Ends the session held (the desktop then stops its streams).
    void close();

signals:
    // The session runs: `fd` is the PipeWire remote (the receiver owns it), `restoreToken` the
    // permission to keep (empty when the desktop gave none), `pointerMetadata` whether the
    // streams carry the pointer's position.
    void started(int fd, const QVector<platform::portal::PortalSession::Stream>& streams,
                 const QString& restoreToken, bool pointerMetadata);
    void failed(platform::portal::PortalSession::Failure failure, const QString& detail);
    // The desktop ended the session (sharing stopped from its indicator, for one).
    void closed();

private slots:
    void onResponse(uint response, const QVariantMap& results);
    void onSessionClosed();

private:
    using Answer = std::function<void(uint, const QVariantMap&)>;
    void request(const QString& method, const QVariantList& args, const QString& token,
                 Answer answer);
    void call(const QString& method, const QVariantList& args,
              std::function<void(const QDBusMessage&)> answer);
    void fail(Failure failure, const QString& detail);
    void setDialogWaits(bool waits);
    void selectSources();
    void startStreams();
    void openRemote(const QVector<Stream>& streams, const QString& restoreToken);
    QString newToken();

    int m_generation = 0;
    int m_serial = 0;
    uint m_cursorModes = 0;
    std::optional<QString> m_restoreToken;
    QString m_sessionPath;
    QString m_requestPath;
    Answer m_answer;
    bool m_dialogWaits = false; // the desktop's dialog, told to the program's windows
};

// A window as the portal names an X11 window for its dialogs to come above ("x11:" and the
// window's id in hexadecimal); empty for no window (0).
QString x11ParentWindow(WId id);

// Reads the streams of a Start answer (a(ua{sv})); exposed for the tests.
QVector<PortalSession::Stream> streamsFromResults(const QVariantMap& results);

} // namespace platform::portal

Q_DECLARE_METATYPE(platform::portal::PortalSession::Stream)
