/*
 * Follows the keyboard focus and the text caret of other programs over the accessibility bus and
 * turns them into reports of places in device pixels. An event becomes the one pending request; a
 * query then asks the object for its state, extents and text in two rounds of calls, and the
 * result passes through a duplicate filter to the tracker. The worker's methods run on its own
 * thread, and the two sides exchange work through queued calls plus one mutex-guarded latest
 * report. A generation number, raised at each change of listening, lets late replies be recognised
 * and dropped. When listening starts, a bounded search looks for a focus that was already there.
 */
#include "atspifocus.h"

#include "atspiclient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcA11y, "lupe.a11y", QtWarningMsg)

namespace platform {

namespace atspi {

namespace {

const QString kRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kStatus = QStringLiteral("org.a11y.Status");

// The events the toolkits are asked to send.
const QString kFocusEvent = QStringLiteral("object:state-changed:focused");
const QString kCaretEvent = QStringLiteral("object:text-caret-moved");

// The switch is asked about on the session bus.
constexpr int kSwitchTimeoutMs = 1000;
// Queries start at most this often: the view takes one report a tick, and a flood of events
// costs one query in this time, not one an event.
constexpr int kQueryGapMs = 75;
// The search for the focus that was there before listening began: how long it may take, how
// many accessibles it looks at and asks at once, how many programs and children it takes.
constexpr int kSearchBudgetMs = 1000;
// Compared before each batch, so the count can end slightly higher: at 2000 a step still goes on
// and may take up to eight more.
constexpr int kSearchMaxNodes = 2000;
constexpr int kSearchInFlight = 8;
constexpr int kMaxChildren = 256;
constexpr int kMaxPrograms = 2000;
// GTK tells each focus change twice, within this time.
constexpr int kDuplicateMs = 100;

} // namespace

// The part of the tracker on its own thread: the client, the queries, the wake-up of programs
// and the search for the focus that was there before.
class FocusWorker : public QObject {
    Q_OBJECT
public:
    // The tracker is not owned. Its destructor stops the thread first, so the pointer holds for as
    // long as the worker runs.
    explicit FocusWorker(AtspiFocusTracker* tracker) : m_tracker(tracker) {}

    void probe();
    void listen(bool on);
    // Runs on the worker's thread through a queued call, so m_screens needs no lock.
    void setScreens(const QList<QRect>& screens) { m_screens = screens; }
    void readSwitch(std::function<void(std::optional<bool>)> done);
    void turnOnSwitch();

private slots:
    void switchChanged(const QDBusMessage& message);

private:
    // What an event asks to be looked at.
    struct Pending {
        ObjectRef source;
        bool caret = false;          // a caret event: the focus is to be checked
        // -1 stands for not told; ask() then reads CaretOffset from the object itself.
        int offset = -1;             // the caret's, where the event tells it
        std::optional<QRect> window; // where known (the search)
    };
    // What one query gathers of an accessible.
    struct Query {
        Pending what;
        double scale = 1.0;
        std::optional<std::vector<std::uint32_t>> states;
        std::optional<RawRect> extents;
        std::optional<int> caretOffset;
        std::optional<int> count;
        std::map<int, std::optional<RawRect>> characters;
        std::optional<QString> before; // the character before the caret
        // Answers still missing in the current round. Both rounds use the same counter, the second
        // starting once the first has brought it back to zero.
        int waiting = 0;
    };
    using QueryPtr = std::shared_ptr<Query>;

    void onEvent(const Event& e, bool caret);
    void onProgram(const ObjectRef& app, bool added);
    void onResumed();
    void wake(const ObjectRef& app);
    void submit(const Pending& p);
    void kick();
    void ask(const QueryPtr& q);
    void askText(const QueryPtr& q);
    void conclude(const QueryPtr& q);
    void finished();
    // A counted answer of a query; the next step once all are in.
    std::function<void(const std::optional<QDBusMessage>&)>
    answer(const QueryPtr& q, std::function<void(Query&, const QDBusMessage&)> take,
           void (FocusWorker::*next)(const QueryPtr&));
    void report(const FocusReport& r);

    void search();
    void searchStep();

