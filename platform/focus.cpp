/*
 * Turns what other programs report of their focus and caret into device-pixel rectangles that can
 * be shown, and holds the tracker of the run. toolkitScale() finds the factor for a program's
 * reported pixels and toDevicePixels() applies it; caretRect() picks a believable caret from a
 * text's answers; onScreens() cuts or rejects a rectangle already in device pixels. These are free
 * functions that keep no state. The only state is the tracker in slot(), which focusTracker()
 * fills on first use unless installFocusTracker() did so before.
 */
#include "focus.h"

#include <QCoreApplication>

#include <algorithm>

#ifdef LUPE_WITH_ATSPI
#include "atspi/atspifocus.h"
#endif

namespace platform {

FocusTracker::~FocusTracker() = default;

namespace {

#ifndef LUPE_WITH_ATSPI
// A build without the accessibility library.
class NoFocusTracker final : public FocusTracker {
public:
    bool available() override { return false; }
    QString unavailableReason() const override {
        return QCoreApplication::translate(
            "Lupe", "Dieses Programm wurde ohne Unterstützung für die Barrierefreiheit gebaut.");
    }
    bool setListening(bool) override { return false; }
    bool listening() const override { return false; }
    void readAccessibilitySwitch(QObject*, std::function<void(std::optional<bool>)>) override {}
    void turnOnAccessibilitySwitch() override {}
};
#endif

// Shared by focusTracker() and installFocusTracker(); empty until one of them fills it.
std::unique_ptr<FocusTracker>& slot() {
    static std::unique_ptr<FocusTracker> t;
    return t;
}

// A positive number, or nothing.
std::optional<double> positive(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Written as !(v > 0) so that a NaN, which compares false with everything, is refused too; the
    // upper bound also refuses infinity.
    if (!ok || !(v > 0) || v > 16)
        return std::nullopt;
    return v;
}

} // namespace

QString focusSessionProblem(const QProcessEnvironment& env) {
    // Either variable is enough. An unset one reads as empty text, which matches neither test.
    if (!env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
        env.value(QStringLiteral("XDG_SESSION_TYPE"))
                .compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0)
        return QCoreApplication::translate(
            "Lupe", "In einer Wayland-Sitzung melden die Programme die Lage von Fokus und "
                    "Textcursor nicht auf dem Bildschirm, sondern in ihrem eigenen Fenster. "
                    "Lupe kann ihnen dort nicht folgen.");
    return {};
}

double toolkitScale(const QByteArray& toolkit, const QProcessEnvironment& programEnv) {
    if (toolkit.compare("GTK", Qt::CaseInsensitive) == 0) {
        // GTK scales by whole numbers only.
        bool ok = false;
        const int s = programEnv.value(QStringLiteral("GDK_SCALE")).trimmed().toInt(&ok);
        // Text that is no whole number, such as "1.5" or an unset variable, leaves ok false and
        // the scale at 1.
        return ok && s >= 1 && s <= 16 ? s : 1.0;
    }
    if (toolkit.compare("Qt", Qt::CaseInsensitive) == 0) {
        double scale = positive(programEnv.value(QStringLiteral("QT_SCALE_FACTOR"))).value_or(1.0);
        // One factor per screen, by order or by name; where they differ, which one applies is not
        // known here, and none is assumed.
        const QStringList screens = programEnv.value(QStringLiteral("QT_SCREEN_SCALE_FACTORS"))
                                        .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        std::optional<double> screen;
        bool same = true;
        for (const QString& entry : screens) {
            // The part after the last '=' is the factor, so "DP-1=1.5" and a bare "1.5" both give
            // 1.5.
            const auto v = positive(entry.section(QLatin1Char('='), -1));
            // An unreadable entry counts as a difference too, since the screen it stands for has
            // no known factor.
            if (!v || (screen && *screen != *v))
                same = false;
            else
                screen = v;
        }
        // Both settings multiply: a scale factor of 2 with "1.5;1.5" gives 3, while with "1;1.5"
        // it stays 2.
        if (same && screen)
            scale *= *screen;
        return scale;
    }
    return 1.0;
}

QPoint toDevicePixels(QPoint logical, double scale) {
    if (scale == 1.0)
        return logical;
    return QPoint(qRound(logical.x() * scale), qRound(logical.y() * scale));
}

QRect toDevicePixels(const QRect& logical, double scale) {
    if (scale == 1.0)
        return logical;
    const QPoint topLeft = toDevicePixels(logical.topLeft(), scale);
    // Scales the far corner and takes the size from the difference, so rectangles that touch still
    // touch after rounding. At scale 1.5, left 1 and width 1 become left 2 and end 3, so width 1;
    // rounding the width by itself would give 2 and overlap the neighbour.
    const QPoint end =
        toDevicePixels(logical.topLeft() + QPoint(logical.width(), logical.height()), scale);
    return QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()));
}

