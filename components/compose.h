#pragma once

#include <QImage>

class TImage;

// What the screen shows of the image control `base` when its picture goes to a window of its
// own: `shown` (base's picture as it draws it) with the visible image controls that lie above
// base in the same parent drawn in where they overlap it (the view's marker). Written into
// `out`, reusing its pixels where it has the size and format.
void composeAbove(const TImage& base, const QImage& shown, QImage& out);
