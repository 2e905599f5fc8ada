#pragma once

#include "components/controls.h"
#include "components/form.h"

// The compact view window: the view alone, framed in black, without a caption.
class TDLG_JLUPE : public TForm {
    Q_OBJECT
public:
    TDLG_JLUPE();

    TPanel* PCIMG;
    TImage* IMG;
    TImage* CUR;

public slots:
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void IMGDblClick(QObject* Sender);
    void FormMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
};

extern TDLG_JLUPE* DLG_JLUPE;
