/*
 * Draws a paragraph word by word, keeping each box at the same index as its word, and scores a
 * list of read words against the true one by their longest common subsequence.
 */
#include "textfixture.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace testsupport {

DrawnText drawParagraph(QImage& picture, const QString& text, const QFont& font, QColor colour,
                        QPoint at, int wrap) {
    DrawnText d;
    d.words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QFontMetrics m(font);
    const int space = m.horizontalAdvance(QLatin1Char(' '));
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(colour);
    int x = 0;
    int line = 0;
    for (const QString& w : d.words) {
        const int width = m.horizontalAdvance(w);
        // x > 0 keeps a word wider than `wrap` from leaving an empty line before it. With wrap 100
        // and a space of 4, words of 50 and 48 break: 54 + 48 = 102.
        if (x > 0 && x + width > wrap) {
            x = 0;
            ++line;
        }
        const int top = at.y() + line * m.lineSpacing();
        painter.drawText(at.x() + x, top + m.ascent(), w);
        d.boxes.push_back(QRect(at.x() + x, top, width, m.height()));
        x += width + space;
    }
    d.lines = d.words.isEmpty() ? 0 : line + 1;
    return d;
}

QString bareWord(const QString& word) {
    static const QRegularExpression around(QStringLiteral("^\\W+|\\W+$"));
    return QString(word).remove(around);
}

int wordsInOrder(const QStringList& truth, const QStringList& read) {
    std::vector<std::vector<int>> common(truth.size() + 1, std::vector<int>(read.size() + 1));
    // common[i][j] is the best count for the first i true and j read words. Words may be skipped:
    // a b c against a x c gives 2.
    for (qsizetype i = 1; i <= truth.size(); ++i)
        for (qsizetype j = 1; j <= read.size(); ++j)
            common[i][j] = bareWord(truth[i - 1]) == bareWord(read[j - 1])
                               ? common[i - 1][j - 1] + 1
                               : std::max(common[i - 1][j], common[i][j - 1]);
    return common[truth.size()][read.size()];
}

} // namespace testsupport
