// Text read from the screen's picture: the paragraph, the word and its place at a point of
// rendered text, nothing where no text is, the reader's one copy of the screen and its newest
// question, Tesseract without its data, and the module the reader loads: the real one, and
// those it must not use.
#include "platform/fake/fakeplatform.h"
#include "platform/ocr/ocrengine.h"
#include "platform/ocr/ocrmodule.h"
#include "platform/ocr/ocrreader.h"
#include "support/textfixture.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;
using testsupport::DrawnText;

Q_DECLARE_METATYPE(std::optional<platform::PointText>)

namespace {

const QString kGerman = QStringLiteral(
    "Die Lupe vergrößert den Bildschirm rund um den Zeiger, damit man auch kleine Schrift gut "
    "lesen kann.");
const QString kEnglish =
    QStringLiteral("Small print in the menus, dialogs and documents of your desktop becomes easy "
                   "to read.");

const QString kModule = QStringLiteral(LUPE_OCR_MODULE);

// Kept small: the sanitizer builds read slowly.
const QSize kPicture(420, 90);

struct Fixture {
    QImage picture;
    DrawnText drawn;
    int word = 0; // the word pointed at
    QPoint point;
};

Fixture fixture(const QString& text, const QString& family, int px, QColor ink, QColor ground) {
    Fixture f;
    f.picture = QImage(kPicture, QImage::Format_RGB32);
    f.picture.fill(ground);
    QFont font(family);
    font.setPixelSize(px);
    f.drawn = testsupport::drawParagraph(f.picture, text, font, ink, QPoint(12, 12),
                                         kPicture.width() - 40);
    f.word = int(f.drawn.words.size()) / 2;
    f.point = f.drawn.boxes[f.word].center();
    return f;
}

// Tesseract's data taken away for one test.
class NoTessData {
public:
    NoTessData()
        : m_old(qgetenv("TESSDATA_PREFIX")), m_had(qEnvironmentVariableIsSet("TESSDATA_PREFIX")) {
        qputenv("TESSDATA_PREFIX", "/nonexistent/tessdata");
    }
    ~NoTessData() {
        if (m_had)
            qputenv("TESSDATA_PREFIX", m_old);
        else
            qunsetenv("TESSDATA_PREFIX");
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

class TestOcr : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void nothing_data();
    void nothing();
    void cutWordsLeftOut();
    void paragraph_data();
    void paragraph();
    void readerCopiesOnceAndTellsTheNewest();
    void withoutData();
    void dataLetGoAndLoadedAgain();
    void moduleNotUsed_data();
    void moduleNotUsed();

private:
    ocr::Engine m_engine;
};

void TestOcr::initTestCase() {
    qRegisterMetaType<std::optional<platform::PointText>>();
    QVERIFY2(m_engine.start(QStringLiteral("deu+eng")), "Tesseract with German and English");
}

void TestOcr::reads_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("px");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("Liberation Sans 12, German")
        << "Liberation Sans" << 12 << kGerman << "de" << false;
    QTest::newRow("Liberation Serif 12, English")
        << "Liberation Serif" << 12 << kEnglish << "en" << false;
    QTest::newRow("Liberation Sans 16, light on dark")
        << "Liberation Sans" << 16 << kGerman << "de" << true;
    if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        QTest::newRow("DejaVu Sans 13, English")
            << "DejaVu Sans" << 13 << kEnglish << "en" << false;
}

// Nine words in ten at least (the benchmark prints what it reaches), the word at the point
// marked and placed where it was drawn, the letters about as high as drawn, the language read.
void TestOcr::reads() {
    QFETCH(QString, family);
    QFETCH(int, px);
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const Fixture f =
        dark ? fixture(text, family, px, QColor(0xee, 0xee, 0xec), QColor(0x35, 0x35, 0x35))
             : fixture(text, family, px, QColor(0x2e, 0x34, 0x36), QColor(0xf6, 0xf5, 0xf4));
    QVERIFY(f.drawn.lines >= 2);
    const std::optional<PointText> t = m_engine.textAt(f.picture, f.point);
    QVERIFY(t.has_value());
    const QStringList read = t->text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int right = testsupport::wordsInOrder(f.drawn.words, read);
    QVERIFY2(right * 10 >= f.drawn.words.size() * 9, qPrintable(t->text));

    QVERIFY(0 <= t->wordStart && t->wordStart < t->wordEnd && t->wordEnd <= t->text.size());
    QCOMPARE(testsupport::bareWord(t->text.mid(t->wordStart, t->wordEnd - t->wordStart)),
             testsupport::bareWord(f.drawn.words[f.word]));
    QVERIFY(t->wordStart <= t->at && t->at < t->wordEnd);
    QCOMPARE(int(t->words.size()), int(read.size()));
    const auto marked = std::find_if(t->words.begin(), t->words.end(),
                                     [&](const auto& w) { return w.start == t->wordStart; });
    QVERIFY(marked != t->words.end());
    QCOMPARE(marked->end, t->wordEnd);
    QVERIFY2(marked->rect.contains(f.point), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                            .arg(marked->rect.x())
                                                            .arg(marked->rect.y())
                                                            .arg(marked->rect.width())
                                                            .arg(marked->rect.height())));
    QVERIFY2(t->charHeight >= px * 6 / 10 && t->charHeight <= px * 16 / 10,
             qPrintable(QString::number(t->charHeight)));
    QCOMPARE(t->language, language);
}

