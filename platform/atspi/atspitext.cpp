#include "atspitext.h"

#include "atspiclient.h"

#include "platform/focus.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcText, "lupe.text", QtWarningMsg)

namespace platform {

namespace atspi {

namespace {

// Text granularities (GetStringAtOffset), and the boundaries of the older GetTextAtOffset
// that some toolkits (Qt) answer instead; none for paragraphs.
constexpr std::uint32_t kWord = 1;
constexpr std::uint32_t kLine = 3;
constexpr std::uint32_t kParagraph = 4;
std::optional<std::uint32_t> boundaryOf(std::uint32_t granularity) {
    if (granularity == kWord)
        return 1u; // WORD_START
    if (granularity == kLine)
        return 5u; // LINE_START
    return std::nullopt;
}
// How many programs and windows are looked at, how deep the search for the accessible at the
// point goes, and the longest paragraph taken (a longer one gives its line).
constexpr int kMaxPrograms = 256;
constexpr int kMaxWindows = 32;
constexpr int kMaxDepth = 32;
constexpr int kMaxChildren = 512;
constexpr int kMaxParagraph = 4000;
// How long a program may take to answer here.
constexpr int kTextTimeoutMs = 1000;
// How many accessibles from the deepest one up are asked for a text.
constexpr int kTextTries = 3;

} // namespace

// The part of the reader on its own thread.
class TextWorker : public QObject {
    Q_OBJECT
public:
    explicit TextWorker(AtspiTextReader* reader) : m_reader(reader) {}

    void find(int generation, QPoint point);

private:
    struct Chain {
        int generation = 0;
        QPoint point;   // device pixels
        QPoint logical; // in the program's pixels
        double scale = 1.0;
        int waiting = 0;
        std::optional<ObjectRef> window;
        bool windowActive = false;
        double windowScale = 1.0;
        std::vector<ObjectRef> path; // from the window down
        PointText found;
        int offset = -1;
        int start = 0; // the paragraph's first character's offset
    };
    using ChainPtr = std::shared_ptr<Chain>;

    bool stale(const ChainPtr& c) const { return c->generation != m_newest; }
    void finish(const ChainPtr& c, bool found);
    void next();
    void windows(const ChainPtr& c);
    // Whether a window shows the point; `done` once it is known.
    void look(const ChainPtr& c, const ObjectRef& window, double scale,
              const std::function<void()>& done);
    void descend(const ChainPtr& c);
    void childAt(const ChainPtr& c);
    void textAt(const ChainPtr& c, int tries);
    void paragraph(const ChainPtr& c, const ObjectRef& o, std::uint32_t granularity);
    // The word, line or paragraph at the chain's offset, asked the newer way and else the older.
    void around(const ChainPtr& c, const ObjectRef& o, std::uint32_t granularity,
                std::function<void(const std::optional<TextPart>&)> done);
    void details(const ChainPtr& c, const ObjectRef& o);

    // A call with the longer timeout of text questions: a large document may take a while to
    // find a point, and this thread has nothing else to do meanwhile.
    void call(const ObjectRef& o, const QString& interface, const QString& method,
              const QVariantList& args, const char* signature, Client::Done done) {
        m_client.call(o, interface, method, args, signature, std::move(done), kTextTimeoutMs);
    }

