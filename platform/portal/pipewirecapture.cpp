#include "pipewirecapture.h"

#include "spabuffer.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

Q_LOGGING_CATEGORY(lcPipeWire, "lupe.wayland", QtWarningMsg)

namespace platform::portal {

namespace {

// The tick copies about seven times a second; every frame costs the desktop a read-back, so no
// more are asked for unless the view follows each motion.
constexpr int kMaxFramesPerSecond = 7;

// Buffers asked of the producer: one holds the picture shown; one given back reaches the producer
// only at its next cycle; two are the producer's, which may send a picture and a pointer report
// back to back. With three GNOME now and then had none left for the pointer's last report and
// dropped it, and the view stayed at the old place until the pointer moved again; with two it
// sends fewer pictures. Each is a whole monitor (5 MiB at 1280 x 1024), of which the program
// keeps only the pages it read of the one it holds; a producer left to choose hands out 16.
constexpr int kBuffers = 4;

// The room a cursor's metadata needs with a picture of w x h; desktops announce up to 384 x 384,
// and a range that stops below theirs loses the metadata without an error.
constexpr int cursorMetaSize(int w, int h) {
    // The picture counts four bytes a pixel after the two headers. With headers of 28 and 20
    // bytes, 64 x 64 needs 48 + 16384 = 16432 bytes.
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

// The room for n rectangles of damage; desktops fill up to 32 and fall back to the whole picture
// where theirs do not fit.
constexpr int kMaxDamageRegions = 64;
// A region is 16 bytes, so 16 of them take 256 bytes and the 64 allowed take 1024.
constexpr int damageMetaSize(int n) {
    return int(sizeof(spa_meta_region)) * n;
}

// The pages of a buffer's picture that the view read leave the program's memory: they stay in
// the producer's file, and a later read brings them back. Only for memory mapped from a file of
// the producer's (MemFd), where nothing is lost. Called as the buffer goes back.
void forgetPages(const spa_buffer* buffer) {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    for (uint32_t i = 0; i < buffer->n_datas; ++i) {
        const spa_data& d = buffer->datas[i];
        if (d.type != SPA_DATA_MemFd || d.data == nullptr || d.maxsize == 0)
            continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(d.data) & ~(page - 1);
        const auto end =
            (reinterpret_cast<std::uintptr_t>(d.data) + d.maxsize + page - 1) & ~(page - 1);
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }
}

// The formats the streams take, at most `framesPerSecond` pictures (and pointer reports, which
// the producer sends no faster) a second.
const spa_pod* formatParam(spa_pod_builder& b, int framesPerSecond) {
    const spa_rectangle defSize = SPA_RECTANGLE(1280, 1024);
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction noRate = SPA_FRACTION(0, 1);
    const spa_fraction maxRate = SPA_FRACTION(uint32_t(framesPerSecond), 1);
    const spa_fraction minRate = SPA_FRACTION(1, 1);
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&noRate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &minRate, &maxRate)));
}

// Has to run before any other PipeWire call. start() calls it each time; the once_flag lets the
// first call through, even with several captures on different threads.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Maps the formats that start() offers; a format added there needs a case here too. For nullopt,
// onParamChanged leaves the stream's state alone and sends no buffer request.
std::optional<PixelLayout> layoutOf(spa_video_format f) {
    switch (f) {
    case SPA_VIDEO_FORMAT_BGRx:
        return PixelLayout::BGRx;
    case SPA_VIDEO_FORMAT_BGRA:
        return PixelLayout::BGRA;
    case SPA_VIDEO_FORMAT_RGBx:
        return PixelLayout::RGBx;
    case SPA_VIDEO_FORMAT_RGBA:
        return PixelLayout::RGBA;
    default:
        return std::nullopt;
    }
}

} // namespace

struct PipeWireCapture::Loop {
    struct Stream {
        Loop* loop = nullptr;
        int index = 0;
        pw_stream* stream = nullptr;
        spa_hook listener{};
        PixelLayout layout = PixelLayout::BGRx;
        bool formatKnown = false;
        int width = 0;
        int height = 0;
        bool checkedMeta = false;
        int buffers = 0; // handed out by the producer now
        // Set at the first STREAMING state and never cleared, so the pause a stream passes through
        // while it is being set up does not count as one.
        bool streamed = false;
        bool paused = false;
    };