void TestOcr::nothing_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QPoint>("point");
    QImage plain(kPicture, QImage::Format_RGB32);
    plain.fill(Qt::white);
    QTest::newRow("a plain picture") << plain << QPoint(200, 45);

    // Shapes and a gradient, as in a photo or an icon bar.
    QImage shapes(kPicture, QImage::Format_RGB32);
    QPainter p(&shapes);
    QLinearGradient g(0, 0, kPicture.width(), kPicture.height());
    g.setColorAt(0, QColor(20, 90, 160));
    g.setColorAt(1, QColor(240, 200, 120));
    p.fillRect(shapes.rect(), g);
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(40, 20, 50, 50));
    p.setBrush(Qt::white);
    p.drawRect(QRect(150, 30, 80, 30));
    p.drawPolygon(QPolygon({QPoint(300, 70), QPoint(340, 15), QPoint(380, 70)}));
    p.end();
    QTest::newRow("shapes") << shapes << QPoint(190, 45);

    // Text in the picture, but none at the point.
    Fixture f = fixture(kEnglish, QStringLiteral("Liberation Sans"), 12, Qt::black, Qt::white);
    QTest::newRow("far from the text") << f.picture << QPoint(300, 80);
    QTest::newRow("outside the picture") << f.picture << QPoint(-5, 20);
}

void TestOcr::nothing() {
    QFETCH(QImage, picture);
    QFETCH(QPoint, point);
    const std::optional<PointText> t = m_engine.textAt(picture, point);
    QVERIFY2(!t.has_value(), qPrintable(t ? t->text : QString()));
}

// A line running past the picture's right edge: the word cut there is not read as a word.
void TestOcr::cutWordsLeftOut() {
    QImage picture(QSize(300, 50), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14);
    const DrawnText d =
        testsupport::drawParagraph(picture, QStringLiteral("Anfang Mitte Schlussverkauf"), font,
                                   Qt::black, QPoint(150, 15), 1000);
    QVERIFY(d.boxes.last().right() > picture.width());
    const std::optional<PointText> t = m_engine.textAt(picture, d.boxes[1].center());
    QVERIFY(t.has_value());
    QCOMPARE(t->text, QStringLiteral("Anfang Mitte"));
}

