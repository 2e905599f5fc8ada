#include "entry.h"

#include "components/application.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"

#include <exception>

int lupeMain(const char* programName) {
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