    PipeWireCapture* owner = nullptr;
    ScreenFrames* frames = nullptr;
    pw_thread_loop* thread = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    // The ids start() was given; onGlobalRemoved compares removed objects with them.
    std::vector<uint32_t> nodes;
    // Held by pointer because PipeWire keeps each Stream's address and its listener hook; growing
    // the vector must not move them.
    std::vector<std::unique_ptr<Stream>> streams;
    std::atomic<bool> endedSent{false};
    std::atomic<bool> noMetaSent{false};
    // How many streams have `paused` set. Atomic because anyPaused() reads it without the loop
    // lock.
    std::atomic<int> pausedStreams{0};

    void tellEnded() {
        // Several callbacks can report the same ending, such as a broken core and each of its
        // streams. exchange returns the old value, so the first one sends the signal and later
        // ones find true.
        if (!endedSent.exchange(true))
            QMetaObject::invokeMethod(owner, &PipeWireCapture::ended, Qt::QueuedConnection);
    }

    static void onCoreError(void* data, uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Loop*>(data);
        qCInfo(lcPipeWire) << "PipeWire error on" << id << spa_strerror(res) << message;
        // An error on the core concerns the whole connection. Others are just logged here; a
        // stream that fails reports it through onStateChanged.
        if (id == PW_ID_CORE)
            self->tellEnded();
    }