void TestOcr::paragraph_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("want");
    QTest::addColumn<QString>("word"); // at the point, where it matters
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    const QString twoLines =
        QStringLiteral("Ein Bild zeigt hier einen Text den kein Programm als Text nennt");

    // A window of text on a dark desktop, as the reader copies it: Tesseract alone makes a block
    // of each of its lines. The line in the window below is another paragraph.
    QImage dark(QSize(960, 240), QImage::Format_RGB32);
    dark.fill(Qt::black);
    QPainter p(&dark);
    p.fillRect(QRect(40, 60, 560, 84), Qt::white);
    p.fillRect(QRect(40, 150, 560, 40), Qt::white);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(60, 96, QStringLiteral("Ein Bild zeigt hier einen Text"));
    p.drawText(60, 118, QStringLiteral("den kein Programm als Text nennt"));
    p.drawText(60, 170, QStringLiteral("Ganz anderer Absatz."));
    p.end();
    QTest::newRow("a window on a dark desktop") << dark << QPoint(147, 91) << twoLines << "";

    // The same window on a desktop of colour ramps (red along, green down), as a wallpaper
    // may be: thresholded, its ramps make noise that Tesseract reads instead of the lines.
    QImage ramps(dark.size(), QImage::Format_RGB32);
    for (int y = 0; y < ramps.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(ramps.scanLine(y));
        for (int x = 0; x < ramps.width(); ++x)
            row[x] = qRgb(x & 255, y & 255, 0x80 | ((x >> 8) & 7) << 3);
    }
    p.begin(&ramps);
    p.drawImage(QRect(40, 60, 560, 84), dark, QRect(40, 60, 560, 84));
    p.end();
    QTest::newRow("a window on a desktop of colour ramps")
        << ramps << QPoint(147, 91) << twoLines << "";

    // A side bar's items beside the page's lines: Tesseract alone reads them into its lines.
    QImage bar(QSize(620, 150), QImage::Format_RGB32);
    bar.fill(Qt::white);
    p.begin(&bar);
    p.fillRect(QRect(0, 0, 120, 150), QColor(0xdd, 0xdd, 0xdd));
    p.setFont(font);
    p.setPen(Qt::black);
    int y = 30;
    for (const char* item : {"Dokumente", "Bilder", "Musik", "Papierkorb"}) {
        p.drawText(10, y, QString::fromLatin1(item));
        y += 30;
    }
    p.drawText(140, 50, QStringLiteral("Ein Bild zeigt hier einen Text"));
    p.drawText(140, 70, QStringLiteral("den kein Programm als Text nennt"));
    p.end();
    QTest::newRow("a side bar beside the page") << bar << QPoint(240, 45) << twoLines << "";

    // Words broken at a line's end: one word again, a compound keeping its hyphen, one within a
    // line kept as it is; the word at the point (the rest of a broken one) placed on the line
    // where it starts.
    const auto lines = [&](const QString& first, const QString& second) {
        QImage picture(QSize(520, 90), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter q(&picture);
        q.setFont(font);
        q.setPen(Qt::black);
        q.drawText(20, 35, first);
        q.drawText(20, 57, second);
        return picture;
    };
    QTest::newRow("hyphenated at the line's end")
        << lines(QStringLiteral("Die Lupe liest hier ein langes Wort-"),
                 QStringLiteral("teil und eine E-Mail aus dem Bild"))
        << QPoint(38, 52)
        << QStringLiteral("Die Lupe liest hier ein langes Wortteil und eine E-Mail aus dem Bild")
        << QStringLiteral("Wortteil");
    QTest::newRow("a compound broken at its hyphen")
        << lines(QStringLiteral("Die Lupe zeigt hier einen Bildschirm-"),
                 QStringLiteral("Ausschnitt mit einer Nachricht"))
        << QPoint(60, 52)
        << QStringLiteral("Die Lupe zeigt hier einen Bildschirm-Ausschnitt mit einer Nachricht")
        << QStringLiteral("Bildschirm-Ausschnitt");

    // Lines wider than the picture, cut by its left edge: the first starts where the picture
    // cuts it, the second after a word cut there, far to the right of it; still one paragraph.
    const QFontMetrics m(font);
    QImage cut(QSize(520, 90), QImage::Format_RGB32);
    cut.fill(Qt::white);
    p.begin(&cut);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(3 - m.horizontalAdvance(QStringLiteral("Am ")), 35,
               QStringLiteral("Am Bahnhof warten viele Leute auf den Zug"));
    p.drawText(-4 - m.horizontalAdvance(QStringLiteral("zur Inn")), 57,
               QStringLiteral("zur Innenstadt und es regnet seit dem Morgen"));
    p.end();
    QTest::newRow("lines cut by the picture's left edge")
        << cut << QPoint(60, 30)
        << QStringLiteral("Bahnhof warten viele Leute auf den Zug und es regnet seit dem Morgen")
        << "";
}

