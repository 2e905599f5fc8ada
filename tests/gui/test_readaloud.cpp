// Reading aloud on the real forms and the fake platform, with a text reader and a speaker the
// test drives: reading goes on paragraph after paragraph until the text ends or it is stopped;
// the large text shows the paragraph being read; where the picture shows, the view follows the
// word being read, calmly along its line, and gives way to the pointer for the rest of that
// reading.
#include "forms/largetextview.h"
#include "forms/lupe.h"
#include "forms/viewmenu.h"
#include "magnifier/calmview.h"
#include "platform/speech.h"
#include "support/fakefocus.h"
#include "support/formsapp.h"

#include <QAction>
#include <QTest>

using testsupport::fake;
using testsupport::viewOrigin;

namespace {

// A reader that answers when the test says, and notes what it was asked.
class FakeReader final : public platform::TextReader {
public:
    std::vector<QPoint> asked;
    std::vector<platform::PointText> nextAsked;
    std::vector<std::pair<int, int>> placeAsked;

    bool available() override { return true; }
    void ask(QPoint point) override { asked.push_back(point); }
    void cancel() override {}
    void askNext(const platform::PointText& text) override { nextAsked.push_back(text); }
    void askPlace(const platform::PointText&, int start, int end) override {
        placeAsked.emplace_back(start, end);
    }
    void answer(QPoint point, const std::optional<platform::PointText>& text) { tell(point, text); }
    void next(const std::optional<platform::PointText>& text) { tellNext(text); }
    void place(QRect where) { tellPlace(where); }
};

// A speaker that reaches words and ends when the test says.
class FakeSpeaker final : public platform::Speaker {
public:
    struct Read {
        QString text;
        int from = 0;
    };
    std::vector<Read> reads;
    bool m_reading = false;

    bool available() const override { return true; }
    QString unavailableReason() const override { return {}; }
    void read(const QString& text, int from, const QString&) override {
        reads.push_back({text, from});
        m_reading = true;
    }
    void stop() override { m_reading = false; }
    void setRate(int) override {}
    bool reading() const override { return m_reading; }

    void reach(int start, int end) { emit wordStarted(start, end); }
    void end() {
        m_reading = false;
        emit finished();
    }
};

FakeReader* g_reader = nullptr;
FakeSpeaker* g_speaker = nullptr;

const QString kFirst = QStringLiteral("Die Lupe zeigt den Text groß");
const QString kSecond = QStringLiteral("Der zweite Absatz");

platform::PointText paragraph(const QString& text, int word, QPoint point = {}) {
    platform::PointText t;
    t.point = point;
    t.text = text;
    t.wordStart = word;
    t.wordEnd = static_cast<int>(text.indexOf(QLatin1Char(' '), word));
    t.source = QStringLiteral(":1.7 /doc/p");
    t.charHeight = 16;
    return t;
}

void tick() {
    DLG_LUPE->Timer1Timer(nullptr);
}

// Reads from the pointer: the item, and the reader's answer for the pointer's place.
void readHere(const platform::PointText& text) {
    const std::size_t before = g_reader->asked.size();
    DLG_LUPE->viewMenu()->readAction()->trigger();
    QCOMPARE(g_reader->asked.size(), before + 1);
    g_reader->answer(g_reader->asked.back(), text);
}

// Whether the view shows all of `r` (screen pixels).
bool viewShows(QRect r) {
    const QSize size = magnifier::ViewFrame::of(2.0f, 1.0).size;
    return QRect(viewOrigin(), size).contains(r);
}

} // namespace

class TestReadAloud : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsOnUntilTheTextEnds();
    void stoppedBeforeTheNextParagraph();
    void largeTextShowsTheParagraphRead();
    void viewFollowsTheWordRead();
};

void TestReadAloud::initTestCase() {
    DLG_LUPE->Timer1->setEnabled(false);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_LUPE));
}

void TestReadAloud::init() {
    fake().cursor = QPoint(300, 100);
    DLG_LUPE->RBZ2->setChecked(true);
    tick();
    g_reader->asked.clear();
    g_reader->nextAsked.clear();
    g_reader->placeAsked.clear();
    g_speaker->reads.clear();
}

void TestReadAloud::cleanup() {
    g_speaker->stop();
    if (DLG_LUPE->largeText()->isOn())
        DLG_LUPE->viewMenu()->largeTextAction()->trigger();
}

