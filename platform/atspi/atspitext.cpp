#include "atspitext.h"

#include "atspiclient.h"

#include "platform/focus.h"
#include "platform/platform.h"
#include "platform/windows.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSet>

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
// Reading on: how many empty paragraphs are passed over in one text, how many levels up the
// document the next text is looked for, and how many objects after the one read are looked at
// on each level.
constexpr int kMaxSkips = 16;
constexpr int kMaxClimbs = 2;
constexpr int kMaxSiblings = 16;

// The roles of the objects that hold one block of a document's text (a paragraph, a heading,
// a web page's text leaf...): reading goes on from one to the next. Other objects (a field,
// a terminal, a text view) hold their whole text and end where it ends.
bool isBlock(std::uint32_t role) {
    constexpr std::uint32_t kListItem = 32;
    constexpr std::uint32_t kParagraphRole = 73;
    constexpr std::uint32_t kHeading = 83;
    constexpr std::uint32_t kSection = 85;
    constexpr std::uint32_t kBlockQuote = 105;
    constexpr std::uint32_t kStatic = 116;
    return role == kListItem || role == kParagraphRole || role == kHeading || role == kSection ||
           role == kBlockQuote || role == kStatic;
}

// A text that holds something to read: not only spaces and the marks of embedded objects.
bool readable(const QString& text) {
    for (const QChar ch : text)
        if (!ch.isSpace() && ch != QChar(0xFFFC))
            return true;
    return false;
}

// How many pixels lie in one of two overlapping rectangles and not in the other; nothing
// where they do not overlap.
std::optional<qint64> differing(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    if (common.isEmpty())
        return std::nullopt;
    const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    return area(a) + area(b) - 2 * area(common);
}

QString sourceOf(const ObjectRef& o) {
    return o.bus + QLatin1Char(' ') + o.path;
}

std::optional<ObjectRef> objectOf(const QString& source) {
    const qsizetype at = source.indexOf(QLatin1Char(' '));
    if (at <= 0 || at + 1 >= source.size() || source.at(at + 1) != QLatin1Char('/'))
        return std::nullopt;
    return ObjectRef{source.left(at), source.mid(at + 1)};
}

} // namespace

// The part of the reader on its own thread.
class TextWorker : public QObject {
    Q_OBJECT
public:
    explicit TextWorker(AtspiTextReader* reader) : m_reader(reader) {}

    // `top`: the topmost window at the point as the window system tells it, where it does.
    void find(int generation, QPoint point, std::optional<QRect> top);
    // The paragraph after `after`; where the range [start, end) of a text shows (characters).
    void findNext(int generation, const PointText& after);
    void findPlace(int generation, const QString& source, int start, int end);

private:
    struct Chain {
        int generation = 0;
        QPoint point;                // device pixels
        QPoint logical;              // in the program's pixels
        std::optional<QRect> top;    // the window system's topmost window there
        std::optional<qint64> apart; // how far the window taken differs from it
        double scale = 1.0;
        int waiting = 0;
        std::optional<ObjectRef> window;
        bool windowActive = false;
        double windowScale = 1.0;
        std::vector<ObjectRef> path; // from the window down
        PointText found;
        int offset = -1;
        int start = 0;     // the paragraph's first character's offset
        bool next = false; // a question for the paragraph after another
    };
    using ChainPtr = std::shared_ptr<Chain>;