void TestOcr::paragraph() {
    QFETCH(QImage, picture);
    QFETCH(QPoint, point);
    QFETCH(QString, want);
    QFETCH(QString, word);
    const std::optional<PointText> t = m_engine.textAt(picture, point);
    QVERIFY(t.has_value());
    QCOMPARE(t->text, want);
    QCOMPARE(int(t->words.size()), int(want.count(QLatin1Char(' ')) + 1));
    if (word.isEmpty())
        return;
    QCOMPARE(t->text.mid(t->wordStart, t->wordEnd - t->wordStart), word);
    QVERIFY(t->wordStart <= t->at && t->at < t->wordEnd);
    const auto box = std::find_if(t->words.begin(), t->words.end(),
                                  [&](const auto& w) { return w.start == t->wordStart; });
    QVERIFY(box != t->words.end());
    QCOMPARE(box->end, t->wordEnd);
    QVERIFY2(box->rect.bottom() < point.y() - 8 && box->rect.right() > point.x() + 100,
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(box->rect.x())
                            .arg(box->rect.y())
                            .arg(box->rect.width())
                            .arg(box->rect.height())));
}

// The reader copies the screen around the point once, on the monitor that shows it, and tells
// only the newest question's text, its words placed on the screen.
void TestOcr::readerCopiesOnceAndTellsTheNewest() {
    QImage screen(QSize(1600, 400), QImage::Format_RGB32);
    screen.fill(Qt::white);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14);
    // Near the right edge of the second monitor, so that the region is pushed back onto it.
    const DrawnText d = testsupport::drawParagraph(
        screen, QStringLiteral("Am Rand des Bildschirms steht auch ein Text."), font, Qt::black,
        QPoint(1250, 300), 320);
    FakePlatform& fake = FakePlatform::install(screen);
    fake.monitors = {QRect(0, 0, 800, 400), QRect(800, 0, 800, 400)};

    ocr::OcrTextReader reader(QStringLiteral("deu+eng"), kModule);
    QVERIFY(reader.available());
    QSignalSpy answered(&reader, &TextReader::answered);
    const QPoint older = d.boxes[0].center();
    const QPoint newest = d.boxes[3].center();
    reader.ask(older);
    reader.ask(newest);
    QCOMPARE(fake.copies, 2);
    QVERIFY(answered.wait(20000));
    QTest::qWait(200); // an answer for the older point would have come by now
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0][0].value<QPoint>(), newest);
    const auto t = answered[0][1].value<std::optional<PointText>>();
    QVERIFY(t.has_value());
    QCOMPARE(t->point, newest);
    QCOMPARE(t->text.mid(t->wordStart, t->wordEnd - t->wordStart), QStringLiteral("Bildschirms"));
    for (const PointText::WordBox& w : t->words) {
        const int i =
            int(std::find(d.words.begin(), d.words.end(), t->text.mid(w.start, w.end - w.start)) -
                d.words.begin());
        if (i < d.words.size())
            QVERIFY(w.rect.intersects(d.boxes[i]));
    }
    // Where the word read aloud shows comes from the reading; nothing follows its paragraph.
    QSignalSpy placed(&reader, &TextReader::placed);
    QSignalSpy followed(&reader, &TextReader::followed);
    reader.askPlace(*t, t->wordStart, t->wordEnd);
    reader.askNext(*t);
    QVERIFY(placed.wait(1000));
    QVERIFY(placed[0][0].value<QRect>().intersects(d.boxes[3]));
    QVERIFY(!placed[0][0].value<QRect>().intersects(d.boxes[2]));
    QTRY_COMPARE(followed.size(), 1);
    QVERIFY(!followed[0][0].value<std::optional<PointText>>().has_value());

    // Asked and then cancelled: nothing told.
    answered.clear();
    reader.ask(older);
    reader.cancel();
    QTest::qWait(1500);
    QCOMPARE(answered.size(), 0);

    // A screen that cannot be copied: nothing there.
    fake.failBlt = true;
    reader.ask(newest + QPoint(1, 0));
    QVERIFY(answered.wait(5000));
    QVERIFY(!answered[0][1].value<std::optional<PointText>>().has_value());
}