    AtspiFocusTracker* m_tracker;
    Client m_client{this};
    QList<QRect> m_screens;
    bool m_listening = false;
    // Callbacks keep the value they started with and compare it later; a difference means that
    // listening was switched in between and their result no longer counts.
    int m_generation = 0;

    std::optional<Pending> m_pending; // the newest event not yet asked about
    // Set by kick() and cleared by finished(). Each way a query can end has to go through
    // finished(), or no further query would start.
    bool m_inFlight = false;
    QElapsedTimer m_lastStart;
    bool m_gapWait = false;

    FocusReport m_last;
    QElapsedTimer m_lastAt;

    // The search: what is left to look at, and how far it has come.
    struct Node {
        // An App leads to its Windows, an active Window to its Inside objects, and these to
        // further Inside objects. Only Inside objects are tested for the focus.
        enum Kind { App, Window, Inside } kind;
        ObjectRef object;
        ObjectRef window;
    };
    struct Search {
        int generation = 0;
        std::deque<Node> todo;
        int looked = 0;
        // Questions out, including the first one to the registry. Each rise needs exactly one fall
        // on every reply path, or the search loses one of its slots.
        int inFlight = 0;
        bool done = false;
        QElapsedTimer spent;
    };
    std::shared_ptr<Search> m_search;
    bool m_eventSeen = false;
    std::optional<ObjectRef> m_lastSource; // the newest event's object
};

// Makes a trial connection just to learn whether the bus answers. It is closed again unless
// listening was turned on before the answer came, as the connection is then in use.
void FocusWorker::probe() {
    m_client.connectToBus([this](bool ok, const QString& why) {
        m_tracker->postReach(ok, why);
        if (!m_listening)
            m_client.disconnectFromBus();
    });
}

// Both directions start by raising the generation and dropping what was pending. m_inFlight is
// left alone, because a query still running clears it through finished() once its replies meet the
// new generation.
void FocusWorker::listen(bool on) {
    if (on == m_listening)
        return;
    m_listening = on;
    ++m_generation;
    m_pending.reset();
    m_lastSource.reset();
    m_search.reset();
    QDBusConnection session = QDBusConnection::sessionBus();
    const QString changed = QStringLiteral("PropertiesChanged");
    if (!on) {
        session.disconnect(kLauncher, kLauncherPath, kProperties, changed, this,
                           SLOT(switchChanged(QDBusMessage)));
        if (m_client.connected()) {
            for (const QString& event : {kFocusEvent, kCaretEvent})
                m_client.call({kRegistry, kRegistryPath}, kRegistry,
                              QStringLiteral("DeregisterEvent"), {event}, "", [](const auto&) {});
            // Once the registry has been told: the connection goes, and what was known of the
            // programs with it.
            const int generation = m_generation;
            // The wait of one call timeout lets the deregistration calls go out first. If
            // listening is turned on again meanwhile, say from generation 2 to 3, the timer still
            // holds 2 and leaves the new connection open.
            QTimer::singleShot(Client::kCallTimeoutMs, this, [this, generation] {
                if (!m_listening && generation == m_generation)
                    m_client.disconnectFromBus();
            });
        }
        return;
    }
    session.connect(kLauncher, kLauncherPath, kProperties, changed, this,
                    SLOT(switchChanged(QDBusMessage)));
    // Taken after the increment above, so an off and on during connecting makes the older callback
    // return and only the newer one registers.
    const int generation = m_generation;
    m_client.connectToBus([this, generation](bool ok, const QString& why) {
        if (!m_listening || generation != m_generation)
            return;
        if (!ok) {
            qCInfo(lcA11y) << "no accessibility bus:" << why;
            return;
        }
        m_client.setSubscribed(true);
        // These connections stay when listening ends, and m_client outlives each round of
        // listening. Unique connections keep a second start from handling each event twice, and
        // the handlers check m_listening themselves.
        connect(&m_client, &Client::eventArrived, this, &FocusWorker::onEvent,
                Qt::UniqueConnection);
        connect(&m_client, &Client::programChanged, this, &FocusWorker::onProgram,
                Qt::UniqueConnection);
        connect(&m_client, &Client::eventsResumed, this, &FocusWorker::onResumed,
                Qt::UniqueConnection);
        // The toolkits send only the events that some client has asked the registry for.
        for (const QString& event : {kFocusEvent, kCaretEvent})
            m_client.call({kRegistry, kRegistryPath}, kRegistry, QStringLiteral("RegisterEvent"),
                          {event, QStringList(), QString()}, "", [event](const auto& reply) {
                              if (!reply)
                                  qCInfo(lcA11y) << "the registry did not take" << event;
                          });
        // Started after the registration calls, so that a focus change during the search can
        // arrive as an event and end it.
        search();
    });
}

void FocusWorker::onEvent(const Event& e, bool caret) {
    if (!m_listening)
        return;
    // In a focus event detail1 is the new state, 1 for gained; in a caret event it is the caret's
    // offset, so the test must not apply there.
    if (!caret && e.detail1 != 1)
        return; // the focus left
    m_eventSeen = true;
    m_lastSource = e.source;
    // A focus event carries no offset, hence the -1 that makes the query ask for it.
    submit({e.source, caret, caret ? e.detail1 : -1, std::nullopt});
}

// Submitted as a caret event on purpose: askText() then drops the object if it has lost the focus
// since. The offset is asked anew, as the caret may have moved.
void FocusWorker::onResumed() {
    // The newest event's object as it is now, where the focus still is there.
    if (m_listening && m_lastSource)
        submit({*m_lastSource, true, -1, std::nullopt});
}

void FocusWorker::onProgram(const ObjectRef& app, bool added) {
    if (added && m_listening)
        wake(app);
}

void FocusWorker::wake(const ObjectRef& app) {
    // The answer changes nothing here; one that does not come sets the program aside.
    m_client.call(app, kAccessible, QStringLiteral("GetAttributes"), {}, "a{ss}",
                  [](const auto&) {});
}

void FocusWorker::submit(const Pending& p) {
    m_pending = p; // the newest wins
    kick();
}

// Starts a query if none runs, something is pending and the gap is over. With the last start 20 ms
// ago, a timer of 55 ms is set, and whatever is newest when it fires gets asked. Events during a
// running query wait for finished(), which calls this again.
void FocusWorker::kick() {
    if (m_inFlight || !m_pending || m_gapWait)
        return;
    if (m_lastStart.isValid() && m_lastStart.elapsed() < kQueryGapMs) {
        // Keeps further events from setting timers of their own while one is already waiting.
        m_gapWait = true;
        QTimer::singleShot(int(kQueryGapMs - m_lastStart.elapsed()), this, [this] {
            m_gapWait = false;
            kick();
        });
        return;
    }
    m_inFlight = true;
    m_lastStart.start();
    auto q = std::make_shared<Query>();
    // Taking the request out leaves m_pending free for events that arrive while this query runs.
    q->what = *std::exchange(m_pending, std::nullopt);
    const int generation = m_generation;
    m_client.program(q->what.source.bus,
                     [this, q, generation](const std::optional<Client::Program>& p) {
                         // The program's own windows yield no report. A program about which
                         // nothing is known is still asked, with a scale of 1.
                         if (generation != m_generation || (p && p->own)) {
                             finished();
                             return;
                         }
                         q->scale = p ? p->scale : 1.0;
                         ask(q);
                     });
}

std::function<void(const std::optional<QDBusMessage>&)>
FocusWorker::answer(const QueryPtr& q, std::function<void(Query&, const QDBusMessage&)> take,
                    void (FocusWorker::*next)(const QueryPtr&)) {
    // Counted when the callback is made, not when the reply comes. The replies must not run before
    // the whole round has been asked, or the count would reach zero early and start the next step
    // too soon.
    ++q->waiting;
    return [this, q, take = std::move(take), next,
            generation = m_generation](const std::optional<QDBusMessage>& reply) {
        // A failed call leaves its field empty but still counts down, so one missing answer does
        // not hold up the query.
        if (reply)
            take(*q, *reply);
        if (--q->waiting > 0)
            return;
        // Looked at only after the last answer of the round, so that finished() is called once per
        // query and not once per reply.
        if (generation != m_generation) {
            finished();
            return;
        }
        (this->*next)(q);
    };
}

// The first round: four questions, or three when the event told the caret's offset. They go out
// together, and askText() runs after the last answer.
void FocusWorker::ask(const QueryPtr& q) {
    const ObjectRef& o = q->what.source;
    m_client.call(o, kAccessible, QStringLiteral("GetState"), {}, "au",
                  answer(
                      q, [](Query& s, const QDBusMessage& m) { s.states = stateReply(m); },
                      &FocusWorker::askText));
    m_client.call(o, kComponent, QStringLiteral("GetExtents"), {kScreenCoords}, "(iiii)",
                  answer(
                      q, [](Query& s, const QDBusMessage& m) { s.extents = extentsReply(m); },
                      &FocusWorker::askText));
    if (q->what.offset < 0)
        m_client.property(
            o, kText, QStringLiteral("CaretOffset"),
            answer(
                q, [](Query& s, const QDBusMessage& m) { s.caretOffset = intProperty(m); },
                &FocusWorker::askText));
    // Asked of any object, whether it holds text or not. Where there is no usable answer the count
    // stays empty, and the report falls back to the object's field.
    m_client.property(o, kText, QStringLiteral("CharacterCount"),
                      answer(
                          q, [](Query& s, const QDBusMessage& m) { s.count = intProperty(m); },
                          &FocusWorker::askText));
}

// The second round. It goes ahead only with a known state, and for a caret event only if the
// object has the focus; a focus event is taken at its word.
void FocusWorker::askText(const QueryPtr& q) {
    if (!q->states || m_client.setAside(q->what.source.bus)) {
        finished();
        return;
    }
    if (q->what.caret && !hasState(*q->states, kStateFocused)) {
        finished(); // a caret in a text that has no keyboard focus
        return;
    }
    // The event's own offset goes before the one read back. It is stored again because conclude()
    // works from what.offset.
    const int offset = q->what.offset >= 0 ? q->what.offset : q->caretOffset.value_or(-1);
    q->what.offset = offset;
    if (offset < 0 || !q->count || *q->count < 0) {
        conclude(q);
        return;
    }
    // What the caret's place is worked out from (caretRect): the characters at the caret,
    // before it and at the start, and whether the one before is a line break.
    const ObjectRef& o = q->what.source;
    // For a caret at the end of five characters, offset 5 is skipped since no character lies
    // there, and 4 and 0 are asked. For offset 1, the characters 1 and 0 are asked, and the second
    // 0 is dropped as already entered.
    for (int at : {offset, offset - 1, 0}) {
        if (at < 0 || at >= *q->count || q->characters.count(at) != 0)
            continue;
        // The empty entry marks the character as asked before its answer is in; it stays empty if
        // none comes.
        q->characters[at] = std::nullopt;
        m_client.call(o, kText, QStringLiteral("GetCharacterExtents"), {at, kScreenCoords}, "iiii",
                      answer(
                          q,
                          [at](Query& s, const QDBusMessage& m) {
                              s.characters[at] = characterExtentsReply(m);
                          },
                          &FocusWorker::conclude));
    }
    if (offset >= 1 && offset - 1 < *q->count)
        m_client.call(o, kText, QStringLiteral("GetText"), {offset - 1, offset}, "s",
                      answer(
                          q, [](Query& s, const QDBusMessage& m) { s.before = stringReply(m); },
                          &FocusWorker::conclude));
    // With an empty text, count 0 and offset 0, nothing was asked above and no reply would ever
    // lead on to conclude().
    if (q->waiting == 0)
        conclude(q);
}

// Prefers the caret's rectangle, then the centre of the field. If neither can be placed on a
// screen nothing is reported, but the query is still ended through finished().
void FocusWorker::conclude(const QueryPtr& q) {
    const Query& s = *q;
    const QString& program = s.what.source.bus;
    std::optional<QRect> field;
    bool offScreen = false;
    if (s.extents) {
        field = shownPlace(*s.extents, s.scale, m_screens, s.what.window, false);
        // Tells extents that make sense but lie outside the screens from extents that are no use
        // at all; only the former are worth a log entry.
        offScreen = !field && plausible(*s.extents).has_value();
    }
    FocusReport r;
    r.focusChanged = !s.what.caret;
    if (field)
        r.field = *field;
    if (s.what.offset >= 0 && s.count) {
        TextAnswers answers;
        answers.count = *s.count;
        answers.field = field;
        answers.multiLine = s.states && hasState(*s.states, kStateMultiLine);
        // The program's answers in device pixels, as far as they lie on a screen.
        answers.character = [&](int at) -> std::optional<QRect> {
            const auto it = s.characters.find(at);
            if (it == s.characters.end() || !it->second)
                return std::nullopt;
            const std::optional<QRect> logical = plausible(*it->second);
            // Raw answers are checked before they are scaled, and a character without a plausible
            // rectangle counts as not answered.
            return logical ? std::optional(toDevicePixels(*logical, s.scale)) : std::nullopt;
        };
        // Only the character before the caret was fetched, so any other position gets false. An
        // unanswered GetText gives false too, as an empty optional differs from the line break.
        answers.lineBreak = [&](int at) {
            return at == s.what.offset - 1 && s.before == QStringLiteral("\n");
        };
        if (const auto caret = caretRect(answers, s.what.offset)) {
            if (const auto on = onScreens(*caret, m_screens, s.what.window, true)) {
                r.point = on->topLeft();
                // At least 1, even where the caret's rectangle is flat.
                r.caretHeight = std::max(on->height(), 1);
                report(r);
                finished();
                return;
            }
            // A caret off the screens does not end the matter: a field that is visible is still
            // reported below.
            offScreen = true;
        }
    }
    if (field) {
        r.point = r.field.center();
        report(r);
    } else if (offScreen && m_client.firstTime(program, "off-screen")) {
        qCInfo(lcA11y) << "program" << program
                       << "reports places off the screens: they are passed over";
    }
    finished();
}

// The common end of a query, with or without a report. It frees the single slot and at once takes
// up an event that came meanwhile.
void FocusWorker::finished() {
    m_inFlight = false;
    kick();
}

// Drops a repeat of the last place. The time runs from the last report passed on, not from the
// last one dropped: the same place at 0, 80 and 160 ms is told at 0 and 160. The limit has to stay
// above kQueryGapMs, because the second of two equal events may be queried a whole gap, 75 ms,
// after the first.
void FocusWorker::report(const FocusReport& r) {
    // GTK tells each focus change twice.
    if (r.point == m_last.point && r.caretHeight == m_last.caretHeight && r.field == m_last.field &&
        m_lastAt.isValid() && m_lastAt.elapsed() < kDuplicateMs)
        return;
    m_last = r;
    m_lastAt.start();
    qCDebug(lcA11y) << "report" << r.point << r.caretHeight << r.field << r.focusChanged;
    m_tracker->post(r);
}

// The keyboard focus that was there before listening began: the focused accessible in the
// active window of another program, looked for once, within a short time and among a bounded
// number of accessibles, a few questions at a time. An event that arrives meanwhile ends it.
void FocusWorker::search() {
    // Cleared here so that only events from now on end the search; onEvent() sets it.
    m_eventSeen = false;
    auto s = std::make_shared<Search>();
    s->generation = m_generation;
    s->spent.start();
    m_search = s;
    ++s->inFlight;
    m_client.call({kRegistry, kRootPath}, kAccessible, QStringLiteral("GetChildren"), {}, "a(so)",
                  [this, s](const std::optional<QDBusMessage>& reply) {
                      --s->inFlight;
                      // A different m_search means that listening was switched off or restarted
                      // since the question went out.
                      if (s != m_search || !reply)
                          return;
                      for (const ObjectRef& app :
                           childrenReply(*reply, kMaxPrograms).value_or(std::vector<ObjectRef>{})) {
                          // Programs built on Chromium wake up when asked for something.
                          wake(app);
                          s->todo.push_back({Node::App, app, {}});
                      }
                      searchStep();
                  });
}

// Runs after each reply and refills the free slots. With nothing left to look at and nothing in
// flight it is simply not called again. Once done is set, later replies only lower the counter.
void FocusWorker::searchStep() {
    const std::shared_ptr<Search> s = m_search;
    if (!s || s->done)
        return;
    if (m_eventSeen || s->spent.elapsed() > kSearchBudgetMs || s->looked > kSearchMaxNodes) {
        s->done = true;
        qCDebug(lcA11y) << "focus before listening: none found after" << s->looked << "accessibles,"
                        << s->spent.elapsed() << "ms";
        return;
    }
    while (!s->todo.empty() && s->inFlight < kSearchInFlight) {
        // Programs and windows are queued at the back, the contents of an active window at the
        // front, so an active window is searched before the remaining programs.
        const Node n = s->todo.front();
        s->todo.pop_front();
        ++s->looked;
        ++s->inFlight;
        // Wraps a reply: it gives the slot back, handles the answer while the search is still on,
        // then moves on. The slot is free before the handler runs, so a handler that asks again
        // has to count its own question.
        const auto back = [this, s](auto then) {
            return [this, s, then](const std::optional<QDBusMessage>& reply) {
                --s->inFlight;
                if (s == m_search && !s->done && reply)
                    then(*reply);
                searchStep();
            };
        };
        if (n.kind == Node::App) {
            // The slot taken above covers both the look-up and the GetChildren call that follows,
            // and is given back once on either path. Unlike in kick(), an unknown program is
            // skipped here.
            m_client.program(n.object.bus, [this, s, n](const std::optional<Client::Program>& p) {
                if (s != m_search || !p || p->own) {
                    --s->inFlight;
                    searchStep();
                    return;
                }
                m_client.call(n.object, kAccessible, QStringLiteral("GetChildren"), {}, "a(so)",
                              [this, s](const std::optional<QDBusMessage>& reply) {
                                  --s->inFlight;
                                  if (s == m_search && !s->done && reply)
                                      for (const ObjectRef& w :
                                           childrenReply(*reply, kMaxChildren)
                                               .value_or(std::vector<ObjectRef>{}))
                                          s->todo.push_back({Node::Window, w, w});
                                  searchStep();
                              });
            });
            continue;
        }
        m_client.call(
            n.object, kAccessible, QStringLiteral("GetState"), {}, "au",
            back([this, s, n](const QDBusMessage& reply) {
                const auto states = stateReply(reply);
                if (!states)
                    return;
                // An inactive window is dropped with all that it holds, which spares most of the
                // questions.
                if (n.kind == Node::Window && !hasState(*states, kStateActive))
                    return;
                if (n.kind == Node::Inside && hasState(*states, kStateFocused)) {
                    // Set before the window is asked, so that replies still on their way can
                    // neither find a second focus nor add more objects.
                    s->done = true;
                    qCDebug(lcA11y) << "focus before listening found after" << s->looked
                                    << "accessibles," << s->spent.elapsed() << "ms";
                    // Where its window is: the place must lie inside.
                    const ObjectRef focused = n.object;
                    m_client.call(
                        n.window, kComponent, QStringLiteral("GetExtents"), {kScreenCoords},
                        "(iiii)", [this, s, focused](const std::optional<QDBusMessage>& r) {
                            // An event that came during this last question is newer than what the
                            // search found, so the find is thrown away.
                            if (s != m_search || m_eventSeen)
                                return;
                            const auto raw = r ? extentsReply(*r) : std::nullopt;
                            const auto window = raw ? plausible(*raw) : std::optional<QRect>();
                            // Submitted as a focus event with no offset: it is told as a focus
                            // change and the caret is read from the object. Without usable window
                            // extents the place is not bound to a window.
                            submit({focused, false, -1, window});
                        });
                    return;
                }
                // Depth first through what is shown; a list that manages its own items holds
                // no text field.
                if (n.kind == Node::Inside && (!hasState(*states, kStateShowing) ||
                                               hasState(*states, kStateManagesDescendants)))
                    return;
                ++s->inFlight;
                m_client.call(
                    n.object, kAccessible, QStringLiteral("GetChildren"), {}, "a(so)",
                    [this, s, n](const std::optional<QDBusMessage>& r) {
                        --s->inFlight;
                        if (s == m_search && !s->done && r) {
                            const auto children =
                                childrenReply(*r, kMaxChildren).value_or(std::vector<ObjectRef>{});
                            // Pushing to the front turns the order round, so the children are
                            // walked backwards: C, B, A pushed in turn leave A, B, C at the head.
                            // Each inherits the window it was found under.
                            for (auto c = children.rbegin(); c != children.rend(); ++c)
                                s->todo.push_front({Node::Inside, *c, n.window});
                        }
                        searchStep();
                    });
            }));
    }
}

// Calls done once on the worker's thread, with an empty value if the switch could not be read or
// its answer was no boolean. The watcher belongs to the worker and is deleted after its reply.
void FocusWorker::readSwitch(std::function<void(std::optional<bool>)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLauncher, kLauncherPath, kProperties,
                                                       QStringLiteral("Get"));
    call << kStatus << QStringLiteral("IsEnabled");
    auto* w = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, kSwitchTimeoutMs), this);
    connect(w, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const std::optional<bool> on = boolProperty(w->reply());
                if (!on)
                    qCInfo(lcA11y)
                        << "cannot read the accessibility switch:" << w->reply().errorMessage();
                done(on);
            });
}