    bool stale(const ChainPtr& c) const {
        return c->generation != (c->next ? m_newestNext : m_newest);
    }
    void finish(const ChainPtr& c, bool found);
    void next();
    void windows(const ChainPtr& c);
    // Whether a window shows the point; `done` once it is known.
    void look(const ChainPtr& c, const ObjectRef& window, double scale,
              const std::function<void()>& done);
    void descend(const ChainPtr& c);
    // Programs built on Chromium show their pages' text on the bus only once a client has asked
    // their application object for something: each program is asked once for its attributes.
    void wake(const ObjectRef& app);
    void childAt(const ChainPtr& c);
    void textAt(const ChainPtr& c, int tries);
    void paragraph(const ChainPtr& c, const ObjectRef& o);
    // The paragraph at the chain's offset, else its line, where it holds that offset.
    void block(const ChainPtr& c, const ObjectRef& o,
               std::function<void(const std::optional<TextPart>&)> done);
    // Takes `part` of `o` as the text found, and asks for its details.
    void take(const ChainPtr& c, const ObjectRef& o, const TextPart& part);
    // Reading on: the next paragraph of `o` from the character `from`, else the next object's.
    void nextIn(const ChainPtr& c, const ObjectRef& o, int from, int skips);
    void nextObject(const ChainPtr& c, const ObjectRef& o, int climbs);
    void firstOf(const ChainPtr& c, const ObjectRef& parent,
                 std::shared_ptr<std::vector<ObjectRef>> siblings, std::size_t i, int climbs);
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
    int m_newestNext = 0;
    int m_newestPlace = 0;
    bool m_busy = false;
    struct Asked {
        int generation = 0;
        QPoint point;
        std::optional<QRect> top;
    };
    std::optional<Asked> m_waiting;
    QSet<QString> m_woken; // the bus names of the programs woken
};

void TextWorker::find(int generation, QPoint point, std::optional<QRect> top) {
    m_newest = generation;
    m_waiting = Asked{generation, point, top};
    if (!m_busy)
        next();
}

