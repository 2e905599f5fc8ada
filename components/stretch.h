#pragma once

#include <QImage>
#include <QSize>

// The pixel scaler of the image controls.

// A control's size in device pixels at the device pixel ratio `ratio` (rounded to the nearest
// whole pixel, as the view's own device size is).
QSize deviceSize(QSize size, qreal ratio);

// Stretches src to `to` by pixel replication: pixel (x, y) of the result is pixel
// (x * W / to.width, y * H / to.height) of the W x H source, rounded down.
QImage stretchReplicate(const QImage& src, QSize to);
// The same into out, whose pixels are written over when it has the size and format and shares
// them with no other image.
void stretchReplicate(const QImage& src, QSize to, QImage& out);
// The same, with the result's pixels stored past the cache: for memory that another process
// reads next (a picture window's).
void stretchReplicate(const QImage& src, QSize to, QImage& out, bool stream);