void FocusWorker::turnOnSwitch() {
    QDBusMessage call = QDBusMessage::createMethodCall(kLauncher, kLauncherPath, kProperties,
                                                       QStringLiteral("Set"));
    // Set expects its value wrapped as a D-Bus variant; a plain true would go out as a boolean and
    // not match the method's signature.
    call << kStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    auto* w = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, kSwitchTimeoutMs), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->reply().type() != QDBusMessage::ReplyMessage) {
            qCInfo(lcA11y) << "cannot turn the accessibility switch on:"
                           << w->reply().errorMessage();
            return;
        }
        // The signal is raised on the tracker's thread. While listening, switchChanged() may raise
        // it as well for the same change, so receivers should bear hearing it twice.
        QMetaObject::invokeMethod(m_tracker, &FocusTracker::switchedOn, Qt::QueuedConnection);
    });
}

void FocusWorker::switchChanged(const QDBusMessage& message) {
    // The signature also ensures the arguments that at(0) and at(1) below rely on.
    if (!m_listening || message.signature() != QLatin1String("sa{sv}as"))
        return;
    const QVariantList args = message.arguments();
    if (args.at(0).toString() != kStatus)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    const auto on = changed.constFind(QStringLiteral("IsEnabled"));
    // Only a real boolean counts, since toBool() would also convert other types. A switch that is
    // turned off is passed over.
    if (on == changed.constEnd() || on->metaType() != QMetaType::fromType<bool>() || !on->toBool())
        return;
    qCInfo(lcA11y) << "the accessibility switch was turned on";
    QMetaObject::invokeMethod(m_tracker, &FocusTracker::switchedOn, Qt::QueuedConnection);
}

} // namespace atspi

