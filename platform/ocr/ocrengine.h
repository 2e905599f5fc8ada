#pragma once

#include "platform/textread.h"

#include <QImage>
#include <QLocale>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tesseract {
class TessBaseAPI;
}

namespace platform::ocr {

// The languages recognised, as Tesseract names them, the desktop's first where it is German or
// English: "deu+eng" on a German desktop, "eng+deu" elsewhere.
QString languagesFor(const QLocale& locale);

// How a picture is prepared and read; the defaults are the program's (the benchmark compares
// others).
struct Tuning {
    int scale = 2;  // the picture enlarged this many times: small screen text reads better so
    int layout = 3; // Tesseract's page segmentation mode (3: the page's blocks found)
    int minConfidence = 40; // words recognised with less are taken for noise
    // Tesseract's thresholding method: 1, Otsu's in tiles (0: over the whole picture, which a
    // tool bar or a side bar in another grey throws off)
    int threshold = 1;
};

// Reads the text in a picture of the screen with Tesseract. One engine serves one thread at a
// time; it keeps the languages' data loaded from start() to its end.
class Engine {
public:
    explicit Engine(Tuning tuning = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Loads the data of `languages` ("deu+eng"), the slow part, once; else the first of them
    // found alone. False where Tesseract has none of them: the engine then reads nothing.
    bool start(const QString& languages);
    bool started() const { return m_started; }
    // Lets the languages' data go (its memory back to the system); start() loads it again.
    void stop();

    // The text at `point` in `picture` (as the screen shows it, dark on light or light on dark):
    // the paragraph of the word there, that word, the character there, the letters' height and
    // each word's place, in the picture's pixels, and its language where its words tell
    // (German or English). Nothing where no word lies at the point, or when `cancelled` (asked
    // now and then while reading) says so. Words cut by the picture's edge are left out.
    std::optional<PointText> textAt(const QImage& picture, QPoint point,
                                    const std::function<bool()>& cancelled = {});

    // The longest a picture is read before the engine gives up on it.
    static constexpr int kDeadlineMs = 4000;

private:
    Tuning m_tuning;
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_started = false;
};

} // namespace platform::ocr
