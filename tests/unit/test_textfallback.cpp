// The text at a point as the programs tell it, and the screen's picture read only where they
// tell none: which reader is asked, and which answer is told.
#include "platform/textfallback.h"

#include <QSignalSpy>
#include <QTest>

using namespace platform;

Q_DECLARE_METATYPE(std::optional<platform::PointText>)

namespace {

// A reader that answers when the test says so.
class ScriptedReader final : public TextReader {
public:
    explicit ScriptedReader(bool available) : m_available(available) {}
    bool available() override { return m_available; }
    void ask(QPoint point) override { asked << point; }
    void cancel() override { ++cancels; }
    void askNext(const PointText& t) override { nextAsked << t.text; }
    void askPlace(const PointText& t, int, int) override { placeAsked << t.text; }
    void answer(QPoint point, const std::optional<PointText>& text) { tell(point, text); }
    void answerNext(const std::optional<PointText>& next) { tellNext(next); }
    void answerPlace(QRect where) { tellPlace(where); }

    QList<QPoint> asked;
    QStringList nextAsked, placeAsked;
    int cancels = 0;

private:
    bool m_available;
};

std::optional<PointText> text(const QString& s) {
    PointText t;
    t.text = s;
    return t;
}

} // namespace

class TestTextFallback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<std::optional<platform::PointText>>(); }
    void answers_data();
    void answers();
    void olderAnswersDropped();
    void followUpsGoToTheTextsReader();
};

void TestTextFallback::answers_data() {
    QTest::addColumn<bool>("firstAvailable");
    QTest::addColumn<bool>("secondAvailable");
    QTest::addColumn<std::optional<PointText>>("first"); // what the programs tell
    QTest::addColumn<bool>("secondAsked");
    QTest::addColumn<QString>("told"); // what is told; "-" for nothing
    const auto none = std::optional<PointText>();
    QTest::newRow("the program's text")
        << true << true << text(QStringLiteral("Hallo")) << false << "Hallo";
    QTest::newRow("no text there: the picture's") << true << true << none << true << "aus dem Bild";
    QTest::newRow("an empty text: the picture's")
        << true << true << text(QStringLiteral(" \n")) << true << "aus dem Bild";
    QTest::newRow("no text, no picture reader") << true << false << none << false << "-";
    QTest::newRow("no accessibility bus: the picture's at once")
        << false << true << none << true << "aus dem Bild";
}

void TestTextFallback::answers() {
    QFETCH(bool, firstAvailable);
    QFETCH(bool, secondAvailable);
    QFETCH(std::optional<PointText>, first);
    QFETCH(bool, secondAsked);
    QFETCH(QString, told);
    auto* a = new ScriptedReader(firstAvailable);
    auto* b = new ScriptedReader(secondAvailable);
    FallbackTextReader reader{std::unique_ptr<TextReader>(a), std::unique_ptr<TextReader>(b)};
    QCOMPARE(reader.available(), firstAvailable || secondAvailable);
    QSignalSpy answered(&reader, &TextReader::answered);
    const QPoint p(40, 50);
    reader.ask(p);
    QCOMPARE(a->asked.size(), firstAvailable ? 1 : 0);
    if (firstAvailable)
        a->answer(p, first);
    QCOMPARE(b->asked, secondAsked ? QList<QPoint>{p} : QList<QPoint>{});
    if (secondAsked)
        b->answer(p, text(QStringLiteral("aus dem Bild")));
    if (firstAvailable || secondAvailable) {
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0][0].value<QPoint>(), p);
        const auto t = answered[0][1].value<std::optional<PointText>>();
        QCOMPARE(t ? t->text : QStringLiteral("-"), told);
    }
}

// An answer for a point no longer asked, from either reader, is not told; a cancel reaches
// both.
void TestTextFallback::olderAnswersDropped() {
    auto* a = new ScriptedReader(true);
    auto* b = new ScriptedReader(true);
    FallbackTextReader reader{std::unique_ptr<TextReader>(a), std::unique_ptr<TextReader>(b)};
    QSignalSpy answered(&reader, &TextReader::answered);
    const QPoint older(1, 1), newer(2, 2);
    reader.ask(older);
    a->answer(older, std::nullopt); // the picture is read for it...
    reader.ask(newer);              // ...when the pointer has moved on
    b->answer(older, text(QStringLiteral("alt")));
    a->answer(older, text(QStringLiteral("alt")));
    QCOMPARE(answered.size(), 0);
    a->answer(newer, text(QStringLiteral("neu")));
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0][1].value<std::optional<PointText>>()->text, QStringLiteral("neu"));

    reader.cancel();
    QCOMPARE(a->cancels, 1);
    QVERIFY(b->cancels >= 1);
    a->answer(newer, text(QStringLiteral("neu")));
    QCOMPARE(answered.size(), 1);
}

// What comes after a paragraph, and where its words show, is asked of the reader that read it:
// the screen's picture's where the text knows its words' places; the answers of both are told.
void TestTextFallback::followUpsGoToTheTextsReader() {
    auto* a = new ScriptedReader(true);
    auto* b = new ScriptedReader(true);
    FallbackTextReader reader{std::unique_ptr<TextReader>(a), std::unique_ptr<TextReader>(b)};
    QSignalSpy followed(&reader, &TextReader::followed);
    QSignalSpy placed(&reader, &TextReader::placed);
    PointText told = *text(QStringLiteral("vom Programm"));
    PointText read = *text(QStringLiteral("aus dem Bild"));
    read.words.push_back({0, 3, QRect(10, 10, 30, 12)});
    for (const PointText& t : {told, read}) {
        reader.askNext(t);
        reader.askPlace(t, 0, 3);
    }
    QCOMPARE(a->nextAsked, QStringList{told.text});
    QCOMPARE(a->placeAsked, QStringList{told.text});
    QCOMPARE(b->nextAsked, QStringList{read.text});
    QCOMPARE(b->placeAsked, QStringList{read.text});
    a->answerNext(text(QStringLiteral("weiter")));
    b->answerNext(std::nullopt);
    a->answerPlace(QRect(1, 2, 3, 4));
    b->answerPlace(QRect(10, 10, 30, 12));
    QCOMPARE(followed.size(), 2);
    QCOMPARE(followed[0][0].value<std::optional<PointText>>()->text, QStringLiteral("weiter"));
    QVERIFY(!followed[1][0].value<std::optional<PointText>>());
    QCOMPARE(placed.size(), 2);
    QCOMPARE(placed[1][0].value<QRect>(), QRect(10, 10, 30, 12));
}

QTEST_GUILESS_MAIN(TestTextFallback)
#include "test_textfallback.moc"
