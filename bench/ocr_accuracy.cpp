// Text read from the screen's picture: word accuracy and time of the program's recognition
// (platform::ocr::Engine, as the reader runs it) on paragraphs rendered at the sizes and in the
// fonts of a desktop, in the colours of its windows.
//
//   lupe_ocrbench [--scale N] [--layout N] [--confidence N] [--quick]
//   lupe_ocrbench [--scale N] ... --file PICTURE X Y    the text read at (X, Y) of a picture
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
};

Rendered render(const Paragraph& p, const QFont& font, const Colours& c) {
    const QString text = QString::fromUtf8(p.text);
    QImage scratch(1, 1, QImage::Format_RGB32);
    const int lines = testsupport::drawParagraph(scratch, text, font, c.text, {}, kWrap).lines;
    const QFontMetrics m(font);
    Rendered r;
    r.picture = QImage(kRegion, QImage::Format_RGB32);
    r.picture.fill(c.ground);
    const QPoint at(150, (kRegion.height() - lines * m.lineSpacing()) / 2);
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
    return r;
}

struct Tally {
    int right = 0;
    int words = 0;
    void add(int r, int w) {
        right += r;
        words += w;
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
        else if (std::strcmp(argv[i], "--quick") == 0)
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
    std::printf("text recognition: scale %d, layout %d, confidence %d; languages loaded in %lld "
                "ms; region %dx%d\n",
                tuning.scale, tuning.layout, tuning.minConfidence,
                static_cast<long long>(started.elapsed()), kRegion.width(), kRegion.height());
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
    std::vector<double> ms;
    for (const QString& family : fonts) {
        for (int size : kSizes) {
            QFont font(family);
            font.setPixelSize(size);
            for (const Colours& c : kColours) {
                if (quick && c.name != kColours[0].name)
                    continue;
                for (const Paragraph& p : kParagraphs) {
                    const Rendered r = render(p, font, c);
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
                    bySize[size].add(right, int(r.words.size()));
                    byColours[QString::fromLatin1(c.name)].add(right, int(r.words.size()));
                    byFontSize[{family, size}].add(right, int(r.words.size()));
                }
            }
        }
    }

    std::printf("\nwords right, %% (%d paragraphs of German and English, %s colours)\n",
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
    std::printf("\n\n");
    for (const auto& [name, tally] : byColours)
        std::printf("%-18s %6.1f %% of %d words\n", name.toUtf8().constData(), tally.percent(),
                    tally.words);
    Tally all;
    for (const auto& [size, tally] : bySize)
        all.add(tally.right, tally.words);
    std::printf("%-18s %6.1f %% of %d words\n", "all", all.percent(), all.words);
    std::printf("\ntime per request, ms: median %.0f, 90th percentile %.0f, most %.0f\n",
                bench::median(ms), bench::percentile(ms, 0.9), bench::percentile(ms, 1.0));
    std::printf("resident memory, MiB: %.0f before, %.0f with the languages loaded, %.0f after "
                "the first request, %.0f after request %d\n",
                before, loaded, afterFirst, residentMiB(), int(ms.size()));
    return 0;
}