void TextWorker::next() {
    if (!m_waiting || m_busy)
        return;
    auto c = std::make_shared<Chain>();
    c->generation = m_waiting->generation;
    c->point = m_waiting->point;
    c->top = m_waiting->top;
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
    if (c->next) {
        if (!stale(c))
            m_reader->postNext(c->generation, found ? std::optional(c->found) : std::nullopt);
        return;
    }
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
                 qCDebug(lcText) << "window at" << c->point << c->window->bus << c->window->path
                                 << "the window system's topmost there:"
                                 << c->top.value_or(QRect());
                 c->scale = c->windowScale;
                 c->logical = QPoint(static_cast<int>(std::floor(c->point.x() / c->scale)),
                                     static_cast<int>(std::floor(c->point.y() / c->scale)));
                 c->path = {*c->window};
                 descend(c);
             };
             for (const ObjectRef& app : *apps) {
                 wake(app);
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

void TextWorker::wake(const ObjectRef& app) {
    constexpr qsizetype kMaxWoken = 1024; // programs come and go: the names do not pile up
    if (m_woken.contains(app.bus))
        return;
    if (m_woken.size() >= kMaxWoken)
        m_woken.clear();
    m_woken.insert(app.bus);
    // The answer changes nothing here.
    call(app, kAccessible, QStringLiteral("GetAttributes"), {}, "a{ss}", [](const auto&) {});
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
        const QRect shown = place ? toDevicePixels(*place, scale) : QRect();
        if (seen->states && hasState(*seen->states, kStateShowing) && shown.contains(c->point)) {
            // Of the windows there, the one on top where the window system tells which that is
            // (the one whose place differs least from it: its frame may add a title bar), else
            // the active one. A window under one that is not on the bus shows nothing there.
            const bool active = hasState(*seen->states, kStateActive);
            const std::optional<qint64> apart = c->top ? differing(shown, *c->top) : std::nullopt;
            if (c->top ? apart && (!c->apart || *apart < *c->apart)
                       : !c->window || (active && !c->windowActive)) {
                c->apart = apart;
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
             paragraph(c, o);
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

void TextWorker::block(const ChainPtr& c, const ObjectRef& o,
                       std::function<void(const std::optional<TextPart>&)> done) {
    const auto holds = [c](const std::optional<TextPart>& part) {
        return part && part->text.size() <= kMaxParagraph && c->offset >= part->start &&
               c->offset <= part->end;
    };
    around(c, o, kParagraph, [this, c, o, done, holds](const std::optional<TextPart>& part) {
        if (holds(part) || stale(c)) {
            done(part);
            return;
        }
        around(c, o, kLine, [done, holds](const std::optional<TextPart>& line) {
            done(holds(line) ? line : std::nullopt);
        });
    });
}

void TextWorker::paragraph(const ChainPtr& c, const ObjectRef& o) {
    block(c, o, [this, c, o](const std::optional<TextPart>& part) {
        if (stale(c) || !part || !readable(part->text)) {
            finish(c, false);
            return;
        }
        take(c, o, *part);
    });
}

void TextWorker::take(const ChainPtr& c, const ObjectRef& o, const TextPart& part) {
    QString text = part.text;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    c->found.text = text;
    c->found.source = sourceOf(o);
    c->found.sourceStart = part.start;
    c->found.sourceEnd = part.end;
    c->start = part.start;
    c->found.at = std::min(utf16Index(text, c->offset - part.start), static_cast<int>(text.size()));
    details(c, o);
}

void TextWorker::findNext(int generation, const PointText& after) {
    m_newestNext = generation;
    const auto o = objectOf(after.source);
    auto c = std::make_shared<Chain>();
    c->generation = generation;
    c->next = true;
    if (!o || !m_client.connected() || after.sourceEnd < after.sourceStart) {
        finish(c, false);
        return;
    }
    m_client.program(o->bus, [this, c, o, after](const auto& program) {
        if (!program || program->own || stale(c)) {
            finish(c, false);
            return;
        }
        c->scale = program->scale;
        nextIn(c, *o, after.sourceEnd, kMaxSkips);
    });
}

void TextWorker::nextIn(const ChainPtr& c, const ObjectRef& o, int from, int skips) {
    c->offset = from;
    block(c, o, [this, c, o, from, skips](const std::optional<TextPart>& part) {
        if (stale(c)) {
            finish(c, false);
            return;
        }
        // The text's end gives its last paragraph again, or nothing.
        if (part && part->start >= from && part->end > from) {
            if (readable(part->text)) {
                c->offset = part->start;
                take(c, o, *part);
                return;
            }
            if (skips > 0) {
                nextIn(c, o, part->end, skips - 1); // an empty paragraph
                return;
            }
        }
        nextObject(c, o, kMaxClimbs);
    });
}

void TextWorker::nextObject(const ChainPtr& c, const ObjectRef& o, int climbs) {
    if (climbs < 0) {
        finish(c, false);
        return;
    }
    // Only a block of a document goes on into the next one: a field or a terminal ends with
    // its text.
    call(o, kAccessible, QStringLiteral("GetRole"), {}, "u",
         [this, c, o, climbs](const std::optional<QDBusMessage>& reply) {
             const auto role = reply ? uintReply(*reply) : std::nullopt;
             if (stale(c) || !role || !isBlock(*role)) {
                 finish(c, false);
                 return;
             }
             m_client.property(
                 o, kAccessible, QStringLiteral("Parent"),
                 [this, c, o, climbs](const std::optional<QDBusMessage>& reply) {
                     const auto parent = reply ? objectProperty(*reply) : std::nullopt;
                     if (stale(c) || !parent || parent->bus != o.bus) {
                         finish(c, false);
                         return;
                     }
                     call(*parent, kAccessible, QStringLiteral("GetChildren"), {}, "a(so)",
                          [this, c, o, parent, climbs](const std::optional<QDBusMessage>& reply) {
                              const auto children =
                                  reply ? childrenReply(*reply, kMaxChildren) : std::nullopt;
                              if (stale(c) || !children) {
                                  finish(c, false);
                                  return;
                              }
                              const auto at = std::find(children->begin(), children->end(), o);
                              if (at == children->end()) {
                                  finish(c, false);
                                  return;
                              }
                              auto after = std::make_shared<std::vector<ObjectRef>>(
                                  at + 1, at + 1 +
                                              std::min<std::ptrdiff_t>(kMaxSiblings,
                                                                       children->end() - at - 1));
                              firstOf(c, *parent, after, 0, climbs);
                          });
                 });
         });
}

void TextWorker::firstOf(const ChainPtr& c, const ObjectRef& parent,
                         std::shared_ptr<std::vector<ObjectRef>> siblings, std::size_t i,
                         int climbs) {
    if (i >= siblings->size()) {
        // The last block of its parent: the parent's next one (a web page's paragraph after
        // the text leaf of the one before).
        nextObject(c, parent, climbs - 1);
        return;
    }
    const ObjectRef o = (*siblings)[i];
    call(o, kAccessible, QStringLiteral("GetRole"), {}, "u",
         [this, c, parent, siblings, i, climbs, o](const std::optional<QDBusMessage>& reply) {
             const auto role = reply ? uintReply(*reply) : std::nullopt;
             if (stale(c)) {
                 finish(c, false);
                 return;
             }
             if (!role || !isBlock(*role)) {
                 finish(c, false); // the document's text ends here
                 return;
             }
             c->offset = 0;
             block(c, o, [this, c, parent, siblings, i, climbs, o](const auto& part) {
                 if (stale(c)) {
                     finish(c, false);
                     return;
                 }
                 if (part && readable(part->text)) {
                     c->offset = part->start;
                     take(c, o, *part);
                     return;
                 }
                 firstOf(c, parent, siblings, i + 1, climbs);
             });
         });
}

void TextWorker::findPlace(int generation, const QString& source, int start, int end) {
    m_newestPlace = generation;
    const auto o = objectOf(source);
    if (!o || !m_client.connected() || end <= start)
        return;
    m_client.program(o->bus, [this, generation, o, start, end](const auto& program) {
        if (!program || program->own || generation != m_newestPlace)
            return;
        const double scale = program->scale;
        call(*o, kText, QStringLiteral("GetRangeExtents"), {start, end, kScreenCoords}, "iiii",
             [this, generation, scale](const std::optional<QDBusMessage>& reply) {
                 const auto r = reply ? characterExtentsReply(*reply) : std::nullopt;
                 const auto place = r ? plausible(*r) : std::nullopt;
                 if (generation == m_newestPlace && place && !place->isEmpty())
                     m_reader->postPlace(generation, toDevicePixels(*place, scale));
             });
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

namespace {
std::optional<QRect> topWindowAt(QPoint point) {
    // Asked here: the window system's connection belongs to this thread.
    return platform::current().windows().topWindowAt(point);
}
} // namespace

AtspiTextReader::~AtspiTextReader() {
    m_thread.stop();
}

void AtspiTextReader::ask(QPoint point) {
    if (m_worker == nullptr)
        return;
    const int generation = ++m_generation;
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, generation, point, top = topWindowAt(point)] {
            w->find(generation, point, top);
        },
        Qt::QueuedConnection);
}

void AtspiTextReader::cancel() {
    if (m_worker == nullptr)
        return;
    ++m_generation;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->find(0, {}, std::nullopt); }, Qt::QueuedConnection);
}

void AtspiTextReader::askNext(const PointText& text) {
    if (m_worker == nullptr)
        return;
    const int generation = ++m_nextGeneration;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, generation, text] { w->findNext(generation, text); },
        Qt::QueuedConnection);
}

void AtspiTextReader::askPlace(const PointText& text, int start, int end) {
    if (m_worker == nullptr)
        return;
    const int generation = ++m_placeGeneration;
    const int from = text.sourceStart + characterCount(text.text, start);
    const int to = text.sourceStart + characterCount(text.text, end);
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, generation, source = text.source, from, to] {
            w->findPlace(generation, source, from, to);
        },
        Qt::QueuedConnection);
}

void AtspiTextReader::postNext(int generation, const std::optional<PointText>& next) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, next] {
            if (generation == m_nextGeneration)
                tellNext(next);
        },
        Qt::QueuedConnection);
}

void AtspiTextReader::postPlace(int generation, QRect where) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, where] {
            if (generation == m_placeGeneration)
                tellPlace(where);
        },
        Qt::QueuedConnection);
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
