#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <functional>

namespace testsupport {

// Looks every few milliseconds for an open message box (modal or not), notes what it shows and
// accepts it, so that a test can go through the program's exception display.
class MessageBoxWatcher : public QObject {
    Q_OBJECT
public:
    struct Seen {
        QString text;
        QString title;
        QMessageBox::Icon icon;
    };

    explicit MessageBoxWatcher(QObject* parent = nullptr);

    // Asked at every look while a box is open; the box is accepted once it returns true. When
    // unset, a box is accepted at the first look.
    std::function<bool(QMessageBox*)> acceptNow;

    QVector<Seen> seen; // every box, in the order they opened
    int mostOpen = 0;   // the most message boxes open at the same time

private:
    void look();

    QTimer m_timer;
    QPointer<QMessageBox> m_current;
};

} // namespace testsupport
