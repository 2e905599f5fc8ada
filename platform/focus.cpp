#include "focus.h"

#include <QCoreApplication>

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
    std::optional<bool> accessibilitySwitch() override { return std::nullopt; }
    bool turnOnAccessibilitySwitch() override { return false; }
};
#endif

std::unique_ptr<FocusTracker>& slot() {
    static std::unique_ptr<FocusTracker> t;
    return t;
}

// A positive number, or nothing.
std::optional<double> positive(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !(v > 0) || v > 16)
        return std::nullopt;
    return v;
}

} // namespace

QString focusSessionProblem(const QProcessEnvironment& env) {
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
            const auto v = positive(entry.section(QLatin1Char('='), -1));
            if (!v || (screen && *screen != *v))
                same = false;
            else
                screen = v;
        }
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

FocusTracker& focusTracker() {
    auto& t = slot();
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
    slot() = std::move(tracker);
}

} // namespace platform