    // A stream's node went away (the desktop stopped sharing, a monitor was unplugged): the
    // stream itself only pauses, waiting for a node that never comes back.
    static void onGlobalRemoved(void* data, uint32_t id) {
        auto* self = static_cast<Loop*>(data);
        // The registry reports every object that leaves the PipeWire graph, most of them none of
        // ours.
        if (std::find(self->nodes.begin(), self->nodes.end(), id) == self->nodes.end())
            return;
        qCInfo(lcPipeWire) << "node" << id << "removed";
        self->tellEnded();
    }

    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state,
                               const char* error) {
        auto* s = static_cast<Stream*>(data);
        qCInfo(lcPipeWire) << "stream" << s->index << pw_stream_state_as_string(old) << "->"
                           << pw_stream_state_as_string(state) << (error ? error : "");
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            s->loop->tellEnded();
        // A stream whose producer went pauses and waits for it; so does one that a desktop
        // holds back for a moment. The owner decides after a while.
        const bool paused = s->streamed && state == PW_STREAM_STATE_PAUSED;
        // Counts changes, not events: streaming to paused adds 1, and leaving the pause for any
        // other state, an error included, takes it off again. A repeated state changes nothing, so
        // the counter stays equal to the number of streams with `paused` set.
        if (paused != s->paused) {
            s->paused = paused;
            s->loop->pausedStreams += paused ? 1 : -1;
            if (paused)
                QMetaObject::invokeMethod(s->loop->owner, &PipeWireCapture::paused,
                                          Qt::QueuedConnection);
        }
        if (state == PW_STREAM_STATE_STREAMING)
            s->streamed = true;
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* s = static_cast<Stream*>(data);
        if (param == nullptr || id != SPA_PARAM_Format)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        const auto layout = layoutOf(info.format);
        if (!layout)
            return;
        s->layout = *layout;
        s->width = int(info.size.width);
        s->height = int(info.size.height);
        s->formatKnown = s->width > 0 && s->height > 0;
        qCInfo(lcPipeWire) << "stream" << s->index << "format" << int(info.format)
                           << info.size.width << "x" << info.size.height << "at most"
                           << info.max_framerate.num << "/" << info.max_framerate.denom
                           << "pictures a second";

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[7];
        // Buffers in shared memory only: the pictures are read by the processor. A fixed count
        // (a range would settle on the producer's default); a producer that cannot give that
        // many matches the second, which leaves the count to it.
        constexpr int memory = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_Int(kBuffers), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(memory)));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(memory)));
        // Metadata of `type` in `least` to `most` bytes, `wanted` where the producer leaves it
        // open.
        const auto meta = [&b](uint32_t type, int wanted, int least, int most) {
            return static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(type), SPA_PARAM_META_size,
                SPA_POD_CHOICE_RANGE_Int(wanted, least, most)));
        };
        constexpr int header = sizeof(spa_meta_header);
        params[2] = meta(SPA_META_Header, header, header, header);
        params[3] = meta(SPA_META_Cursor, cursorMetaSize(64, 64), cursorMetaSize(1, 1),
                         cursorMetaSize(1024, 1024));
        // Where each picture changed: pictures that change elsewhere than the view wake nothing.
        params[4] = meta(SPA_META_VideoDamage, damageMetaSize(16), damageMetaSize(1),
                         damageMetaSize(kMaxDamageRegions));
        // The part of each picture that shows the source, and how the producer turned it (a
        // rotated monitor's pictures may come unturned).
        constexpr int crop = sizeof(spa_meta_region), turn = sizeof(spa_meta_videotransform);
        params[5] = meta(SPA_META_VideoCrop, crop, crop, crop);
        params[6] = meta(SPA_META_VideoTransform, turn, turn, turn);
        pw_stream_update_params(s->stream, params, 7);
    }

    static void onAddBuffer(void* data, pw_buffer*) { ++static_cast<Stream*>(data)->buffers; }

    // The stream takes a buffer away (renegotiation, the producer going): the picture held in it
    // is copied first.
    static void onRemoveBuffer(void* data, pw_buffer* b) {
        auto* s = static_cast<Stream*>(data);
        --s->buffers;
        s->loop->frames->bufferGone(s->index, b);
    }

    static void onProcess(void* data) {
        auto* s = static_cast<Stream*>(data);
        Loop* loop = s->loop;
        pw_buffer* newest = nullptr;
        BufferContent picture;
        // The damage of every picture taken here, the ones given back unseen too.
        std::optional<QVector<QRect>> damage = QVector<QRect>();
        // Every buffer waiting is taken: the newest picture is held, the rest go back at once.
        while (pw_buffer* b = pw_stream_dequeue_buffer(s->stream)) {
            const BufferContent c = s->formatKnown ? readBuffer(b->buffer, s->width, s->height)
                                                   : readBuffer(b->buffer, 0, 0);
            if (!s->checkedMeta) {
                s->checkedMeta = true;
                const spa_meta* cursor = spa_buffer_find_meta(b->buffer, SPA_META_Cursor);
                qCInfo(lcPipeWire)
                    << "stream" << s->index << "buffers" << s->buffers << "pointer metadata"
                    << (cursor != nullptr ? int(cursor->size) : 0) << "bytes, damage metadata"
                    << (spa_buffer_find_meta(b->buffer, SPA_META_VideoDamage) != nullptr)
                    << "crop metadata"
                    << (spa_buffer_find_meta(b->buffer, SPA_META_VideoCrop) != nullptr)
                    << "turn metadata"
                    << (spa_buffer_find_meta(b->buffer, SPA_META_VideoTransform) != nullptr);
                if (!c.pointerMeta && !loop->noMetaSent.exchange(true))
                    QMetaObject::invokeMethod(loop->owner, &PipeWireCapture::noPointerMetadata,
                                              Qt::QueuedConnection);
            }
            if (c.pointer)
                loop->frames->offerPointer(s->index, *c.pointer);
            if (c.data == nullptr) {
                // Only the pointer moved: the picture held stays.
                pw_stream_queue_buffer(s->stream, b);
                continue;
            }
            if (newest != nullptr)
                pw_stream_queue_buffer(s->stream, newest);
            newest = b;
            picture = c;
            if (!c.damage)
                damage.reset();
            else if (damage)
                *damage += *c.damage;
        }
        if (newest == nullptr)
            return;
        HeldPicture pic;
        pic.data = picture.data;
        pic.stride = picture.stride;
        pic.layout = s->layout;
        pic.width = picture.width;
        pic.height = picture.height;
        pic.orientation = picture.orientation;
        pw_stream* stream = s->stream;
        pic.release = [stream, newest] {
            forgetPages(newest->buffer);
            pw_stream_queue_buffer(stream, newest);
        };
        pic.tag = newest;
        pic.damage = std::move(damage);
        loop->frames->offerPicture(s->index, std::move(pic));
    }

    // Ends the streams and the connection; the thread keeps running. Called with the loop
    // locked.
    void disconnect() {
        // Our own ending is no news; the held buffers go back before their streams go.
        endedSent = true;
        frames->keepPictures();
        // The listener goes first, so that the state changes and buffer removals caused by
        // destroying the stream do not call back into a Stream about to be freed.
        for (auto& s : streams) {
            spa_hook_remove(&s->listener);
            pw_stream_destroy(s->stream);
        }
        streams.clear();
        nodes.clear();
        // With the listeners gone, no callback would take the paused streams off the count any
        // more.
        pausedStreams = 0;
        // The registry is a proxy living on the core, so it goes before the connection. Both
        // pointers are set to null, which lets disconnect() run again without harm, as it does
        // when stop() is followed by start() or the destructor.
        if (registry != nullptr) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (core != nullptr) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
    }
};

PipeWireCapture::PipeWireCapture(ScreenFrames& frames, QObject* parent)
    : QObject(parent), m_frames(frames), m_framesPerSecond(kMaxFramesPerSecond) {}

