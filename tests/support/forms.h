#pragma once

#include "components/application.h"

namespace testsupport {

// Both windows made as the program makes them: the application object, DLG_LUPE, then
// DLG_JLUPE, neither shown yet. They go with this, and DLG_LUPE and DLG_JLUPE with them.
class Forms {
public:
    explicit Forms(const char* argv0);

private:
    TApplication m_app;
};

} // namespace testsupport