// Let go while unasked, the languages' data is loaded again by the next question.
void TestOcr::dataLetGoAndLoadedAgain() {
    ocr::Engine engine;
    QVERIFY(engine.start(QStringLiteral("deu+eng")));
    engine.stop();
    QVERIFY(!engine.started());
    QVERIFY(engine.start(QStringLiteral("deu+eng")));
    const Fixture f =
        fixture(kEnglish, QStringLiteral("Liberation Sans"), 14, Qt::black, Qt::white);
    const auto t = engine.textAt(f.picture, f.point);
    QVERIFY(t.has_value());
    QVERIFY(!t->text.isEmpty());
}

// Without Tesseract's data the engine reads nothing and the reader is off once it has tried.
void TestOcr::withoutData() {
    const NoTessData gone;
    ocr::Engine engine;
    QVERIFY(!engine.start(QStringLiteral("deu+eng")));
    const Fixture f =
        fixture(kEnglish, QStringLiteral("Liberation Sans"), 14, Qt::black, Qt::white);
    QVERIFY(!engine.textAt(f.picture, f.point).has_value());

    FakePlatform::install(f.picture);
    ocr::OcrTextReader reader(QStringLiteral("deu+eng"), kModule);
    QVERIFY(reader.available()); // not known before it tries
    QSignalSpy answered(&reader, &TextReader::answered);
    reader.ask(f.point);
    QVERIFY(answered.wait(5000));
    QVERIFY(!answered[0][1].value<std::optional<PointText>>().has_value());
    QVERIFY(!reader.available());
}

void TestOcr::moduleNotUsed_data() {
    QTest::addColumn<QString>("module");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/lupe_ocr.so");
    QTest::newRow("a relative path") << QStringLiteral("lupe_ocr.so");
    QTest::newRow("no entry point") << QStringLiteral(LUPE_OCR_NO_ENTRY);
    QTest::newRow("another version") << QStringLiteral(LUPE_OCR_BAD_VERSION);
    QTest::newRow("not a library") << QString(); // written by the test
}

// A module that is missing, does not load, lacks the entry point or is of another version is
// not used: the reader answers nothing and is off from then on.
void TestOcr::moduleNotUsed() {
    QFETCH(QString, module);
    QTemporaryDir dir;
    if (module.isEmpty()) {
        module = dir.filePath(QStringLiteral("lupe_ocr.so"));
        QFile f(module);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a library\n");
    }
    QString why;
    QVERIFY(!ocr::loadRecognizer(module, ocr::Tuning(), &why));
    QVERIFY(!why.isEmpty());

    const Fixture f =
        fixture(kEnglish, QStringLiteral("Liberation Sans"), 14, Qt::black, Qt::white);
    FakePlatform::install(f.picture);
    ocr::OcrTextReader reader(QStringLiteral("deu+eng"), module);
    QSignalSpy answered(&reader, &TextReader::answered);
    reader.ask(f.point);
    QVERIFY(answered.wait(5000));
    QVERIFY(!answered[0][1].value<std::optional<PointText>>().has_value());
    QVERIFY(!reader.available());
}

QTEST_MAIN(TestOcr)
#include "test_ocr.moc"
