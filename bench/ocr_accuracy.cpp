// Text read from the screen's picture: word accuracy and time of the program's recognition
// (platform::ocr::Engine, as the reader runs it) on paragraphs rendered at the sizes and in the
// fonts of a desktop, in the colours of its windows.
//
//   lupe_ocrbench [--scale N] [--layout N] [--confidence N] [--threshold N] [--quick]
//                 [--screen-scale N [--region WxH]]
//   lupe_ocrbench [--scale N] ... --file PICTURE X Y    the text read at (X, Y) of a picture
//
// --screen-scale N draws the text as a desktop scaled N times shows it (every size N times as
// many device pixels, the layout the same in points) and reads the reader's region around the
// point from that, 960 x 240 device pixels: the words counted are then those wholly inside the
// region, and the share of the paragraph that lies there is printed besides. --region takes a
// region of another size (in device pixels) from the scaled screen.
//
// A word is right when it is read as written, bar the punctuation around it; the words are
// matched in order (the longest common run), so a word missing, split or read wrongly counts
// once.
#include "platform/ocr/ocrengine.h"
#include "stats.h"
#include "support/textfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// The resident memory of this process, in MiB.
double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0.0;
}

struct Paragraph {
    const char* language;
    const char* text;
};

const Paragraph kParagraphs[] = {
    {"de", "Die Lupe vergrößert den Bildschirm rund um den Zeiger, damit man auch kleine Schrift "
           "gut lesen kann. Wer lange Texte liest, lässt sie sich groß anzeigen oder vorlesen."},
    {"de", "Am 3. Oktober öffnet das Büro erst um 9 Uhr; Änderungen der Öffnungszeiten stehen "
           "auf der Seite über die Straßenbahn und den Weg zum Eingang."},
    {"en", "The quick brown fox jumps over the lazy dog while the magnifier follows the pointer "
           "across the screen. Small print in menus, dialogs and documents becomes easy to read."},
    {"en", "Please save your work before 5 pm, then close all windows and restart the computer "
           "so that the new settings take effect for every user account."},
};

struct Colours {
    const char* name;
    QColor text;
    QColor ground;
};

const Colours kColours[] = {
    {"black/white", Qt::black, Qt::white},
    {"Adwaita", QColor(0x2e, 0x34, 0x36), QColor(0xf6, 0xf5, 0xf4)},
    {"grey/white", QColor(0x5e, 0x5c, 0x64), Qt::white},
    {"light/dark", QColor(0xee, 0xee, 0xec), QColor(0x35, 0x35, 0x35)},
};

const int kSizes[] = {9, 10, 11, 12, 13, 14, 16};

// The picture the reader takes around the pointer.
const QSize kRegion(960, 240);
constexpr int kWrap = 640;

struct Rendered {
    QImage picture;
    QPoint point; // on a word in the middle of the middle line
    QStringList words;
    int drawn = 0; // the paragraph's words, of which `words` lie in the picture
};

// Around the paragraph, where `window` is set: a tool bar above it and a side bar beside it,
// each with words of its own, in the same font, as in a file manager or a reader.
void drawWindow(QImage& picture, const QFont& font, const Colours& c) {
    const QFontMetrics m(font);
    QPainter painter(&picture);
    const QColor bar = c.ground.lightness() > 128 ? c.ground.darker(112) : c.ground.lighter(140);
    const int toolbar = m.height() + 12;
    painter.fillRect(QRect(0, 0, kRegion.width(), toolbar), bar);
    painter.fillRect(QRect(0, toolbar, 130, kRegion.height() - toolbar), bar);
    painter.setPen(c.text);
    painter.drawLine(0, toolbar, kRegion.width(), toolbar);
    painter.drawLine(130, toolbar, 130, kRegion.height());
    painter.setFont(font);
    int x = 8;
    for (const char* item : {"Datei", "Bearbeiten", "Ansicht", "Lesezeichen", "Hilfe"}) {
        painter.drawText(x, 6 + m.ascent(), QString::fromLatin1(item));
        x += m.horizontalAdvance(QString::fromLatin1(item)) + 18;
    }
    int y = toolbar + 10;
    for (const char* item : {"Dokumente", "Bilder", "Musik", "Downloads", "Papierkorb", "Netzwerk",
                             "Rechner", "Vorlagen"}) {
        painter.drawText(10, y + m.ascent(), QString::fromLatin1(item));
        y += m.lineSpacing() * 3 / 2;
    }
}

