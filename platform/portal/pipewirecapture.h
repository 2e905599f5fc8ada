#pragma once

#include "screenframes.h"

#include <QObject>
#include <QVector>

#include <memory>

namespace platform::portal {

// The streams of a screen-sharing session, received through PipeWire on a thread of their own.
// Each stream's newest picture and the pointer go into `frames`; nothing waits on the GUI thread
// for a frame.
class PipeWireCapture : public QObject {
    Q_OBJECT
public:
    explicit PipeWireCapture(ScreenFrames& frames, QObject* parent = nullptr);
    ~PipeWireCapture() override;

    // Connects to the PipeWire remote `fd` (taken over, closed in every case) and to the nodes,
    // one stream each, in the order of `frames`' streams. Returns false when the connection
    // failed at once.
    bool start(int fd, const QVector<quint32>& nodes);

    // Ends every stream; the pictures stay in `frames` as copies.
    void stop();

    // At most this many pictures a second from each stream, from now on and for the streams
    // started later (0: the few the tick needs). The producer reports the pointer no faster.
    void setFramesPerSecond(int framesPerSecond);

    // Whether a stream that delivered pictures is paused now (waiting for its producer).
    bool anyPaused() const;

signals:
    // A stream ended or the connection broke (queued to the GUI thread; once per start).
    void ended();
    // A stream that delivered pictures paused (queued to the GUI thread).
    void paused();
    // A stream negotiated buffers without the pointer's position (queued; once per start).
    void noPointerMetadata();

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
    ScreenFrames& m_frames;
    int m_framesPerSecond; // as set; taken by each start
};

} // namespace platform::portal
