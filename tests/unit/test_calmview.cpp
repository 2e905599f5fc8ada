// The view that follows the text caret, on a screen drawn with text fields: sequences of keys
// (typing along a line, across the view's edge, a new line, Tab to another field, jumps and
// deletions) with how much of the view's picture each key changes, where the caret is in the
// view and how much of the text just typed shows.
#include "magnifier/calmview.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <vector>

using magnifier::CalmView;
using magnifier::CaretSpot;
using magnifier::ViewFrame;

namespace {

constexpr int kCell = 8;  // a character's width
constexpr int kLine = 16; // a line's height
constexpr int kPad = 4;   // from a field's edge to its text

// A screen with text fields, a caret in one of them, and keys that change them as a text
// program does. Each character is a block of its own pattern, so that a shifted line changes
// the picture as a real one does.
class TextScreen {
public:
    TextScreen() {
        m_fields = {{QRect(100, 100, 900, 24), {QString()}, 0, 0},
                    {QRect(100, 200, 900, 200), {QString()}, 0, 0},
                    {QRect(1100, 100, 120, 24), {QString()}, 0, 0}};
    }

    void focus(int field) {
        m_focus = field;
        m_newField = true;
    }
    void setText(int field, const QString& text) {
        Field& f = m_fields[field];
        f.lines = text.split(QLatin1Char('\n'));
        f.line = static_cast<int>(f.lines.size()) - 1;
        f.col = static_cast<int>(f.lines.back().size());
    }

    // One key: a character, or "\n" (Enter), "\t" (Tab: the next field, its caret at the end),
    // "\b" (Backspace), "<" (Home), ">" (End).
    void key(QChar k) {
        Field& f = m_fields[m_focus];
        QString& line = f.lines[f.line];
        m_newField = false;
        if (k == QLatin1Char('\n')) {
            f.lines.insert(f.line + 1, line.mid(f.col));
            line.truncate(f.col);
            ++f.line;
            f.col = 0;
        } else if (k == QLatin1Char('\t')) {
            focus((m_focus + 1) % static_cast<int>(m_fields.size()));
        } else if (k == QLatin1Char('\b')) {
            if (f.col > 0)
                line.remove(--f.col, 1);
        } else if (k == QLatin1Char('<')) {
            f.col = 0;
        } else if (k == QLatin1Char('>')) {
            f.col = static_cast<int>(line.size());
        } else {
            line.insert(f.col++, k);
        }
    }

    // The caret as the bus tells it.
    CaretSpot caret() const {
        const Field& f = m_fields[m_focus];
        return {textStart(f) + QPoint(f.col * kCell, f.line * kLine), kLine, f.rect, m_newField};
    }
    int textLeft() const { return textStart(m_fields[m_focus]).x(); }

    const QImage& draw() {
        m_screen = page();
        QPainter p(&m_screen);
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const Field& f = m_fields[i];
            p.fillRect(f.rect, Qt::white);
            p.setPen(Qt::gray);
            p.drawRect(f.rect.adjusted(0, 0, -1, -1));
            for (int l = 0; l < static_cast<int>(f.lines.size()); ++l)
                for (int c = 0; c < static_cast<int>(f.lines[l].size()); ++c)
                    glyph(p, textStart(f) + QPoint(c * kCell, l * kLine), f.lines[l][c]);
            if (static_cast<int>(i) == m_focus) {
                const QPoint at = caret().top;
                p.fillRect(QRect(at.x(), at.y(), 1, kLine), Qt::black);
            }
        }
        return m_screen;
    }

private:
    struct Field {
        QRect rect;
        QStringList lines;
        int line;
        int col;
    };
    static QPoint textStart(const Field& f) { return f.rect.topLeft() + QPoint(kPad, kPad); }
    // The page around the fields, full of text too.
    static const QImage& page() {
        static const QImage drawn = [] {
            QImage img(1600, 700, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            const QString text =
                QStringLiteral("Sehr geehrte Damen und Herren, anbei die Unterlagen. ");
            for (int y = 0, n = 0; y < img.height(); y += kLine)
                for (int x = 0; x < img.width(); x += kCell, ++n)
                    glyph(p, QPoint(x, y), text[n % text.size()]);
            return img;
        }();
        return drawn;
    }
    static void glyph(QPainter& p, QPoint cell, QChar ch) {
        // Six columns by ten rows inside the cell, each row's ink from the character's code.
        const unsigned code = ch.unicode() * 2654435761u;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 6; ++x)
                if ((code >> ((x + y * 3) % 29)) & 1u)
                    p.fillRect(QRect(cell.x() + 1 + x, cell.y() + 3 + y, 1, 1), Qt::black);
    }

    QImage m_screen;
    std::vector<Field> m_fields;
    int m_focus = 0;
    bool m_newField = true;
};

// How many of 1000 pixels differ between two equally large pictures.
int changedPerMille(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            changed += ra[x] != rb[x] ? 1 : 0;
    }
    return static_cast<int>(1000LL * changed / (static_cast<long long>(a.width()) * a.height()));
}