    AtspiTextReader* m_reader;
    Client m_client{this};
    int m_newest = 0;
    bool m_busy = false;
    std::optional<std::pair<int, QPoint>> m_waiting;
};

void TextWorker::find(int generation, QPoint point) {
    m_newest = generation;
    m_waiting = std::make_pair(generation, point);
    if (!m_busy)
        next();
}

void TextWorker::next() {
    if (!m_waiting || m_busy)
        return;
    auto c = std::make_shared<Chain>();
    c->generation = m_waiting->first;
    c->point = m_waiting->second;
    m_waiting.reset();
    if (c->generation <= 0)
        return; // a cancel
    m_busy = true;
    m_client.connectToBus([this, c](bool ok, const QString& why) {
        if (!ok) {
            qCInfo(lcText) << "no accessibility bus:" << why;
            finish(c, false);
            return;
        }
        windows(c);
    });
}

void TextWorker::finish(const ChainPtr& c, bool found) {
    m_busy = false;
    if (!stale(c)) {
        std::optional<PointText> text;
        if (found)
            text = c->found;
        m_reader->post(c->generation, c->point, text);
    }
    next();
}

void TextWorker::windows(const ChainPtr& c) {
    // The programs, their windows, and of those the one at the point that is showing (the
    // active one where several are).
    call({kRegistry, kRootPath}, kAccessible, QStringLiteral("GetChildren"), {}, "a(so)",
         [this, c](const std::optional<QDBusMessage>& reply) {
             const auto apps = reply ? childrenReply(*reply, kMaxPrograms) : std::nullopt;
             if (stale(c) || !apps || apps->empty()) {
                 finish(c, false);
                 return;
             }
             c->waiting = static_cast<int>(apps->size());
             auto done = [this, c] {
                 if (--c->waiting > 0)
                     return;
                 if (stale(c) || !c->window) {
                     finish(c, false);
                     return;
                 }
                 qCDebug(lcText) << "window at" << c->point << c->window->bus << c->window->path;
                 c->scale = c->windowScale;
                 c->logical = QPoint(static_cast<int>(std::floor(c->point.x() / c->scale)),
                                     static_cast<int>(std::floor(c->point.y() / c->scale)));
                 c->path = {*c->window};
                 descend(c);
             };
             for (const ObjectRef& app : *apps) {
                 m_client.program(app.bus, [this, c, app, done](const auto& program) {
                     if (!program || program->own || stale(c)) {
                         done();
                         return;
                     }
                     const double scale = program->scale;
                     call(app, kAccessible, QStringLiteral("GetChildren"), {}, "a(so)",
                          [this, c, done, scale](const std::optional<QDBusMessage>& reply) {
                              const auto frames =
                                  reply ? childrenReply(*reply, kMaxWindows) : std::nullopt;
                              if (!frames || frames->empty() || stale(c)) {
                                  done();
                                  return;
                              }
                              c->waiting += static_cast<int>(frames->size());
                              done(); // the program's own count
                              for (const ObjectRef& f : *frames)
                                  look(c, f, scale, done);
                          });
                 });
             }
         });
}

void TextWorker::look(const ChainPtr& c, const ObjectRef& window, double scale,
                      const std::function<void()>& done) {
    struct Seen {
        std::optional<std::vector<std::uint32_t>> states;
        std::optional<RawRect> extents;
        int answers = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto both = [c, window, scale, done, seen] {
        if (++seen->answers < 2)
            return;
        const auto place = seen->extents ? plausible(*seen->extents) : std::nullopt;
        if (seen->states && hasState(*seen->states, kStateShowing) && place &&
            toDevicePixels(*place, scale).contains(c->point)) {
            const bool active = hasState(*seen->states, kStateActive);
            if (!c->window || (active && !c->windowActive)) {
                c->window = window;
                c->windowActive = active;
                c->windowScale = scale;
            }
        }
        done();
    };
    call(window, kAccessible, QStringLiteral("GetState"), {}, "au",
         [seen, both](const std::optional<QDBusMessage>& reply) {
             if (reply)
                 seen->states = stateReply(*reply);
             both();
         });
    call(window, kComponent, QStringLiteral("GetExtents"), {kScreenCoords}, "(iiii)",
         [seen, both](const std::optional<QDBusMessage>& reply) {
             if (reply)
                 seen->extents = extentsReply(*reply);
             both();
         });
}

void TextWorker::descend(const ChainPtr& c) {
    const ObjectRef here = c->path.back();
    call(here, kComponent, QStringLiteral("GetAccessibleAtPoint"),
         {c->logical.x(), c->logical.y(), kScreenCoords}, "(so)",
         [this, c, here](const std::optional<QDBusMessage>& reply) {
             if (stale(c)) {
                 finish(c, false);
                 return;
             }
             const auto child = reply ? objectReply(*reply) : std::nullopt;
             if (child && !(*child == here) && static_cast<int>(c->path.size()) < kMaxDepth &&
                 std::find(c->path.begin(), c->path.end(), *child) == c->path.end()) {
                 c->path.push_back(*child);
                 descend(c);
                 return;
             }
             if (child || static_cast<int>(c->path.size()) >= kMaxDepth) {
                 textAt(c, kTextTries);
                 return;
             }
             childAt(c);
         });
}

void TextWorker::childAt(const ChainPtr& c) {
    // Some programs find no child at a point (LibreOffice's documents, GTK's notebooks): their
    // children are looked at one by one, and an only child is taken where it tells a place
    // that is not its own (a notebook's page tells its tab's).
    const ObjectRef here = c->path.back();
    call(here, kAccessible, QStringLiteral("GetChildren"), {}, "a(so)",
         [this, c, here](const std::optional<QDBusMessage>& reply) {
             const auto children = reply ? childrenReply(*reply, kMaxChildren) : std::nullopt;
             if (stale(c) || !children || children->empty()) {
                 qCDebug(lcText) << "deepest at the point:" << here.path << bool(reply);
                 textAt(c, kTextTries);
                 return;
             }
             auto waiting = std::make_shared<int>(static_cast<int>(children->size()));
             auto found = std::make_shared<std::optional<ObjectRef>>();
             const bool onlyChild = children->size() == 1;
             for (const ObjectRef& child : *children) {
                 call(child, kComponent, QStringLiteral("GetExtents"), {kScreenCoords}, "(iiii)",
                      [this, c, child, waiting, found, onlyChild](const auto& reply) {
                          const auto r = reply ? extentsReply(*reply) : std::nullopt;
                          const auto place = r ? plausible(*r) : std::nullopt;
                          if (!*found && place && place->contains(c->logical))
                              *found = child;
                          if (onlyChild && !*found && reply &&
                              std::find(c->path.begin(), c->path.end(), child) == c->path.end())
                              *found = child;
                          if (--*waiting > 0)
                              return;
                          if (stale(c)) {
                              finish(c, false);
                              return;
                          }
                          if (*found) {
                              c->path.push_back(**found);
                              descend(c);
                              return;
                          }
                          textAt(c, kTextTries);
                      });
             }
         });
}

void TextWorker::textAt(const ChainPtr& c, int tries) {
    if (tries <= 0 || c->path.size() <= 1) {
        finish(c, false); // the window itself is no text
        return;
    }
    const ObjectRef o = c->path.back();
    call(o, kText, QStringLiteral("GetOffsetAtPoint"),
         {c->logical.x(), c->logical.y(), kScreenCoords}, "i",
         [this, c, o, tries](const std::optional<QDBusMessage>& reply) {
             if (stale(c)) {
                 finish(c, false);
                 return;
             }
             const int offset = (reply ? intReply(*reply) : std::nullopt).value_or(-1);
             qCDebug(lcText) << "offset at the point in" << o.path << offset;
             if (offset < 0) {
                 c->path.pop_back();
                 textAt(c, tries - 1);
                 return;
             }
             c->offset = offset;
             paragraph(c, o, kParagraph);
         });
}

void TextWorker::around(const ChainPtr& c, const ObjectRef& o, std::uint32_t granularity,
                        std::function<void(const std::optional<TextPart>&)> done) {
    call(o, kText, QStringLiteral("GetStringAtOffset"), {c->offset, granularity}, "sii",
         [this, c, o, granularity, done](const std::optional<QDBusMessage>& reply) {
             const auto part = reply ? textPartReply(*reply) : std::nullopt;
             const auto boundary = boundaryOf(granularity);
             if ((part && !part->text.isEmpty()) || !boundary || stale(c)) {
                 done(part);
                 return;
             }
             call(o, kText, QStringLiteral("GetTextAtOffset"), {c->offset, *boundary}, "sii",
                  [done](const std::optional<QDBusMessage>& reply) {
                      done(reply ? textPartReply(*reply) : std::nullopt);
                  });
         });
}

void TextWorker::paragraph(const ChainPtr& c, const ObjectRef& o, std::uint32_t granularity) {
    around(c, o, granularity, [this, c, o, granularity](const std::optional<TextPart>& part) {
        if (stale(c)) {
            finish(c, false);
            return;
        }
        const bool fits = part && part->text.size() <= kMaxParagraph && c->offset >= part->start &&
                          c->offset <= part->end;
        if (!fits) {
            if (granularity == kParagraph)
                paragraph(c, o, kLine);
            else
                finish(c, false);
            return;
        }
        QString text = part->text;
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        if (text.trimmed().isEmpty()) {
            finish(c, false);
            return;
        }
        c->found.text = text;
        c->start = part->start;
        c->found.at =
            std::min(utf16Index(text, c->offset - part->start), static_cast<int>(text.size()));
        details(c, o);
    });
}

void TextWorker::details(const ChainPtr& c, const ObjectRef& o) {
    // The word, the character's size and the language: each may fail alone.
    c->waiting = 3;
    auto done = [this, c] {
        if (--c->waiting == 0)
            finish(c, !stale(c));
    };
    around(c, o, kWord, [c, done](const std::optional<TextPart>& word) {
        if (word && word->end > word->start) {
            const QString& t = c->found.text;
            c->found.wordStart = utf16Index(t, std::max(0, word->start - c->start));
            c->found.wordEnd = utf16Index(t, std::max(0, word->end - c->start));
            // The word without the spaces after it.
            while (c->found.wordEnd > c->found.wordStart && t.at(c->found.wordEnd - 1).isSpace())
                --c->found.wordEnd;
        }
        done();
    });
    call(o, kText, QStringLiteral("GetCharacterExtents"), {c->offset, kScreenCoords}, "iiii",
         [c, done](const std::optional<QDBusMessage>& reply) {
             const auto r = reply ? characterExtentsReply(*reply) : std::nullopt;
             if (r && r->height > 0 && r->height < (1 << 12))
                 c->found.charHeight = static_cast<int>(std::lround(r->height * c->scale));
             done();
         });
    call(o, kText, QStringLiteral("GetAttributeValue"), {c->offset, QStringLiteral("language")},
         "s", [this, c, o, done](const std::optional<QDBusMessage>& reply) {
             const auto lang = reply ? stringReply(*reply) : std::nullopt;
             if (lang && !lang->isEmpty() && lang->size() < 64) {
                 c->found.language = *lang;
                 done();
                 return;
             }
             m_client.property(o, kAccessible, QStringLiteral("Locale"),
                               [c, done](const std::optional<QDBusMessage>& reply) {
                                   const auto locale =
                                       reply ? stringProperty(*reply) : std::nullopt;
                                   if (locale && locale->size() < 64)
                                       c->found.language = *locale;
                                   done();
                               });
         });
}

} // namespace atspi

AtspiTextReader::AtspiTextReader()
    : m_thread(QStringLiteral("lupe-text"), [this] { m_worker = nullptr; }) {
    m_worker = m_thread.run(new atspi::TextWorker(this));
}

AtspiTextReader::~AtspiTextReader() {
    m_thread.stop();
}

void AtspiTextReader::ask(QPoint point) {
    if (m_worker == nullptr)
        return;
    const int generation = ++m_generation;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, generation, point] { w->find(generation, point); },
        Qt::QueuedConnection);
}

void AtspiTextReader::cancel() {
    if (m_worker == nullptr)
        return;
    ++m_generation;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->find(0, {}); }, Qt::QueuedConnection);
}

void AtspiTextReader::post(int generation, QPoint point, const std::optional<PointText>& text) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, point, text] {
            if (generation == m_generation)
                tell(point, text);
        },
        Qt::QueuedConnection);
}

} // namespace platform

#include "atspitext.moc"
