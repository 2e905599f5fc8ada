#pragma once

#include "events.h"

#include <QToolButton>

// A speed button: a flat button that takes no focus.
class TSpeedButton : public QToolButton, public TEventHost {
    Q_OBJECT
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    bool Flat() const { return autoRaise(); }
    void setFlat(bool on) { setAutoRaise(on); }
    QString Caption() const { return text(); }
    void setCaption(const QString& c) { setText(c); }

    TNotifyEvent OnClick;
};
