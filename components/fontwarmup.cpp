#include "fontwarmup.h"

#ifdef LUPE_WITH_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {
std::thread g_reader;
}

FontWarmup::FontWarmup() {
#ifdef LUPE_WITH_FONTCONFIG
    // FcInit is safe to call from any thread; should Qt get there first, fontconfig keeps one of
    // the two configurations and drops the other.
    if (!g_reader.joinable())
        g_reader = std::thread([] { FcInit(); });
#endif
}

FontWarmup::~FontWarmup() {
    wait();
}

void FontWarmup::wait() {
    if (g_reader.joinable())
        g_reader.join();
}
