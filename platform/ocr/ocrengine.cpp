#include "ocrengine.h"

#include <malloc.h>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform::ocr {

namespace {

// A word as read, in the enlarged picture's pixels.
struct Read {
    QString text;
    QRect box;
    int line = 0;
    int paragraph = 0;
    QRect lineBox;
};

bool hasLetterOrDigit(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// German or English, by the small words every sentence has and by the letters only German
// has; nothing where neither is clearly ahead. (Tesseract's own choice of language per word
// is no help: a word that reads well in the first language is given that one.)
QString languageOf(const QStringList& words) {
    static const QSet<QString> german{
        QStringLiteral("der"),  QStringLiteral("die"),  QStringLiteral("das"),
        QStringLiteral("und"),  QStringLiteral("ist"),  QStringLiteral("nicht"),
        QStringLiteral("ein"),  QStringLiteral("eine"), QStringLiteral("mit"),
        QStringLiteral("von"),  QStringLiteral("zu"),   QStringLiteral("den"),
        QStringLiteral("dem"),  QStringLiteral("sie"),  QStringLiteral("es"),
        QStringLiteral("auf"),  QStringLiteral("auch"), QStringLiteral("sich"),
        QStringLiteral("wird"), QStringLiteral("oder"), QStringLiteral("werden"),
        QStringLiteral("für"),  QStringLiteral("im"),   QStringLiteral("bei"),
        QStringLiteral("nach"), QStringLiteral("wie"),  QStringLiteral("dass"),
        QStringLiteral("kann"), QStringLiteral("um"),   QStringLiteral("aus")};
    static const QSet<QString> english{
        QStringLiteral("the"),  QStringLiteral("and"),   QStringLiteral("of"),
        QStringLiteral("to"),   QStringLiteral("is"),    QStringLiteral("in"),
        QStringLiteral("that"), QStringLiteral("for"),   QStringLiteral("with"),
        QStringLiteral("on"),   QStringLiteral("are"),   QStringLiteral("this"),
        QStringLiteral("be"),   QStringLiteral("it"),    QStringLiteral("you"),
        QStringLiteral("your"), QStringLiteral("by"),    QStringLiteral("from"),
        QStringLiteral("or"),   QStringLiteral("not"),   QStringLiteral("an"),
        QStringLiteral("was"),  QStringLiteral("can"),   QStringLiteral("will"),
        QStringLiteral("all"),  QStringLiteral("then"),  QStringLiteral("so"),
        QStringLiteral("have"), QStringLiteral("which"), QStringLiteral("a")};
    static const QRegularExpression around(QStringLiteral("^\\W+|\\W+$"));
    static const QRegularExpression germanLetters(QStringLiteral("[äöüß]"));
    int de = 0;
    int en = 0;
    for (const QString& w : words) {
        const QString bare = w.toLower().remove(around);
        if (german.contains(bare) || bare.contains(germanLetters))
            ++de;
        if (english.contains(bare))
            ++en;
    }
    if (de >= 2 && de > 2 * en)
        return QStringLiteral("de");
    if (en >= 2 && en > 2 * de)
        return QStringLiteral("en");
    return {};
}

// How far a grey may be from the ground's and still be ground; how much of a row or column
// beyond the ground's part must be ground for the part to take it in, and how many rows or
// columns that are not (a rule, a frame's line) it may cross.
constexpr int kGroundTolerance = 20;
constexpr int kGroundSharePercent = 40;
constexpr int kGroundGap = 2;

// The part of `grey` around `start` on the ground `ground`: grown side by side while the next
// row or column outward is mostly that ground (the lines of text on it are). A window of text is
// so read without what lies around it, such as a wallpaper's colour ramps or a photograph, which
// the threshold makes into specks that Tesseract reads in place of the window's lines.
QRect groundAround(const QImage& grey, QRect start, int ground) {
    // Whether most of a row or column (a rectangle one pixel high or wide) is that ground.
    const auto isGround = [&](QRect line) {
        int on = 0;
        for (int y = line.top(); y <= line.bottom(); ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = line.left(); x <= line.right(); ++x)
                on += std::abs(int(row[x]) - ground) <= kGroundTolerance ? 1 : 0;
        }
        return on * 100 >= line.width() * line.height() * kGroundSharePercent;
    };
    // Above, below, left, right: how each side's edge moves outward.
    static constexpr int kOut[4][4] = {{0, -1, 0, 0}, {0, 0, 0, 1}, {-1, 0, 0, 0}, {0, 0, 1, 0}};
    QRect r = start;
    int missed[4] = {};
    bool growing[4] = {true, true, true, true};
    while (growing[0] || growing[1] || growing[2] || growing[3]) {
        for (int side = 0; side < 4; ++side) {
            if (!growing[side])
                continue;
            const int gap = missed[side] + 1;
            const int* o = kOut[side];
            const QRect grown = r.adjusted(o[0] * gap, o[1] * gap, o[2] * gap, o[3] * gap);
            if (!grey.rect().contains(grown)) {
                growing[side] = false;
                continue;
            }
            // The row or column at the grown edge.
            QRect line = grown;
            switch (side) {
            case 0:
                line.setBottom(line.top());
                break;
            case 1:
                line.setTop(line.bottom());
                break;
            case 2:
                line.setRight(line.left());
                break;
            default:
                line.setLeft(line.right());
                break;
            }
            if (isGround(line)) {
                r = grown;
                missed[side] = 0;
            } else if (++missed[side] > kGroundGap) {
                growing[side] = false;
            }
        }
    }
    return r;
}

// Dark letters on a light ground, greys only, enlarged: what Tesseract reads best. Whether the
// letters are light is told by the ground around the point (what most of its pixels are), not
// by the whole picture: a light window on a dark desktop is read as dark on light. Where that
// ground spreads around the point (a window, a page), what lies beyond it is blanked.
QImage prepared(const QImage& picture, QPoint point, int scale) {
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const QRect around = QRect(point - QPoint(48, 16), QSize(97, 33)) & grey.rect();
    int count[256] = {};
    for (int y = around.top(); y <= around.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = around.left(); x <= around.right(); ++x)
            ++count[row[x]];
    }
    const int ground = int(std::max_element(std::begin(count), std::end(count)) - count);
    const QRect part = groundAround(grey, around, ground);
    // Grown well past the point's surroundings: a ground of its own, not one of a busy picture.
    if (part != grey.rect() && part.width() * part.height() >= 4 * around.width() * around.height())
        for (int y = 0; y < grey.height(); ++y) {
            uchar* row = grey.scanLine(y);
            if (y < part.top() || y > part.bottom()) {
                std::fill(row, row + grey.width(), uchar(ground));
                continue;
            }
            std::fill(row, row + part.left(), uchar(ground));
            std::fill(row + part.right() + 1, row + grey.width(), uchar(ground));
        }
    int below = 0;
    for (int v = 0; v < 128; ++v)
        below += count[v];
    if (2 * below > around.width() * around.height())
        grey.invertPixels();
    if (scale <= 1)
        return grey;
    return grey.scaled(grey.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool cancelNow(void* cancelled, int) {
    const auto* c = static_cast<const std::function<bool()>*>(cancelled);
    return *c && (*c)();
}

// The word at `p`, or else the nearest on the line at `p` no farther than the line is high.
const Read* wordAt(const std::vector<Read>& words, QPoint p, int margin) {
    for (const Read& w : words)
        if (w.box.adjusted(-margin, -margin, margin, margin).contains(p))
            return &w;
    const Read* nearest = nullptr;
    int best = 0;
    for (const Read& w : words) {
        if (p.y() < w.lineBox.top() || p.y() > w.lineBox.bottom())
            continue;
        const int d = p.x() < w.box.left() ? w.box.left() - p.x() : p.x() - w.box.right();
        if (d <= w.lineBox.height() && (nearest == nullptr || d < best)) {
            nearest = &w;
            best = d;
        }
    }
    return nearest;
}

bool endsSentence(const QString& word) {
    const QChar end = word.back();
    return end == QLatin1Char('.') || end == QLatin1Char('!') || end == QLatin1Char('?') ||
           end == QLatin1Char(':');
}

// How a word at a line's start goes on from the last word of the line above.
enum class Joint {
    Space,      // a word of its own
    KeepHyphen, // the rest of a compound broken at its hyphen ("E-" "Mail")
    DropHyphen, // the rest of a word hyphenated at the line's end ("Wort-" "teil")
};

// A word hyphenated at a line's end goes on in small letters; one that goes on with a capital
// was a compound with a hyphen of its own (German nouns start with one).
Joint jointOf(const QString& above, const QString& next) {
    if (above.size() < 2 || above.back() != QLatin1Char('-') ||
        !above.at(above.size() - 2).isLetter() || next.isEmpty())
        return Joint::Space;
    if (next.front().isLower())
        return Joint::DropHyphen;
    if (next.front().isUpper())
        return Joint::KeepHyphen;
    return Joint::Space;
}

// A run of words on one line with no wide gap in it: a line of a column of text, or a label.
struct Segment {
    std::vector<std::size_t> words;
    QRect box;
    int height = 0; // of its line
    int paragraph = 0;
    bool ends = false; // with a sentence's end
    // Its line comes from beyond the picture's left edge (the line as Tesseract found it, a word
    // cut there included, starts at the edge): the line starts where the picture cuts it.
    bool cut = false;
};

// Tesseract's lines cut where the gap between two words is wider than the line is high (a side
// bar's item beside a page's line).
std::vector<Segment> segmentsOf(const std::vector<Read>& words) {
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Read& w = words[i];
        const bool newLine = segments.empty() || words[i - 1].line != w.line;
        if (newLine || w.box.left() - words[i - 1].box.right() > w.lineBox.height() * 3 / 2)
            segments.push_back({{},
                                w.box,
                                w.lineBox.height(),
                                w.paragraph,
                                false,
                                newLine && w.lineBox.left() < w.lineBox.height()});
        Segment& s = segments.back();
        s.words.push_back(i);
        s.box |= w.box;
        s.ends = endsSentence(w.text);
    }
    return segments;
}

// Whether `below` goes on with the paragraph of `above`: right below it (no blank line), in
// letters of the same size, in the same column (overlapping, starting about where it starts
// unless the picture's edge cuts either), and not after a short line that ends a sentence where
// Tesseract saw a paragraph's end.
// Tesseract alone takes a short line for a paragraph or a block of its own where the next is
// longer, and a side bar's items for part of the page's lines.
bool goesOn(const Segment& above, const Segment& below) {
    const int h = std::max(above.height, below.height);
    const int gap = below.box.top() - above.box.bottom();
    if (gap > h * 9 / 10 || gap < -h / 2)
        return false;
    if (above.height * 2 < below.height || below.height * 2 < above.height)
        return false;
    if (std::min(above.box.right(), below.box.right()) <=
        std::max(above.box.left(), below.box.left()))
        return false;
    if (!above.cut && !below.cut && std::abs(above.box.left() - below.box.left()) > 2 * h)
        return false;
    // A line that ends a sentence ends a paragraph only where it is short (its paragraph's
    // last line); a full line that ends with a sentence goes on.
    return above.paragraph == below.paragraph || !above.ends ||
           above.box.right() + 4 * h >= below.box.right();
}

// The segments of the paragraph that holds segment `from`, from its top.
std::vector<std::size_t> paragraphOf(const std::vector<Segment>& segments, std::size_t from) {
    std::vector<std::size_t> chain{from};
    const auto next = [&](std::size_t at, bool up) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t j = 0; j < segments.size(); ++j) {
            const Segment& s = segments[j];
            const Segment& a = segments[at];
            if (up ? !(s.box.top() < a.box.top() && goesOn(s, a))
                   : !(s.box.top() > a.box.top() && goesOn(a, s)))
                continue;
            if (!best || std::abs(s.box.top() - a.box.top()) <
                             std::abs(segments[*best].box.top() - a.box.top()))
                best = j;
        }
        return best;
    };
    for (auto up = next(from, true); up; up = next(*up, true))
        chain.insert(chain.begin(), *up);
    for (auto down = next(from, false); down; down = next(*down, false))
        chain.push_back(*down);
    return chain;
}