// The reason is set before the bus has been tried, so it is ready if the probe fails. In a session
// that focusSessionProblem() objects to, no worker is made, and the null m_worker makes the other
// methods refuse or do nothing.
AtspiFocusTracker::AtspiFocusTracker()
    : m_thread(QStringLiteral("lupe-a11y"), [this] { m_worker = nullptr; }) {
    m_reason = QCoreApplication::translate(
        "Lupe", "Der Bus der Barrierefreiheit (AT-SPI) ist nicht erreichbar. Ohne ihn "
                "kann Lupe dem Tastaturfokus nicht folgen.");
    if (const QString problem = focusSessionProblem(QProcessEnvironment::systemEnvironment());
        !problem.isEmpty()) {
        m_reason = problem;
        m_reached = false;
        qCInfo(lcA11y) << "Wayland session: programs report places inside their own windows, "
                          "following the keyboard focus is off";
        return;
    }
    m_worker = m_thread.run(new atspi::FocusWorker(this));
    // Queued, so that the client connects on the worker's thread and the constructor does not wait
    // for the bus.
    QMetaObject::invokeMethod(m_worker, &atspi::FocusWorker::probe, Qt::QueuedConnection);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, &AtspiFocusTracker::sendScreens);
        connect(app, &QGuiApplication::screenRemoved, this, &AtspiFocusTracker::sendScreens);
    }
}

