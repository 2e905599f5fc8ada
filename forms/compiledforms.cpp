// Makes the program's compiled form descriptions known to the windows by name.

#include "components/form.h"
#include "tabstops.h"
#include "ui_jlupe.h"
#include "ui_lupe.h"

namespace {

template <class Ui> void build(QWidget* root) {
    Ui ui;
    ui.setupUi(root);
}

[[maybe_unused]] const bool registered = [] {
    TForm::registerCompiled(QStringLiteral("lupe"), &build<Ui::TDLG_LUPE>, LUPE_TABSTOPS_lupe);
    TForm::registerCompiled(QStringLiteral("jlupe"), &build<Ui::TDLG_JLUPE>, LUPE_TABSTOPS_jlupe);
    return true;
}();

} // namespace