// What one key did to the view.
struct Step {
    QChar key;
    bool moved = false; // the view shows another part of the screen
    int changed = 0;    // pixels of 1000 the view's picture changed
    int typedShown = 0; // pixels of the caret's line left of the caret that the view shows
    CaretSpot caret;
    QRect view;
};

struct Run {
    std::vector<Step> steps;
    int calmChanged = 0; // the largest change of a key that did not move the view
};

// Types `keys` after `setup`, with the caret leading the view, and notes each step; `following`
// is the view of a pointer-like follower that puts the caret where the pointer would be, for
// the figures only.
Run type(TextScreen& screen, const ViewFrame& frame, const QString& keys, bool calm = true) {
    CalmView view;
    const auto shown = [&](const CaretSpot& c) {
        return calm ? view.place(c, frame) : QRect(c.top - frame.offset, frame.size);
    };
    QRect rect = shown(screen.caret());
    QImage before = screen.draw().copy(rect);
    Run run;
    for (const QChar k : keys) {
        screen.key(k);
        Step s;
        s.key = k;
        s.caret = screen.caret();
        s.view = shown(s.caret);
        const QImage now = screen.draw().copy(s.view);
        s.moved = s.view != rect;
        s.changed = changedPerMille(before, now);
        s.typedShown = s.caret.top.x() - std::max(s.view.left(), screen.textLeft());
        if (!s.moved)
            run.calmChanged = std::max(run.calmChanged, s.changed);
        rect = s.view;
        before = now;
        run.steps.push_back(s);
    }
    return run;
}

} // namespace

class TestCalmView : public QObject {
    Q_OBJECT
private slots:
    void typingSequences_data();
    void typingSequences();
    void zoomPlacesAfresh();
    void fieldNarrowerThanTheView();
    void frameOfEachZoom();
};

void TestCalmView::typingSequences_data() {
    QTest::addColumn<float>("z");
    QTest::addColumn<int>("field");    // 0: one line, 1: a text area
    QTest::addColumn<QString>("text"); // already in the field, the caret at its end
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("moves"); // '+' where the view must move, '.' where it must not,
                                        // '?' where either is right
    QTest::addColumn<int>("maxMoves");

    const QString line40 = QStringLiteral("Die Lupe zeigt den Text beim Schreiben.");
    // At 200 % the view is 200 screen pixels wide: from the field's start the caret reaches the
    // edge after about 20 characters, and then moves on every 12 or so.
    QTest::newRow("along a line, 200 %") << 2.0f << 0 << QString() << QStringLiteral("Hallo Welt")
                                         << QStringLiteral("..........") << 0;
    QTest::newRow("across the edge, 200 %")
        << 2.0f << 0 << QString() << line40 << QString(line40.size(), QLatin1Char('?')) << 3;
    QTest::newRow("across the edge, 400 %")
        << 4.0f << 0 << QString() << line40 << QString(line40.size(), QLatin1Char('?')) << 6;
    QTest::newRow("across the edge, 250 %")
        << 2.5f << 0 << QString() << line40 << QString(line40.size(), QLatin1Char('?')) << 4;
    QTest::newRow("a new line") << 2.0f << 1 << QStringLiteral("Erste Zeile, die lang genug ist")
                                << QStringLiteral("\nZwei") << QStringLiteral("+....") << 1;
    QTest::newRow("Tab to the next field")
        << 2.0f << 0 << QStringLiteral("Name") << QStringLiteral("\tText")
        << QStringLiteral("+....") << 1;
    QTest::newRow("Home and End in a long line")
        << 2.0f << 0 << line40 + line40 << QStringLiteral("<>") << QStringLiteral("++") << 2;
    QTest::newRow("Backspace along the line")
        << 2.0f << 0 << line40 << QString(30, QLatin1Char('\b')) << QString(30, QLatin1Char('?'))
        << 3;
    QTest::newRow("Backspace and retyping at the caret")
        << 2.0f << 0 << QStringLiteral("Hallo Welt") << QStringLiteral("\b\b\bnix")
        << QStringLiteral("......") << 0;
}

