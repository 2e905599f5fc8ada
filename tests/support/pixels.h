#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>

namespace testsupport {

// A screen whose pixels all differ from their neighbours and from black and white, so that a
// pixel taken from the wrong place or left unwritten shows.
QImage patternScreen(QSize size, QImage::Format format = QImage::Format_RGB32);

// What a copy of `rect` from `screen` must hold, worked out pixel by pixel: the screen's pixel
// where the point lies on one of `monitors` (the whole screen when none are given), each 8-bit
// channel v turned into 255 - v when `invert` is set; black where it lies on no monitor.
QImage expectedCopy(const QImage& screen, const QVector<QRect>& monitors, const QRect& rect,
                    bool invert);

// The first pixel where the two images differ (colours as QImage::pixel gives them), or an
// empty text when they are the same size and equal everywhere.
QString firstDifference(const QImage& actual, const QImage& expected);

// Whether every pixel has equal red, green and blue.
bool allGrey(const QImage& img);

// A picture like a desktop: a gradient band above lines of small text on a light grey.
QImage desktopLike(QSize size);

} // namespace testsupport
