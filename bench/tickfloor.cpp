// The floor of a view that looks at the pointer every 150 ms: the bench's bare Qt Widgets window
// and a 150 ms timer that asks the X server where the pointer is (one round trip on a connection
// of its own). With --copy each tick also copies the 200 x 80 pixels around the pointer through
// shared memory (a second round trip), doubles them into a 400 x 160 picture and repaints it
// through Qt, as a magnifier must while the screen under it moves. It never rests. The peer
// benchmark runs it beside Lupe: what any program ticking at Lupe's pace pays on this machine.
//
//   lupe_tickfloor [--copy]

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kW = 200;
constexpr int kH = 80;

class View : public QWidget {
public:
    QImage picture{2 * kW, 2 * kH, QImage::Format_RGB32};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, picture);
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool copy = argc > 1 && std::strcmp(argv[1], "--copy") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tick floor"));
    window.resize(430, 269);
    View view;
    view.setParent(&window);
    view.setGeometry(15, 15, 2 * kW, 2 * kH);
    view.setAttribute(Qt::WA_OpaquePaintEvent);
    view.picture.fill(Qt::black);
    window.show();

    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn) != 0)
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    uchar* shm = nullptr;
    xcb_shm_seg_t seg = 0;
    if (copy) {
        const int fd = memfd_create("tickfloor", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, kW * kH * 4) != 0)
            return 1;
        void* addr = mmap(nullptr, kW * kH * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (addr == MAP_FAILED)
            return 1;
        shm = static_cast<uchar*>(addr);
        seg = xcb_generate_id(conn);
        xcb_shm_attach_fd(conn, seg, fd, 0);
    }

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(150);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        xcb_query_pointer_reply_t* p =
            xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr);
        if (p == nullptr)
            return;
        const int x = std::max(0, p->root_x - kW / 2);
        const int y = std::max(0, p->root_y - kH / 2);
        std::free(p);
        if (!copy)
            return;
        std::free(xcb_shm_get_image_reply(conn,
                                          xcb_shm_get_image(conn, root, static_cast<int16_t>(x),
                                                            static_cast<int16_t>(y), kW, kH, ~0u,
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                                          nullptr));
        const auto* src = reinterpret_cast<const quint32*>(shm);
        for (int row = 0; row < 2 * kH; ++row) {
            auto* d = reinterpret_cast<quint32*>(view.picture.scanLine(row));
            const quint32* s = src + (row / 2) * kW;
            for (int col = 0; col < 2 * kW; ++col)
                d[col] = s[col / 2];
        }
        view.update();
    });
    tick.start();
    const int rc = app.exec();
    xcb_disconnect(conn);
    return rc;
}