namespace {

// Where the text of an empty field begins: a little inside its left edge, on its middle line
// (on its first line where it holds several).
QRect textStart(const QRect& field, bool multiLine) {
    // A field 24 high gets inset 4 and a line of 16. One 100 high gets inset 6 and a line of 20,
    // starting 40 below the top, or 6 below it when multi-line. The lower bound of 1 keeps a caret
    // visible in a very flat field.
    const int inset = std::clamp(std::min(field.height(), 36) / 6, 2, 6);
    const int line = std::clamp(field.height() - 2 * inset, 1, 20);
    const int top = multiLine ? field.top() + inset : field.top() + (field.height() - line) / 2;
    return QRect(field.left() + inset, top, 0, line);
}

// A character's rectangle that can tell where the caret is.
bool usable(const std::optional<QRect>& r, const std::optional<QRect>& field) {
    if (!r || r->height() <= 0)
        return false; // nothing, or a zero-size rectangle (at the screen's corner)
    if (!field)
        return true;
    const QRect& f = *field;
    // Within 4 pixels of the field's size counts as the whole field. Fields up to 8 wide skip this
    // test, as a single character may fill them.
    if (f.width() > 8 && r->width() >= f.width() - 4 && r->height() >= f.height() - 4)
        return false; // the whole field
    // Outside the field (a few pixels of a border aside).
    constexpr int slack = 8;
    return r->left() <= f.left() + f.width() + slack &&
           r->left() + r->width() >= f.left() - slack && r->top() <= f.top() + f.height() + slack &&
           r->top() + r->height() >= f.top() - slack;
}

} // namespace

std::optional<QRect> caretRect(const TextAnswers& text, int offset) {
    const auto character = [&](int at) -> std::optional<QRect> {
        // Offsets outside the text give nothing rather than reaching the callback, so the caller
        // below may ask for offset == count or for -1. With 5 characters and the caret at 5, the
        // first question fails and character 4 answers.
        if (at < 0 || at >= text.count || !text.character)
            return std::nullopt;
        auto r = text.character(at);
        return usable(r, text.field) ? r : std::nullopt;
    };
    if (const auto r = character(offset))
        return QRect(r->left(), r->top(), 0, r->height());
    if (const auto r = character(offset - 1)) {
        // Without a lineBreak callback the character is taken as an ordinary one.
        if (!text.lineBreak || !text.lineBreak(offset - 1))
            return QRect(r->left() + r->width(), r->top(), 0, r->height());
        // After a line break at the end: the next line's start, as far left as the first line's.
        int left = r->left();
        if (const auto first = character(0))
            left = first->left();
        else if (text.field)
            left = textStart(*text.field, true).left();
        // The next line has no character to measure, so it is taken to lie directly below with the
        // same height: a break at top 100, height 18, puts the caret at 118.
        return QRect(left, r->top() + r->height(), 0, r->height());
    }
    if (text.field)
        return textStart(*text.field, text.multiLine);
    return std::nullopt;
}

std::optional<QRect> onScreens(const QRect& r, const QList<QRect>& screens,
                               const std::optional<QRect>& window, bool whole) {
    // In 64 bits: a program's numbers may reach the ends of int.
    struct Box {
        qint64 l, t, r, b;
    };
    // Right and bottom are exclusive edges (x + width), unlike QRect::right(), so that widths are
    // plain differences.
    const auto box = [](const QRect& q) {
        return Box{q.x(), q.y(), qint64(q.x()) + q.width(), qint64(q.y()) + q.height()};
    };
    const auto inside = [](const Box& a, const Box& in) {
        return a.l >= in.l && a.r <= in.r && a.t >= in.t && a.b <= in.b;
    };
    const auto cut = [](const Box& a, const Box& by) {
        return Box{std::max(a.l, by.l), std::max(a.t, by.t), std::min(a.r, by.r),
                   std::min(a.b, by.b)};
    };
    Box b = box(r);
    // Only negative sizes are refused here; a width of 0 must pass, because a caret has exactly
    // that.
    if (b.r < b.l || b.b < b.t)
        return std::nullopt;
    if (window) {
        const Box w = box(*window);
        if (whole && !inside(b, w))
            return std::nullopt;
        if (!whole)
            b = cut(b, w);
        // A field that merely touches its window, or misses it, leaves an empty or inverted box
        // after the cut.
        if (!whole && (b.r <= b.l || b.b <= b.t))
            return std::nullopt;
    }
    if (screens.isEmpty())
        return QRect(int(b.l), int(b.t), int(b.r - b.l), int(b.b - b.t));
    std::optional<Box> best;
    qint64 bestArea = 0;
    for (const QRect& s : screens) {
        const Box sb = box(s);
        if (whole) {
            // The edges count as inside, so a caret of width 0 on the border of two screens fits
            // both, and the first one in the list accepts it.
            if (inside(b, sb))
                return QRect(int(b.l), int(b.t), int(b.r - b.l), int(b.b - b.t));
            continue;
        }
        const Box c = cut(b, sb);
        // Both sides must be checked before multiplying: for a screen apart from the field in both
        // directions, two negative differences would give a positive area.
        const qint64 area = c.r > c.l && c.b > c.t ? (c.r - c.l) * (c.b - c.t) : 0;
        // On equal areas the earlier screen stays, and an area of 0 is never taken, so best
        // remains empty when no screen shows the field.
        if (area > bestArea) {
            bestArea = area;
            best = c;
        }
    }
    if (!best)
        return std::nullopt;
    return QRect(int(best->l), int(best->t), int(best->r - best->l), int(best->b - best->t));
}

FocusTracker& focusTracker() {
    auto& t = slot();
    // Created only when first asked for, so a tracker installed earlier keeps the default one from
    // being built.
    if (!t) {
#ifdef LUPE_WITH_ATSPI
        t = std::make_unique<AtspiFocusTracker>();
#else
        t = std::make_unique<NoFocusTracker>();
#endif
    }
    return *t;
}

void installFocusTracker(std::unique_ptr<FocusTracker> tracker) {
    // The previous tracker is destroyed here, so a reference taken earlier from focusTracker()
    // must not be used afterwards. Installing null empties the slot, and the next focusTracker()
    // builds the default.
    slot() = std::move(tracker);
}

} // namespace platform
