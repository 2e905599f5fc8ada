// The large text's layout and picture: its size from the text's on the screen and the zoom,
// wrapped to the view, the marked word kept in view and drawn in its colour.
#include "magnifier/largetext.h"
#include "platform/textread.h"

#include <QTest>

#include <algorithm>

using namespace magnifier;

// The test table keeps its cells by meta type, so LargeText has to be declared as one, outside any
// namespace, before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(LargeText)

namespace {

// The tests mark words of this text by searching for them, so "Absatz", "Schluss", "Eine", "Zeile"
// and "Mauszeiger" must stay in it, with "Eine" at its start and "Schluss" at its end.
const QString kParagraph = QStringLiteral(
    "Eine Lupe zeigt den Text unter dem Mauszeiger noch einmal als Text, groß und klar, "
    "so dass ein langer Absatz sich Zeile für Zeile lesen lässt, ohne dass man Buchstabe für "
    "Buchstabe über den Bildschirm fährt. Am Ende des Absatzes steht das Wort Schluss.");

// Marks the word's first occurrence, the end exclusive: "Welt" in "Hallo Welt" gives 6 to 10. The
// word must occur, since indexOf's -1 would go into the mark unchecked.
LargeText marked(const QString& text, const QString& word, int pixelSize) {
    const int at = static_cast<int>(text.indexOf(word));
    return {text, at, at + static_cast<int>(word.size()), pixelSize};
}

} // namespace

// Qt Test pairs layout_data() with layout() by name alone and runs layout() once for each row, so
// the two must be renamed together.
class TestLargeText : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void sizeFollowsTheZoom();
    void picture();
    void characterIndexes();
};

void TestLargeText::layout_data() {
    QTest::addColumn<LargeText>("text");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("lines"); // at least; 0: exactly one

    const QSize view(400, 160);
    QTest::newRow("one short line")
        << marked(QStringLiteral("Hallo Welt"), QStringLiteral("Welt"), 24) << view << 0;
    QTest::newRow("a paragraph wraps")
        << marked(kParagraph, QStringLiteral("Absatz"), 24) << view << 5;
    // Eight lines about 40 pixels high need some 320, twice the view's 160, so the layout must
    // scroll to show the last word.
    QTest::newRow("its end kept in view")
        << marked(kParagraph, QStringLiteral("Schluss"), 40) << view << 8;
    QTest::newRow("its start kept in view")
        << marked(kParagraph, QStringLiteral("Eine"), 40) << view << 8;
    // The first word has 48 letters, far too wide for 400 pixels at this size, so it has to be
    // broken inside; the mark lies after it.
    QTest::newRow("a word wider than the view")
        << marked(QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänsmütze ist lang"),
                  QStringLiteral("ist"), 60)
        << view << 3;
    // layout() allows no line higher than the view, so the 1000 pixels asked for must be cut down
    // to 160 or less.
    QTest::newRow("letters higher than the view")
        << marked(QStringLiteral("Groß"), QStringLiteral("Groß"), 1000) << view << 0;
    QTest::newRow("the small view")
        << marked(kParagraph, QStringLiteral("Zeile"), 20) << QSize(120, 60) << 10;
    // Both breaks count among the 14 characters the lines' lengths must add up to, so each has to
    // belong to a line.
    QTest::newRow("line breaks kept")
        << marked(QStringLiteral("eins\nzwei\ndrei"), QStringLiteral("zwei"), 20) << view << 3;
    // An empty mark, start equal to end, takes layout()'s early return.
    QTest::newRow("nothing marked") << LargeText{kParagraph, 5, 5, 20} << view << 3;
}

// Every character on exactly one line, in order; every line inside the view's width; the
// marked word (where one is) inside the view, on the line that holds it.
void TestLargeText::layout() {
    QFETCH(LargeText, text);
    QFETCH(QSize, view);
    QFETCH(int, lines);
    const LargeTextLayout l = layoutLargeText(text, view);
    if (lines == 0)
        QCOMPARE(l.lines.size(), 1u);
    else
        QVERIFY2(static_cast<int>(l.lines.size()) >= lines,
                 qPrintable(QString::number(l.lines.size())));
    // The start the next line must have; a gap, an overlap or a swapped line breaks the chain.
    int next = 0;
    for (const LargeTextLine& line : l.lines) {
        QCOMPARE(line.start, next);
        next += line.length;
        // QRect::right() is the last column inside, so an exact fit ends at width - margin - 1;
        // the check leaves two columns of play there and one on the left.
        QVERIFY2(line.rect.left() >= kLargeTextMargin - 1 &&
                     line.rect.right() <= view.width() - kLargeTextMargin + 1,
                 qPrintable(text.text.mid(line.start, line.length)));
        QVERIFY(line.rect.height() <= view.height());
    }
    // The loop compares starts only; this sum shows that no text is missing after the last line.
    QCOMPARE(next, static_cast<int>(text.text.size()));
    if (text.markEnd == text.markStart) {
        QVERIFY(l.mark.isNull());
        QCOMPARE(l.scroll, 0);
        return;
    }
    QVERIFY(!l.mark.isNull());
    // The mark's rectangle is in the view's coordinates, with the scroll already taken off, and
    // must lie inside as a whole.
    QVERIFY2(QRect(QPoint(0, 0), view).contains(l.mark), qPrintable(QString("%1,%2 %3x%4")
                                                                        .arg(l.mark.x())
                                                                        .arg(l.mark.y())
                                                                        .arg(l.mark.width())
                                                                        .arg(l.mark.height())));
    // Looks for the line with the mark's first character, so a marked word broken over two lines
    // counts for the upper one.
    const auto holder =
        std::find_if(l.lines.begin(), l.lines.end(), [&](const LargeTextLine& line) {
            return text.markStart >= line.start && text.markStart < line.start + line.length;
        });
    QVERIFY(holder != l.lines.end());
    QVERIFY(holder->rect.intersects(l.mark));
}

