/*
 * Holds the one text reader of the process, built at first use from what the build includes, and
 * converts between character counts and UTF-16 indexes.
 */
#include "textread.h"

#ifdef LUPE_WITH_ATSPI
#include "atspi/atspitext.h"
#endif
#ifdef LUPE_WITH_TESSERACT
#include "ocr/ocrreader.h"
#include "textfallback.h"
#endif

#include <algorithm>

namespace platform {

TextReader::~TextReader() = default;

namespace {

// Emits no signal, so whoever asks hears nothing back; available() is the only sign.
class NoTextReader final : public TextReader {
public:
    bool available() override { return false; }
    void ask(QPoint) override {}
    void cancel() override {}
    void askNext(const PointText&) override {}
    void askPlace(const PointText&, int, int) override {}
};

std::unique_ptr<TextReader>& slot() {
    static std::unique_ptr<TextReader> reader;
    return reader;
}

} // namespace

TextReader& textReader() {
    auto& r = slot();
    if (!r) {
#ifdef LUPE_WITH_ATSPI
        r = std::make_unique<AtspiTextReader>();
#else
        r = std::make_unique<NoTextReader>();
#endif
#ifdef LUPE_WITH_TESSERACT
        // Where the programs tell no text, the screen's picture is read.
        r = std::make_unique<FallbackTextReader>(std::move(r),
                                                 std::make_unique<ocr::OcrTextReader>());
#endif
    }
    return *r;
}

// In "a", a surrogate pair, "b", 2 characters give index 3. A lone surrogate counts as one
// character; a negative count gives 0.
int utf16Index(const QString& text, int characters) {
    int i = 0;
    for (int n = 0; n < characters && i < text.size(); ++n)
        i +=
            (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ? 2
                : 1;
    return i;
}

// The high half is what counts: in that same text both index 2, inside the pair, and index 3 give
// 2.
int characterCount(const QString& text, int utf16) {
    const int end = std::clamp(utf16, 0, static_cast<int>(text.size()));
    int n = 0;
    for (int i = 0; i < end; ++i)
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++n;
    return n;
}

// The earlier reader is destroyed here, so references from textReader() must not outlive this
// call. Null makes the next textReader() build the default again.
void installTextReader(std::unique_ptr<TextReader> reader) {
    slot() = std::move(reader);
}

} // namespace platform
