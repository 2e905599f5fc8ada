/*
 * A repeating timer drives one polling step, so boxes are handled only while an event loop runs, a
 * modal box's own loop included.
 */
#include "messageboxwatcher.h"

#include <QApplication>

#include <algorithm>

namespace testsupport {

MessageBoxWatcher::MessageBoxWatcher(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::look);
    m_timer.start(5);
}

void MessageBoxWatcher::look() {
    const auto widgets = QApplication::topLevelWidgets();
    const int open = static_cast<int>(std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) {
        return qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible();
    }));
    mostOpen = std::max(mostOpen, open);

    // The display waits modally at start-up and stands beside the windows while they run.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Takes the first visible box when none is modal; others wait for a later look.
    for (QWidget* w : widgets)
        if (box == nullptr && w->isVisible())
            box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr)
        return;
    // One box spans many looks but is noted once; QPointer turns null when it is destroyed, so a
    // new box at the same address still counts.
    if (box != m_current) {
        m_current = box;
        seen.push_back({box->text(), box->windowTitle(), box->icon()});
    }
    if (!acceptNow || acceptNow(box))
        box->accept();
}

} // namespace testsupport