// The letters as high as asked: at 200 % twice the height on the screen, and stepping with the
// zoom.
void TestLargeText::sizeFollowsTheZoom() {
    const QSize view(800, 400);
    int last = 0;
    // The heights must rise, as each line is compared with the one before.
    for (int height : {12, 16, 24, 32, 48, 64}) {
        const LargeTextLayout l = layoutLargeText({QStringLiteral("Wort"), 0, 4, height}, view);
        QCOMPARE(l.lines.size(), 1u);
        const int shown = l.lines.front().rect.height();
        // Allows 2 pixels up to 32, then 4 at 48 and 5 at 64. At 12 and 16 both could still show
        // as 14, which the strict comparison below rules out.
        QVERIFY2(std::abs(shown - height) <= std::max(2, height / 12),
                 qPrintable(QStringLiteral("%1 for %2").arg(shown).arg(height)));
        QVERIFY(shown > last);
        last = shown;
    }
}

// Ink on paper with the word on its mark, in the colours "Invertieren" and "Graustufen" ask.
void TestLargeText::picture() {
    const QSize view(400, 160);
    const LargeText t = marked(kParagraph, QStringLiteral("Mauszeiger"), 28);
    for (const bool invert : {false, true}) {
        for (const bool greys : {false, true}) {
            const LargeTextColours c = largeTextColours(invert, greys);
            QCOMPARE(c.paper, invert ? QColor(Qt::black) : QColor(Qt::white));
            QCOMPARE(c.ink, invert ? QColor(Qt::white) : QColor(Qt::black));
            if (greys)
                QVERIFY(c.mark.red() == c.mark.green() && c.mark.green() == c.mark.blue());
            else
                QVERIFY(c.mark.red() != c.mark.blue());
            const QImage p = renderLargeText(t, view, c);
            QCOMPARE(p.size(), view);
            // Laid out again from the same text and view to learn where the picture's mark should
            // be.
            const LargeTextLayout l = layoutLargeText(t, view);
            // Letters' soft edges mostly match none of the three colours and go uncounted. In
            // colour, a pixel of the mark's colour outside the mark takes 1000 off markPixels; in
            // greys, a pixel that isn't grey adds 1000 to other.
            int ink = 0, markPixels = 0, paper = 0, other = 0;
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x) {
                    // Drops the alpha byte, so that only red, green and blue are compared.
                    const QRgb px = p.pixel(x, y) & 0xffffff;
                    if (px == (c.ink.rgb() & 0xffffff))
                        ++ink;
                    else if (px == (c.mark.rgb() & 0xffffff))
                        // In greys the letters' soft edges may have the mark's grey.
                        markPixels += l.mark.contains(x, y) ? 1 : (greys ? 0 : -1000);
                    else if (px == (c.paper.rgb() & 0xffffff))
                        ++paper;
                    else if (greys && qGray(px) != qRed(px))
                        other += 1000; // a colour in greys
                }
            QVERIFY(ink > 500);
            // A third is enough, as the word's letters cover part of the mark.
            QVERIFY2(markPixels > l.mark.width() * l.mark.height() / 3,
                     qPrintable(QStringLiteral("%1 %2x%3")
                                    .arg(markPixels)
                                    .arg(l.mark.width())
                                    .arg(l.mark.height())));
            QVERIFY(paper > ink);
            QCOMPARE(other, 0);
        }
    }
}

// The bus counts characters, the text UTF-16 units.
void TestLargeText::characterIndexes() {
    // Five characters in six units: the emoji takes units 1 and 2, so character 2, the "b", is at
    // unit 3.
    const QString t = QString::fromUtf8("a\U0001F600b c");
    QCOMPARE(platform::utf16Index(t, 0), 0);
    QCOMPARE(platform::utf16Index(t, 1), 1);
    QCOMPARE(platform::utf16Index(t, 2), 3);
    QCOMPARE(platform::utf16Index(t, 3), 4);
    // An index past the end gives the text's length, and a negative one gives 0.
    QCOMPARE(platform::utf16Index(t, 99), static_cast<int>(t.size()));
    QCOMPARE(platform::utf16Index(QStringLiteral("abc"), -1), 0);
}

// Laying out and drawing text needs fonts, and so the application object this macro creates.
QTEST_MAIN(TestLargeText)
#include "test_largetext.moc"
