/*
 * Passes Qt's clicked signal on as OnClick, with no focus taken.
 */
#include "speedbutton.h"

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    publish("OnClick", &OnClick);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { OnClick(this); });
}