// The order matters: the streams end under the lock, then the thread is stopped without it, since
// stopping waits for the thread to finish. The context runs on the thread's loop and so is
// destroyed before it.
PipeWireCapture::~PipeWireCapture() {
    stop();
    if (m_loop) {
        pw_thread_loop_stop(m_loop->thread);
        if (m_loop->context != nullptr)
            pw_context_destroy(m_loop->context);
        pw_thread_loop_destroy(m_loop->thread);
    }
}

bool PipeWireCapture::start(int fd, const QVector<quint32>& nodes) {
    initOnce();
    stop();
    if (!m_loop) {
        auto loop = std::make_unique<Loop>();
        loop->owner = this;
        loop->frames = &m_frames;
        loop->thread = pw_thread_loop_new("lupe-screencast", nullptr);
        if (loop->thread == nullptr) {
            ::close(fd);
            return false;
        }
        // PipeWire locks every buffer it maps into memory, which makes each of them count
        // wholly towards the program's memory; only the pixels under the view are read.
        loop->context = pw_context_new(pw_thread_loop_get_loop(loop->thread),
                                       pw_properties_new("mem.allow-mlock", "false", nullptr), 0);
        if (loop->context == nullptr || pw_thread_loop_start(loop->thread) < 0) {
            if (loop->context != nullptr)
                pw_context_destroy(loop->context);
            pw_thread_loop_destroy(loop->thread);
            ::close(fd);
            return false;
        }
        m_loop = std::move(loop);
    }

    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &Loop::onCoreError;
        return e;
    }();
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &Loop::onStateChanged;
        e.param_changed = &Loop::onParamChanged;
        e.process = &Loop::onProcess;
        e.add_buffer = &Loop::onAddBuffer;
        e.remove_buffer = &Loop::onRemoveBuffer;
        return e;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global_remove = &Loop::onGlobalRemoved;
        return e;
    }();
    Loop& l = *m_loop;
    l.endedSent = false;
    l.noMetaSent = false;
    pw_thread_loop_lock(l.thread);
    // The core owns the descriptor from here on, on failure too.
    l.core = pw_context_connect_fd(l.context, fd, nullptr, 0);
    if (l.core == nullptr) {
        pw_thread_loop_unlock(l.thread);
        qCInfo(lcPipeWire) << "cannot connect to the PipeWire remote";
        return false;
    }
    pw_core_add_listener(l.core, &l.coreListener, &coreEvents, &l);
    l.nodes.assign(nodes.begin(), nodes.end());
    l.registry = pw_core_get_registry(l.core, PW_VERSION_REGISTRY, 0);
    if (l.registry != nullptr)
        pw_registry_add_listener(l.registry, &l.registryListener, &registryEvents, &l);
    for (int i = 0; i < nodes.size(); ++i) {
        auto s = std::make_unique<Loop::Stream>();
        s->loop = &l;
        s->index = i;
        s->stream =
            pw_stream_new(l.core, "lupe",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (s->stream == nullptr)
            continue;
        pw_stream_add_listener(s->stream, &s->listener, &streamEvents, s.get());

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1] = {formatParam(b, m_framesPerSecond)};
        const int res = pw_stream_connect(
            s->stream, PW_DIRECTION_INPUT, nodes[i],
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1);
        if (res < 0)
            qCInfo(lcPipeWire) << "cannot connect to node" << nodes[i] << spa_strerror(res);
        l.streams.push_back(std::move(s));
    }
    pw_thread_loop_unlock(l.thread);
    return true;
}

void PipeWireCapture::setFramesPerSecond(int framesPerSecond) {
    const int fps = framesPerSecond > 0 ? framesPerSecond : kMaxFramesPerSecond;
    if (fps == m_framesPerSecond)
        return;
    m_framesPerSecond = fps;
    qCInfo(lcPipeWire) << "at most" << fps << "pictures a second asked for";
    if (!m_loop)
        return;
    // The streams offer the new formats; the producer settles on one anew.
    pw_thread_loop_lock(m_loop->thread);
    for (auto& s : m_loop->streams) {
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1] = {formatParam(b, fps)};
        pw_stream_update_params(s->stream, params, 1);
    }
    pw_thread_loop_unlock(m_loop->thread);
}

// Takes no lock, so the caller never waits for a callback in progress.
bool PipeWireCapture::anyPaused() const {
    return m_loop && m_loop->pausedStreams > 0;
}

void PipeWireCapture::stop() {
    if (!m_loop)
        return;
    // Waits for a running callback to finish; once the lock is released, no listener is left to
    // call. Signals queued before that can still arrive afterwards, so the owner must cope with a
    // late one.
    pw_thread_loop_lock(m_loop->thread);
    m_loop->disconnect();
    pw_thread_loop_unlock(m_loop->thread);
}

} // namespace platform::portal