// Tesseract built with OpenMP reads a line on several threads at once. On a picture this small
// that gains nothing (median 115 ms either way) and, while other programs keep the processors
// busy, the threads waiting for each other made single requests last seconds. OpenMP's own
// switch, where it is there: no region runs on more than one thread. The OpenMP library is
// looked for among those already loaded (never loaded here): in the module, loaded locally,
// Tesseract's libraries are not in the program's global scope.
void oneThread() {
    using SetLevels = void (*)(int);
    void* omp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (omp == nullptr)
        return;
    if (auto set = reinterpret_cast<SetLevels>(dlsym(omp, "omp_set_max_active_levels")))
        set(0);
    dlclose(omp);
}

} // namespace

Engine::Engine(Tuning tuning)
    : m_tuning(tuning), m_api(std::make_unique<tesseract::TessBaseAPI>()) {}

Engine::~Engine() {
    m_api->End();
}

void Engine::stop() {
    if (!m_started)
        return;
    m_api->End();
    m_api = std::make_unique<tesseract::TessBaseAPI>();
    m_started = false;
    malloc_trim(0); // the data's tens of megabytes, freed in many pieces
}

bool Engine::start(const QString& languages) {
    if (m_started)
        return true;
    oneThread();
    // Tesseract's own messages (a data file missing, its guesses) would go to the terminal.
    m_api->SetVariable("debug_file", "/dev/null");
    QStringList tries{languages};
    tries += languages.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    for (const QString& l : tries) {
        if (m_api->Init(nullptr, l.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) == 0) {
            m_started = true;
            break;
        }
    }
    if (!m_started)
        return false;
    m_api->SetPageSegMode(static_cast<tesseract::PageSegMode>(m_tuning.layout));
    // The picture comes dark on light already; Tesseract's own second try of each line
    // inverted would double the work.
    m_api->SetVariable("tessedit_do_invert", "0");
    m_api->SetVariable("thresholding_method", QByteArray::number(m_tuning.threshold).constData());
    return true;
}

