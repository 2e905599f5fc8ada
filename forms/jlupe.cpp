#include "jlupe.h"

#include "lupe.h"

TDLG_JLUPE* DLG_JLUPE = nullptr;

TDLG_JLUPE::TDLG_JLUPE()
    : TForm(QStringLiteral("jlupe")), PCIMG(control<TPanel>("PCIMG")), IMG(control<TImage>("IMG")),
      CUR(control<TImage>("CUR")) {}

void TDLG_JLUPE::FormCreate(QObject*) {
    PCIMG->setDoubleBuffered(true);
    setDoubleBuffered(true);
}

void TDLG_JLUPE::FormClose(QObject*) {}

void TDLG_JLUPE::IMGDblClick(QObject*) {}

void TDLG_JLUPE::FormMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
