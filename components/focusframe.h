#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// A visible focus for a control that draws none of its own (an image control): while `control`
// has the keyboard focus, a frame is drawn on `canvas` (the control itself or its parent)
// around the control's rectangle, `outset` pixels outside it (inside for a negative number).
// Without the focus nothing is drawn, and the control looks as ever.
class FocusFrame : public QObject {
    Q_OBJECT
public:
    FocusFrame(QWidget* control, QWidget* canvas, int outset);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_canvas;
    int m_outset;
};