AtspiFocusTracker::~AtspiFocusTracker() {
    // Has to come before the members go: m_mutex and m_latest are declared after m_thread and
    // would be destroyed first, while the worker could still call post().
    m_thread.stop();
}

bool AtspiFocusTracker::available() {
    // Until the probe has answered, the bus counts as there, so listening can be turned on early.
    return m_reached.value_or(true);
}

// Moves the result to the tracker's thread, where m_reached is read, so it needs no lock.
void AtspiFocusTracker::postReach(bool reached, const QString& why) {
    QMetaObject::invokeMethod(
        this,
        [this, reached, why] {
            m_reached = reached;
            if (!reached)
                qCInfo(lcA11y) << "no accessibility bus (" << why
                               << "): following the keyboard focus is off";
        },
        Qt::QueuedConnection);
}

void AtspiFocusTracker::sendScreens() {
    if (m_worker == nullptr)
        return;
    // Each screen in device pixels: Qt keeps a screen's corner where the system has it and
    // scales its size.
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const qreal dpr = s->devicePixelRatio();
        // A screen of 1280 by 720 at (1920, 0) with a ratio of 1.5 becomes 1920 by 1080, its
        // corner still at (1920, 0).
        screens.append(
            QRect(g.topLeft(), QSize(qRound(g.width() * dpr), qRound(g.height() * dpr))));
        // This runs again for the same screens at each change, and the unique connection keeps one
        // change from leading to several calls.
        connect(s, &QScreen::geometryChanged, this, &AtspiFocusTracker::sendScreens,
                Qt::UniqueConnection);
    }
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, screens] { w->setScreens(screens); }, Qt::QueuedConnection);
}