// Each paragraph read to its end asks for the next, which is read from its start; where the
// text ends, nothing more is read or asked.
void TestReadAloud::readsOnUntilTheTextEnds() {
    readHere(paragraph(kFirst, 9));
    QCOMPARE(g_speaker->reads.size(), 1u);
    QCOMPARE(g_speaker->reads[0].text, kFirst);
    QCOMPARE(g_speaker->reads[0].from, 9);
    QVERIFY(g_reader->nextAsked.empty()); // not before the end

    g_speaker->end();
    QCOMPARE(g_reader->nextAsked.size(), 1u);
    QCOMPARE(g_reader->nextAsked[0].text, kFirst);
    g_reader->next(paragraph(kSecond, 0));
    QCOMPARE(g_speaker->reads.size(), 2u);
    QCOMPARE(g_speaker->reads[1].text, kSecond);
    QCOMPARE(g_speaker->reads[1].from, 0);

    g_speaker->end();
    QCOMPARE(g_reader->nextAsked.size(), 2u);
    QCOMPARE(g_reader->nextAsked[1].text, kSecond);
    g_reader->next(std::nullopt); // the text ends
    g_speaker->end();
    QCOMPARE(g_speaker->reads.size(), 2u);
    QCOMPARE(g_reader->nextAsked.size(), 2u);
    // An answer nobody asked for reads nothing.
    g_reader->next(paragraph(kFirst, 0));
    QCOMPARE(g_speaker->reads.size(), 2u);
}

// "Vorlesen anhalten" while the next paragraph is being looked for: its answer reads nothing.
void TestReadAloud::stoppedBeforeTheNextParagraph() {
    readHere(paragraph(kFirst, 0));
    g_speaker->end();
    QCOMPARE(g_reader->nextAsked.size(), 1u);
    QAction* stop = nullptr;
    for (QAction* a : DLG_LUPE->actions())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_H))
            stop = a;
    QVERIFY(stop != nullptr);
    stop->trigger();
    g_reader->next(paragraph(kSecond, 0));
    QCOMPARE(g_speaker->reads.size(), 1u);
}

// With "Text groß" showing the paragraph read, the words are marked there (no place asked) and
// the next paragraph takes its place.
void TestReadAloud::largeTextShowsTheParagraphRead() {
    DLG_LUPE->viewMenu()->largeTextAction()->trigger();
    QVERIFY(DLG_LUPE->largeText()->isOn());
    tick();
    QTRY_VERIFY(!g_reader->asked.empty()); // once the pointer rests
    g_reader->answer(g_reader->asked.back(), paragraph(kFirst, 4, g_reader->asked.back()));
    QVERIFY(DLG_LUPE->largeText()->text().has_value());

    DLG_LUPE->viewMenu()->readAction()->trigger(); // the text shown, not asked again
    QCOMPARE(g_speaker->reads.size(), 1u);
    QCOMPARE(g_speaker->reads[0].from, 4);
    g_speaker->reach(9, 14);
    QCOMPARE(DLG_LUPE->largeText()->text()->wordStart, 9);
    QVERIFY(g_reader->placeAsked.empty());

    g_speaker->end();
    g_reader->next(paragraph(kSecond, 0));
    QCOMPARE(DLG_LUPE->largeText()->text()->text, kSecond);
    g_speaker->reach(4, 10);
    QCOMPARE(DLG_LUPE->largeText()->text()->wordStart, 4);
}

// Where the picture shows, the view goes to the word being read and stays still while the next
// words on its line show; a word on another line moves it. A pointer that moves takes the view
// back for the rest of that reading; the next reading's words lead again.
void TestReadAloud::viewFollowsTheWordRead() {
    readHere(paragraph(kFirst, 0));
    const QRect first(420, 300, 40, 16);
    g_speaker->reach(0, 3);
    QCOMPARE(g_reader->placeAsked.size(), 1u);
    QCOMPARE(g_reader->placeAsked[0], std::make_pair(0, 3));
    g_reader->place(first);
    tick();
    QVERIFY2(
        viewShows(first),
        qPrintable(QStringLiteral("view at %1,%2").arg(viewOrigin().x()).arg(viewOrigin().y())));
    const QPoint still = viewOrigin();

    g_speaker->reach(4, 8);
    g_reader->place(first.translated(48, 0)); // the next word on the line
    tick();
    QCOMPARE(viewOrigin(), still);

    const QRect below(360, 320, 50, 16); // the next line's first word
    g_speaker->reach(9, 14);
    g_reader->place(below);
    tick();
    QVERIFY(viewShows(below));

    // The pointer moves: its place again, and the words of this reading no longer lead.
    fake().cursor = QPoint(150, 400);
    tick();
    const QPoint atPointer = viewOrigin();
    QVERIFY(QRect(atPointer, magnifier::ViewFrame::of(2.0f, 1.0).size).contains(fake().cursor));
    g_speaker->reach(15, 18);
    g_reader->place(below.translated(60, 0));
    tick();
    QCOMPARE(viewOrigin(), atPointer);

    // A new reading: its words lead again.
    readHere(paragraph(kSecond, 0));
    g_speaker->reach(0, 3);
    g_reader->place(first);
    tick();
    QVERIFY(viewShows(first));
}

int main(int argc, char** argv) {
    // No accessibility bus is asked: the focus follower's tracker is one of the test's too.
    platform::installFocusTracker(std::make_unique<testsupport::FakeFocusTracker>());
    auto reader = std::make_unique<FakeReader>();
    g_reader = reader.get();
    platform::installTextReader(std::move(reader));
    auto speaker = std::make_unique<FakeSpeaker>();
    g_speaker = speaker.get();
    platform::installSpeaker(std::move(speaker));
    TestReadAloud test;
    return testsupport::runWithForms(test, argc, argv);
}

#include "test_readaloud.moc"
