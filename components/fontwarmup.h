#pragma once

#include <thread>

// Reads the font configuration (fontconfig parses its configuration files and opens its font
// caches: tens of milliseconds) on a thread of its own while the program connects to the display
// and sets itself up. The first window waits for it before it measures its texts, so the windows
// are drawn with their texts as soon as they are shown, just as without it.
class FontWarmup {
public:
    FontWarmup();
    // Waits for the reading to end.
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // Waits for the running warm-up, if any; returns at once otherwise. Called on the thread that
    // started it, before the first use of a font.
    static void wait();
};