std::optional<PointText> Engine::textAt(const QImage& picture, QPoint point,
                                        const std::function<bool()>& cancelled) {
    if (!m_started || picture.isNull() || !picture.rect().contains(point))
        return std::nullopt;
    const int k = std::max(1, m_tuning.scale);
    const QImage image = prepared(picture, point, k);
    m_api->SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
    m_api->SetSourceResolution(96 * k);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelNow;
    monitor.cancel_this = const_cast<std::function<bool()>*>(&cancelled);
    monitor.set_deadline_msecs(kDeadlineMs);
    const int failed = m_api->Recognize(&monitor);
    std::unique_ptr<tesseract::ResultIterator> it(failed == 0 ? m_api->GetIterator() : nullptr);
    if (!it || (cancelled && cancelled())) {
        m_api->Clear();
        return std::nullopt;
    }

    // The words, each with its line and paragraph; those cut by the edge and those read with
    // little confidence left out.
    std::vector<Read> words;
    const int edge = k;
    int line = -1;
    int paragraph = -1;
    QRect lineBox;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_PARA))
            ++paragraph;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            ++line;
            int l = 0, t = 0, r = 0, b = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b))
                lineBox = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
        }
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        int l = 0, t = 0, r = 0, b = 0;
        if (!it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
            continue;
        const QRect box(QPoint(l, t), QPoint(r - 1, b - 1));
        if (box.left() < edge || box.top() < edge || box.right() >= image.width() - edge ||
            box.bottom() >= image.height() - edge)
            continue;
        if (it->Confidence(tesseract::RIL_WORD) < float(m_tuning.minConfidence))
            continue;
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
        const QString text = utf8 ? QString::fromUtf8(utf8.get()).trimmed() : QString();
        if (!hasLetterOrDigit(text))
            continue;
        words.push_back({text, box, line, paragraph, lineBox.isValid() ? lineBox : box});
    } while (it->Next(tesseract::RIL_WORD));
    it.reset();
    m_api->Clear();

    const QPoint at(point.x() * k + k / 2, point.y() * k + k / 2);
    const Read* under = wordAt(words, at, 2 * k);
    if (under == nullptr)
        return std::nullopt;
    const std::vector<Segment> segments = segmentsOf(words);
    const auto holds = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) {
        return std::find(s.words.begin(), s.words.end(), std::size_t(under - words.data())) !=
               s.words.end();
    });

    // The paragraph of that word, its lines joined by spaces as a program would tell it; a word
    // broken over two lines is one word again, placed where it starts.
    PointText found;
    std::vector<int> heights;
    QStringList read;
    std::size_t underBox = 0;
    for (const std::size_t s : paragraphOf(segments, std::size_t(holds - segments.begin()))) {
        heights.push_back(segments[s].height);
        bool lineStart = true;
        for (const std::size_t i : segments[s].words) {
            const Read& w = words[i];
            const Joint joint =
                lineStart && !read.isEmpty() ? jointOf(read.back(), w.text) : Joint::Space;
            lineStart = false;
            if (joint == Joint::DropHyphen)
                found.text.chop(1);
            else if (joint == Joint::Space && !found.text.isEmpty())
                found.text += QLatin1Char(' ');
            const int start = int(found.text.size());
            found.text += w.text;
            const int end = int(found.text.size());
            if (joint == Joint::Space) {
                PointText::WordBox box;
                box.start = start;
                box.end = end;
                box.rect = QRect(w.box.left() / k, w.box.top() / k, (w.box.width() + k - 1) / k,
                                 (w.box.height() + k - 1) / k);
                found.words.push_back(box);
                read << w.text;
            } else {
                found.words.back().end = end;
                read.back() = found.text.mid(found.words.back().start);
            }
            if (&w == under) {
                underBox = found.words.size() - 1;
                const int length = end - start;
                const int into =
                    w.box.width() > 0 ? (at.x() - w.box.left()) * length / w.box.width() : 0;
                found.at = start + std::clamp(into, 0, length - 1);
            }
        }
    }
    found.wordStart = found.words[underBox].start;
    found.wordEnd = found.words[underBox].end;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    found.charHeight = (heights[heights.size() / 2] + k - 1) / k;
    found.language = languageOf(read);
    return found;
}

} // namespace platform::ocr