bool AtspiFocusTracker::setListening(bool on) {
    if (on == m_listening)
        return true;
    // Only turning on can fail; the caller learns it from false and m_listening stays as it was.
    if (on && (!available() || m_worker == nullptr))
        return false;
    m_listening = on;
    if (on)
        sendScreens();
    {
        QMutexLocker lock(&m_mutex);
        // A report left from the earlier state must not be told in the new one.
        m_latest.reset();
    }
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, on] { w->listen(on); }, Qt::QueuedConnection);
    return true;
}

// Replaces a report not yet told, but keeps its focus change: if a focus report is followed by a
// caret report before deliver() runs, the caret's place is told with focusChanged true.
void AtspiFocusTracker::post(const FocusReport& report) {
    QMutexLocker lock(&m_mutex);
    FocusReport r = report;
    // A focus change told before and not yet taken up stays told.
    if (m_latest && m_latest->focusChanged)
        r.focusChanged = true;
    m_latest = r;
    // One deliver() call is already on its way and will pick up the report just stored, so a flood
    // adds no further calls.
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(this, &AtspiFocusTracker::deliver, Qt::QueuedConnection);
}

void AtspiFocusTracker::deliver() {
    std::optional<FocusReport> r;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared under the same lock that takes the report, so a post() after this point queues a
        // new call and no report is left lying.
        m_posted = false;
        r = std::exchange(m_latest, std::nullopt);
    }
    // Told after the lock is released, so slow receivers do not hold up the worker in post(). The
    // report may be gone, or listening may have ended, since the call was queued.
    if (r && m_listening)
        tell(*r);
}

