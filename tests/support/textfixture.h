#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

namespace testsupport {

// A paragraph drawn as a program draws it on the screen, with where each word went.
struct DrawnText {
    QStringList words;    // as written, in order
    QVector<QRect> boxes; // each word's place in the picture
    int lines = 0;
};

// Draws `text` in `font`, wrapped at `wrap` pixels, from `at` (the first line's top-left) into
// `picture`.
DrawnText drawParagraph(QImage& picture, const QString& text, const QFont& font, QColor colour,
                        QPoint at, int wrap);

// How many words of `truth` are in `read`, in order (the longest common run), each compared
// without the punctuation around it.
int wordsInOrder(const QStringList& truth, const QStringList& read);

// A word without the punctuation around it.
QString bareWord(const QString& word);

} // namespace testsupport
