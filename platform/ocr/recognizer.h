#pragma once

#include "platform/textread.h"

#include <QImage>
#include <QLocale>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

// What the program and its text recognition module (lupe_ocr.so, loaded at the first reading
// that needs it) share: the recognizer's interface and the module's entry point.
namespace platform::ocr {

// The languages recognised, as Tesseract names them, the desktop's first where it is German or
// English: "deu+eng" on a German desktop, "eng+deu" elsewhere.
inline QString languagesFor(const QLocale& locale) {
    return locale.language() == QLocale::German ? QStringLiteral("deu+eng")
                                                : QStringLiteral("eng+deu");
}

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

// Reads the text in a picture of the screen. One recognizer serves one thread at a time; it
// keeps the languages' data loaded from start() to stop() or its end.
class Recognizer {
public:
    virtual ~Recognizer() = default;

    // Loads the data of `languages` ("deu+eng"), the slow part, once; else the first of them
    // found alone. False where there is none of them: the recognizer then reads nothing.
    virtual bool start(const QString& languages) = 0;
    virtual bool started() const = 0;
    // Lets the languages' data go (its memory back to the system); start() loads it again.
    virtual void stop() = 0;

    // The text at `point` in `picture` (as the screen shows it, dark on light or light on dark):
    // the paragraph of the word there, that word, the character there, the letters' height and
    // each word's place, in the picture's pixels, and its language where its words tell
    // (German or English). Nothing where no word lies at the point, or when `cancelled` (asked
    // now and then while reading) says so. Words cut by the picture's edge are left out.
    virtual std::optional<PointText> textAt(const QImage& picture, QPoint point,
                                            const std::function<bool()>& cancelled = {}) = 0;
};

// The module's entry point, a C function named kModuleEntry, returns this. The version changes
// whenever anything above does: a module of another version is not used.
struct ModuleEntry {
    int version;
    // A new recognizer, deleted by the program (through its virtual destructor) before the
    // module goes.
    Recognizer* (*create)(const Tuning& tuning);
};
inline constexpr int kModuleVersion = 1;
inline constexpr char kModuleEntry[] = "lupe_ocr_entry";
using ModuleEntryFunction = const ModuleEntry* (*)();

} // namespace platform::ocr