// On a desktop scaled `screenScale` times: drawn at that many device pixels a point, and the
// reader's region around the point taken from it.
Rendered render(const Paragraph& p, const QFont& font, const Colours& c, bool window,
                int screenScale, QSize taken) {
    const QString text = QString::fromUtf8(p.text);
    QImage scratch(1, 1, QImage::Format_RGB32);
    const int lines = testsupport::drawParagraph(scratch, text, font, c.text, {}, kWrap).lines;
    const QFontMetrics m(font);
    Rendered r;
    r.picture = QImage(kRegion * screenScale, QImage::Format_RGB32);
    r.picture.setDevicePixelRatio(screenScale);
    r.picture.fill(c.ground);
    if (window)
        drawWindow(r.picture, font, c);
    const QPoint at(150, (kRegion.height() - lines * m.lineSpacing()) / 2 + (window ? 12 : 0));
    const testsupport::DrawnText d =
        testsupport::drawParagraph(r.picture, text, font, c.text, at, kWrap);
    r.words = d.words;
    const int middleTop = at.y() + lines / 2 * m.lineSpacing();
    std::vector<QRect> middle;
    for (const QRect& b : d.boxes)
        if (b.top() == middleTop)
            middle.push_back(b);
    const QRect word = middle[middle.size() / 2];
    r.point = QPoint(word.center().x(), word.top() + m.ascent() - m.xHeight() / 2);
    r.drawn = int(d.words.size());
    if (screenScale == 1)
        return r;
    r.point *= screenScale;
    QRect region(QPoint(), taken);
    region.moveCenter(r.point);
    const QRect canvas(QPoint(), r.picture.size());
    region.moveLeft(std::clamp(region.left(), 0, canvas.width() - taken.width()));
    region.moveTop(std::clamp(region.top(), 0, canvas.height() - taken.height()));
    region &= canvas;
    r.picture = r.picture.copy(region);
    r.picture.setDevicePixelRatio(1);
    r.point -= region.topLeft();
    r.words.clear();
    for (qsizetype i = 0; i < d.words.size(); ++i) {
        const QRect b(d.boxes[i].topLeft() * screenScale, d.boxes[i].size() * screenScale);
        if (region.contains(b))
            r.words << d.words[i];
    }
    return r;
}

struct Tally {
    int right = 0;
    int words = 0;
    int more = 0; // words read that are not the paragraph's
    void add(int r, int w, int read = 0) {
        right += r;
        words += w;
        more += std::max(0, read - r);
    }
    double percent() const { return words > 0 ? 100.0 * right / words : 0.0; }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    platform::ocr::Tuning tuning;
    bool quick = false;
    int screenScale = 1;
    QSize taken = kRegion;
    QString file;
    QPoint fileAt;
    for (int i = 1; i < argc; ++i) {
        const auto number = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (std::strcmp(argv[i], "--scale") == 0)
            tuning.scale = number();
        else if (std::strcmp(argv[i], "--layout") == 0)
            tuning.layout = number();
        else if (std::strcmp(argv[i], "--confidence") == 0)
            tuning.minConfidence = number();
        else if (std::strcmp(argv[i], "--threshold") == 0)
            tuning.threshold = number();
        else if (std::strcmp(argv[i], "--screen-scale") == 0)
            screenScale = std::max(1, number());
        else if (std::strcmp(argv[i], "--region") == 0 && i + 1 < argc) {
            const QList<QByteArray> wh = QByteArray(argv[++i]).split('x');
            taken = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--file") == 0 && i + 3 < argc) {
            file = QString::fromLocal8Bit(argv[++i]);
            const int x = number();
            fileAt = QPoint(x, number());
        }
    }

    const double before = residentMiB();
    platform::ocr::Engine engine(tuning);
    QElapsedTimer started;
    started.start();
    if (!engine.start(platform::ocr::languagesFor(QLocale(QLocale::German)))) {
        std::fprintf(stderr, "no Tesseract data for German or English\n");
        return 1;
    }
    std::printf("text recognition: scale %d, layout %d, confidence %d, threshold %d; languages "
                "loaded in %lld ms; region %dx%d; screen scaled %d times\n",
                tuning.scale, tuning.layout, tuning.minConfidence, tuning.threshold,
                static_cast<long long>(started.elapsed()), taken.width(), taken.height(),
                screenScale);
    const double loaded = residentMiB();
    double afterFirst = 0.0;

