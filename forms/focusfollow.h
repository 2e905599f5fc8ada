#pragma once

#include <QObject>
#include <QPoint>

// Whether the view follows the keyboard focus and the text caret of other programs, and where
// they are. Whichever moved last leads: a focus change or caret move takes the view there, a
// pointer motion hands it back to the pointer.
class FocusFollow : public QObject {
    Q_OBJECT
public:
    explicit FocusFollow(QObject* parent = nullptr);
    ~FocusFollow() override;

    bool isOn() const { return m_on; }
    // Starts or stops following; false when it cannot start (no accessibility bus).
    bool setOn(bool on);

    // The point the view is taken around: the caret (or focused widget) while it leads, else the
    // pointer, which leads always while the magnifier icon is held. Reads the pointer position
    // (and raises as that does), never the accessibility bus.
    QPoint centre(bool pickUp);

    bool focusLeads() const { return m_leads; }

    // The pointer's position as the last centre() read it.
    QPoint pointer() const { return m_pointer; }

private:
    void focusMoved(QPoint p);

    bool m_on = false;
    bool m_leads = false;
    QPoint m_focus;
    QPoint m_pointerAtFocus;
    QPoint m_pointer;
};
