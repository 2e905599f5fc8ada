/*
 * Reports a display problem on stderr and returns 1 before any application object or window
 * exists; otherwise runs the program.
 */
#include "entry.h"

#include "components/application.h"
#include "components/fontwarmup.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "platform/display.h"

#include <cstdio>

#include <exception>

int lupeMain(const char* programName) {
    if (const auto problem = platform::displayProblem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    // The font configuration is read meanwhile; the first window waits for it.
    const FontWarmup fonts;
    // Declared after fonts, so it is destroyed first, while fonts still exists.
    TApplication app(programName);
    try {
        Application->CreateForm(DLG_LUPE);
        Application->CreateForm(DLG_JLUPE);
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
