// Where the caret of a focused text is, from what the program answers on the accessibility bus:
// plain answers, and the odd ones real programs give (the whole field for an empty field, a
// zero-size rectangle at the screen's corner at the end of a text, a line break at the end).
#include "platform/focus.h"

#include <QTest>

#include <optional>

using platform::caretRect;
using platform::TextAnswers;

Q_DECLARE_METATYPE(std::optional<QRect>)

class TestCaretRect : public QObject {
    Q_OBJECT
private slots:
    void caretFromAnswers_data();
    void caretFromAnswers();
    void devicePixels();
};

void TestCaretRect::caretFromAnswers_data() {
    QTest::addColumn<QList<QRect>>("chars"); // each character's answer; a null one fails
    QTest::addColumn<QString>("text");       // the characters ('\n' a line break)
    QTest::addColumn<QRect>("field");        // null where the field is not known
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<int>("offset");
    QTest::addColumn<std::optional<QRect>>("caret");

    const QRect line(100, 40, 300, 30);
    const QRect area(100, 100, 300, 120);
    const QList<QRect> abc{{104, 47, 8, 16}, {112, 47, 8, 16}, {120, 47, 8, 16}};
    using C = std::optional<QRect>;

    QTest::newRow("inside the text") << abc << "abc" << line << false << 1 << C({112, 47, 0, 16});
    QTest::newRow("at the end: the last character's right edge")
        << abc << "abc" << line << false << 3 << C({128, 47, 0, 16});
    QTest::newRow("zero-size at the screen's corner: the character before")
        << QList<QRect>{abc[0], abc[1], QRect(0, 0, 0, 0)} << "abc" << line << false << 2
        << C({120, 47, 0, 16});
    QTest::newRow("a sized rectangle outside the field: the character before")
        << QList<QRect>{abc[0], QRect(0, 0, 8, 16), abc[2]} << "abc" << line << false << 1
        << C({112, 47, 0, 16});
    QTest::newRow("a failed answer: the character before")
        << QList<QRect>{abc[0], QRect(), abc[2]} << "abc" << line << false << 1
        << C({112, 47, 0, 16});
    // Where the text of an empty one-line field begins: a little inside, on its middle line.
    QTest::newRow("empty field") << QList<QRect>{} << "" << line << false << 0
                                 << C({105, 45, 0, 20});
    QTest::newRow("the whole field answered (a placeholder)")
        << QList<QRect>{line} << "x" << line << false << 0 << C({105, 45, 0, 20});
    QTest::newRow("empty text area: its first line")
        << QList<QRect>{} << "" << area << true << 0 << C({106, 106, 0, 20});
    QTest::newRow("after a line break at the end: the next line's start")
        << QList<QRect>{{104, 106, 8, 16}, {112, 106, 8, 16}, {120, 106, 0, 16}} << "ab\n"
        << area << true << 3 << C({104, 122, 0, 16});
    QTest::newRow("a line break in the middle: the character after it")
        << QList<QRect>{{104, 106, 8, 16}, {112, 106, 0, 16}, {104, 122, 8, 16}} << "a\nb" << area
        << true << 2 << C({104, 122, 0, 16});
    QTest::newRow("no field known: the answer as it is")
        << QList<QRect>{QRect(0, 0, 8, 16)} << "a" << QRect() << false << 0 << C({0, 0, 0, 16});
    QTest::newRow("no field and nothing usable: nothing")
        << QList<QRect>{QRect(0, 0, 0, 0)} << "a" << QRect() << false << 0 << C();
}

void TestCaretRect::caretFromAnswers() {
    QFETCH(QList<QRect>, chars);
    QFETCH(QString, text);
    QFETCH(QRect, field);
    QFETCH(bool, multiLine);
    QFETCH(int, offset);
    QFETCH(std::optional<QRect>, caret);

    int asked = 0;
    TextAnswers answers;
    answers.count = static_cast<int>(text.size());
    answers.character = [&](int at) -> std::optional<QRect> {
        ++asked;
        if (at < 0 || at >= chars.size() || chars[at].isNull())
            return std::nullopt;
        return chars[at];
    };
    answers.lineBreak = [&](int at) { return text.at(at) == QLatin1Char('\n'); };
    if (!field.isNull())
        answers.field = field;
    answers.multiLine = multiLine;
    QCOMPARE(caretRect(answers, offset), caret);
    QVERIFY(asked <= 3); // a few calls to the program at most
}

// Programs that scale themselves report logical pixels: the rectangle in device pixels.
void TestCaretRect::devicePixels() {
    QCOMPARE(platform::toDevicePixels(QRect(10, 20, 0, 16), 2.0), QRect(20, 40, 0, 32));
    QCOMPARE(platform::toDevicePixels(QRect(10, 20, 5, 7), 1.5), QRect(15, 30, 8, 11));
    QCOMPARE(platform::toDevicePixels(QRect(10, 20, 5, 7), 1.0), QRect(10, 20, 5, 7));
}

QTEST_GUILESS_MAIN(TestCaretRect)
#include "test_caretrect.moc"