// The question goes to the worker and its answer comes back, so done runs on the tracker's thread.
// It is skipped if context has been destroyed, which requires that context lives and dies on that
// thread.
void AtspiFocusTracker::readAccessibilitySwitch(QObject* context,
                                                std::function<void(std::optional<bool>)> done) {
    QPointer<QObject> guard(context);
    // Without a worker the empty answer is queued too, so that done does not run before this call
    // has returned.
    if (m_worker == nullptr) {
        QMetaObject::invokeMethod(
            this,
            [guard, done = std::move(done)] {
                if (guard)
                    done(std::nullopt);
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [this, w = m_worker, guard, done = std::move(done)]() mutable {
            w->readSwitch([this, guard, done = std::move(done)](std::optional<bool> on) {
                // The second hop: readSwitch() answers on the worker's thread, where neither guard
                // nor done should be used.
                QMetaObject::invokeMethod(
                    this,
                    [guard, done, on] {
                        if (guard)
                            done(on);
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

// Does not wait for the outcome; success is told later through switchedOn, and without a worker
// nothing happens.
void AtspiFocusTracker::turnOnAccessibilitySwitch() {
    if (m_worker != nullptr)
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker] { w->turnOnSwitch(); }, Qt::QueuedConnection);
}

} // namespace platform

#include "atspifocus.moc"
