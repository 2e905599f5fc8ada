// Modules that the program must not use: one of another version, one without the entry point.
#include "platform/ocr/recognizer.h"

#ifdef LUPE_BAD_VERSION
extern "C" __attribute__((visibility("default"))) const platform::ocr::ModuleEntry*
lupe_ocr_entry() {
    static const platform::ocr::ModuleEntry entry{platform::ocr::kModuleVersion + 1, nullptr};
    return &entry;
}
#else
extern "C" __attribute__((visibility("default"))) int lupe_ocr_something_else() {
    return 1;
}
#endif
