#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// A colour by its library name (clBlack, clWhite, clBtnFace, clWindowText, ...) or as #RRGGBB;
// the system colours follow the palette. Raises Exception for an unknown name.
QColor colorFromName(const QString& name, const QPalette& palette);