// Along a line a key changes the view only where the letter and the caret are; the view moves
// rarely and only where the caret nears an edge, at once on a new line or field, and the text
// just typed shows left of the caret.
void TestCalmView::typingSequences() {
    QFETCH(float, z);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, keys);
    QFETCH(QString, moves);
    QFETCH(int, maxMoves);
    const ViewFrame frame = ViewFrame::of(z, 1.0);
    const int w = frame.size.width();

    const auto screenWith = [&] {
        TextScreen s;
        s.setText(field, text);
        s.focus(field);
        return s;
    };
    TextScreen screen = screenWith();
    const Run run = type(screen, frame, keys);
    TextScreen plain = screenWith();
    const Run pointerLike = type(plain, frame, keys, false);

    int moved = 0;
    QString seen;
    for (size_t i = 0; i < run.steps.size(); ++i) {
        const Step& s = run.steps[i];
        moved += s.moved ? 1 : 0;
        seen += s.moved ? QLatin1Char('+') : QLatin1Char('.');
        const QString where = QStringLiteral("key %1 (%2)").arg(i).arg(s.key);
        // The marker points at the caret's foot, which the view shows with its line.
        QVERIFY2(s.view.contains(s.caret.top) && s.view.contains(s.caret.foot() - QPoint(0, 1)),
                 qPrintable(where));
        if (moves[i] != QLatin1Char('?'))
            QVERIFY2(moves[i] == seen.back(), qPrintable(where + QStringLiteral(": ") + seen));
        if (!s.moved) // the letter and the caret: two cells of a line at most
            QVERIFY2(s.changed <= 1000 * 2 * kCell * kLine / (w * frame.size.height()) + 1,
                     qPrintable(where + QStringLiteral(": %1 of 1000").arg(s.changed)));
        // The last words typed show: the caret is never within the edge zone of the view's
        // right side, and right after a move along the line at least two fifths of the view
        // (or all that was typed) lie left of it.
        const int right = s.view.left() + w - s.caret.top.x();
        QVERIFY2(right >= std::lround(CalmView::kEdge * w) - 1, qPrintable(where));
        const int typed = s.caret.top.x() - screen.textLeft();
        if (s.moved && s.key != QLatin1Char('\b') && s.key != QLatin1Char('<'))
            QVERIFY2(s.typedShown >= std::min<int>(typed, std::lround(CalmView::kLead * w) - 1),
                     qPrintable(where + QStringLiteral(": %1 shown").arg(s.typedShown)));
    }
    QVERIFY2(moved <= maxMoves, qPrintable(seen));

    int worst = 0;
    double mean = 0;
    for (const Step& s : pointerLike.steps) {
        worst = std::max(worst, s.changed);
        mean += s.changed;
    }
    qInfo("%s: %d moves in %d keys (%s); a key that leaves the view still changes at most %d of "
          "1000 pixels; the caret where the pointer would be: %.0f on average, at most %d",
          QTest::currentDataTag(), moved, static_cast<int>(keys.size()), qPrintable(seen),
          run.calmChanged, mean / std::max<size_t>(pointerLike.steps.size(), 1), worst);
}

// Another zoom places the view afresh around the same caret; the same caret and zoom again
// leave it where it is.
void TestCalmView::zoomPlacesAfresh() {
    TextScreen screen;
    screen.setText(0, QStringLiteral("Ein Satz, der schon etwas"));
    screen.focus(0);
    CalmView view;
    const CaretSpot c = screen.caret();
    const QRect at2 = view.place(c, ViewFrame::of(2.0f, 1.0));
    QCOMPARE(view.place(c, ViewFrame::of(2.0f, 1.0)), at2);
    const QRect at4 = view.place(c, ViewFrame::of(4.0f, 1.0));
    QCOMPARE(at4.size(), QSize(100, 40));
    QVERIFY(at4.contains(c.top));
    QCOMPARE(c.top.x() - at4.left(), std::lround(CalmView::kLead * 100));
    view.reset();
    QCOMPARE(view.place(c, ViewFrame::of(2.0f, 1.0)), at2);
}

// A field that fits into the view is shown from its start and the view stays while the caret
// runs to its end; a caret outside any known field is still in view.
void TestCalmView::fieldNarrowerThanTheView() {
    TextScreen screen;
    screen.focus(2); // 120 pixels wide
    const ViewFrame frame = ViewFrame::of(2.0f, 1.0);
    const Run run = type(screen, frame, QStringLiteral("Kurzes Feld"));
    for (const Step& s : run.steps) {
        QVERIFY(!s.moved);
        QCOMPARE(s.view.left(), 1100 - 6);
    }
    CalmView view;
    const QRect r = view.place({QPoint(50, 50), kLine, QRect(), true}, frame);
    QVERIFY(r.contains(QPoint(50, 50)));
    QCOMPARE(50 - r.left(), std::lround(CalmView::kLead * frame.size.width()));
}

// The frame of each zoom: the view's size and the pointer's place in it as the copy rectangle
// has them, and the view's pixels per screen pixel.
void TestCalmView::frameOfEachZoom() {
    for (const float z : {1.0f, 2.0f, 2.5f, 3.0f, 4.0f, 8.0f, 10.0f}) {
        const ViewFrame f = ViewFrame::of(z, 1.0);
        const int c = static_cast<int>(24.0f / z + 3.0f);
        QCOMPARE(f.offset, QPoint(c, c));
        QCOMPARE(f.size, QSize(static_cast<int>(400.0f / z), static_cast<int>(160.0f / z)));
        QCOMPARE(f.scale, static_cast<double>(z));
    }
    const ViewFrame hidpi = ViewFrame::of(2.0f, 2.0);
    QCOMPARE(hidpi.size, QSize(400, 160));
    QCOMPARE(hidpi.scale, 1.0);
}

QTEST_GUILESS_MAIN(TestCalmView)
#include "test_calmview.moc"
