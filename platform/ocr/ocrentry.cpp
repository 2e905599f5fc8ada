// The entry point of the text recognition module: the one symbol it exports.
#include "ocrengine.h"

namespace {

platform::ocr::Recognizer* create(const platform::ocr::Tuning& tuning) {
    return new platform::ocr::Engine(tuning);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::ocr::ModuleEntry*
lupe_ocr_entry() {
    static const platform::ocr::ModuleEntry entry{platform::ocr::kModuleVersion, &create};
    return &entry;
}
