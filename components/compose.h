#pragma once

#include <QImage>
#include <QRect>

#include <vector>

class TImage;

// The pixels of a picture that something was drawn over, to be put back.
struct Covered {
    QRect rect;
    QImage pixels;
};

// What the screen shows of the image control `base` when its picture goes to a window of its
// own: the visible image controls that lie above base in the same parent (the view's marker),
// drawn into `picture` (base's picture as it draws it) where they overlap it. Only the covered
// rectangles are copied, into `covered`, so that restoreCovered can put the picture back as it
// was; the rest of the picture is not copied.
void composeAbove(const TImage& base, QImage& picture, std::vector<Covered>& covered);
// Puts back what composeAbove drew over, and empties `covered`.
void restoreCovered(QImage& picture, std::vector<Covered>& covered);
