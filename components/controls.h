#pragma once

#include "bevel.h"
#include "gauge.h"
#include "image.h"
#include "panel.h"
#include "speedbutton.h"
#include "timer.h"

class QWidget;
class QString;

// Creates one of the library's own controls by its class name, or returns nullptr for a class
// that is not the library's own (Qt's widgets are created by the loader itself).
QWidget* createControl(const QString& className, QWidget* parent);