    if (!file.isEmpty()) {
        const auto found = engine.textAt(QImage(file), fileAt);
        std::printf("%s\n", found ? found->text.toUtf8().constData() : "(nothing)");
        return found ? 0 : 1;
    }

    QStringList fonts;
    const QStringList installed = QFontDatabase::families();
    for (const char* f : {"DejaVu Sans", "Liberation Sans", "Liberation Serif", "Noto Sans"})
        if (installed.contains(QString::fromLatin1(f)))
            fonts << QString::fromLatin1(f);
        else
            std::printf("(%s not installed)\n", f);

    std::map<int, Tally> bySize;
    std::map<QString, Tally> byColours;
    std::map<std::pair<QString, int>, Tally> byFontSize;
    std::map<int, Tally> inWindow;
    Tally inRegion; // the paragraph's words in the region: `right` of `words`
    std::vector<double> ms;
    for (const bool window : {false, true})
        for (const QString& family : fonts) {
            for (int size : kSizes) {
                QFont font(family);
                font.setPixelSize(size);
                for (const Colours& c : kColours) {
                    if (quick && c.name != kColours[0].name)
                        continue;
                    for (const Paragraph& p : kParagraphs) {
                        const Rendered r = render(p, font, c, window, screenScale, taken);
                        inRegion.add(int(r.words.size()), r.drawn);
                        QElapsedTimer t;
                        t.start();
                        const auto found = engine.textAt(r.picture, r.point);
                        ms.push_back(double(t.nsecsElapsed()) / 1e6);
                        if (ms.size() == 1)
                            afterFirst = residentMiB();
                        const QStringList read =
                            found ? found->text.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                  : QStringList();
                        const int right = testsupport::wordsInOrder(r.words, read);
                        if (window) {
                            inWindow[size].add(right, int(r.words.size()), int(read.size()));
                            continue;
                        }
                        bySize[size].add(right, int(r.words.size()));
                        byColours[QString::fromLatin1(c.name)].add(right, int(r.words.size()));
                        byFontSize[{family, size}].add(right, int(r.words.size()));
                    }
                }
            }
        }

    std::printf("\nwords right, %% (%d paragraphs of German and English, %s colours; on a plain "
                "ground in each font, and in all fonts in a window with a tool and a side bar, "
                "with the words read besides the paragraph's)\n",
                int(std::size(kParagraphs)), quick ? "one of the" : "all");
    std::printf("%-18s", "font \\ px");
    for (int size : kSizes)
        std::printf("%7d", size);
    std::printf("\n");
    for (const QString& family : fonts) {
        std::printf("%-18s", family.toUtf8().constData());
        for (int size : kSizes)
            std::printf("%7.1f", byFontSize[{family, size}].percent());
        std::printf("\n");
    }
    std::printf("%-18s", "all fonts");
    for (int size : kSizes)
        std::printf("%7.1f", bySize[size].percent());
    std::printf("\n%-18s", "in a window");
    for (int size : kSizes)
        std::printf("%7.1f", inWindow[size].percent());
    std::printf("\n%-18s", "  words besides");
    for (int size : kSizes)
        std::printf("%7d", inWindow[size].more);
    std::printf("\n\n");
    for (const auto& [name, tally] : byColours)
        std::printf("%-18s %6.1f %% of %d words\n", name.toUtf8().constData(), tally.percent(),
                    tally.words);
    Tally all;
    for (const auto& [size, tally] : bySize)
        all.add(tally.right, tally.words);
    std::printf("%-18s %6.1f %% of %d words\n", "all", all.percent(), all.words);
    if (screenScale > 1)
        std::printf("in the region      %6.1f %% of the paragraphs' %d words (the others not "
                    "counted above)\n",
                    inRegion.percent(), inRegion.words);
    std::printf("\ntime per request, ms: median %.0f, 90th percentile %.0f, most %.0f\n",
                bench::median(ms), bench::percentile(ms, 0.9), bench::percentile(ms, 1.0));
    std::printf("resident memory, MiB: %.0f before, %.0f with the languages loaded, %.0f after "
                "the first request, %.0f after request %d\n",
                before, loaded, afterFirst, residentMiB(), int(ms.size()));
    return 0;
}
