/*
 * Constructs the application member first, then creates both forms through Application.
 */
#include "forms.h"

#include "forms/jlupe.h"
#include "forms/lupe.h"

namespace testsupport {

Forms::Forms(const char* argv0) : m_app(argv0) {
    Application->CreateForm(DLG_LUPE);
    Application->CreateForm(DLG_JLUPE);
}

} // namespace testsupport
