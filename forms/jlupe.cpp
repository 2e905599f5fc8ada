#include "jlupe.h"

#include "keys.h"
#include "lupe.h"
#include "viewmenu.h"

#include "components/mouse.h"

TDLG_JLUPE* DLG_JLUPE = nullptr;

TDLG_JLUPE::TDLG_JLUPE()
    : TForm(QStringLiteral("jlupe")), PCIMG(control<TPanel>("PCIMG")), IMG(control<TImage>("IMG")),
      CUR(control<TImage>("CUR")) {}

void TDLG_JLUPE::FormCreate(QObject*) {
    // Titled for what it is, as a screen reader and the task list name it: the main window's
    // title after the compact window's name.
    setWindowTitle(tr("Kompaktes Fenster – %1").arg(windowTitle()));
    PCIMG->setDoubleBuffered(true);
    setDoubleBuffered(true);
    if (DLG_LUPE != nullptr)
        IMG->setPictureWindows(DLG_LUPE->IMG->pictureWindows()); // as the main view shows
    if (DLG_LUPE != nullptr && DLG_LUPE->viewMenu() != nullptr)
        DLG_LUPE->viewMenu()->attach(this);
    if (DLG_LUPE != nullptr && DLG_LUPE->windowKeys() != nullptr)
        DLG_LUPE->windowKeys()->attachCompact(this);
}

void TDLG_JLUPE::FormClose(QObject*) {
    DLG_LUPE->Show();
}

void TDLG_JLUPE::IMGDblClick(QObject*) {
    DLG_LUPE->setTop(Top());
    DLG_LUPE->setLeft(Left());
    hide();
    DLG_LUPE->Show();
}

void TDLG_JLUPE::FormMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    Mouse::DragWindow(windowHandle());
}
