/*
 * Picks the constructor by exact, case-sensitive class name and passes the parent on to it.
 */
#include "controls.h"

QWidget* createControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("TImage"))
        return new TImage(parent);
    if (className == QLatin1String("TPanel"))
        return new TPanel(parent);
    if (className == QLatin1String("TBevel"))
        return new TBevel(parent);
    if (className == QLatin1String("TCGauge"))
        return new TCGauge(parent);
    if (className == QLatin1String("TSpeedButton"))
        return new TSpeedButton(parent);
    // Returned as a QWidget like the others, so TTimer has to remain a widget class.
    if (className == QLatin1String("TTimer"))
        return new TTimer(parent);
    return nullptr;
}
