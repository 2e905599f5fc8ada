#include "exception.h"

namespace {
// The innermost load in progress (loads run on the GUI thread only).
SetterFailures* g_current = nullptr;
} // namespace

void setterFailed(const Exception& e) {
    if (g_current == nullptr)
        throw e;
    if (!g_current->m_failed) {
        g_current->m_failed = true;
        g_current->m_first = e.what();
    }
}

SetterFailures::SetterFailures() : m_outer(g_current) {
    g_current = this;
}

SetterFailures::~SetterFailures() {
    g_current = m_outer;
}

void SetterFailures::raiseKept() {
    if (m_failed)
        throw Exception(m_first);
}
