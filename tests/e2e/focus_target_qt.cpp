// A small Qt program with two text fields for the focus-following tests. It prints where its
// own text caret is on the screen ("caret X Y", the top-left of the caret's rectangle) whenever
// the caret moves or the focus changes, so a test can compare with what the magnifier shows.
#include <QApplication>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

void report(QWidget* w, QRect cursor) {
    if (!w->hasFocus())
        return;
    const QPoint p = w->mapToGlobal(cursor.topLeft());
    std::printf("caret %d %d\n", p.x(), p.y());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0); // a caret that does not blink: exact screenshots
    QWidget window;
    window.setWindowTitle(QStringLiteral("focus target qt"));
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit;
    auto* text = new QTextEdit;
    text->setTabChangesFocus(true);
    layout->addWidget(line);
    layout->addWidget(text);
    window.resize(320, 160);
    QObject::connect(line, &QLineEdit::cursorPositionChanged, [line] {
        report(line, line->inputMethodQuery(Qt::ImCursorRectangle).toRect());
    });
    QObject::connect(text, &QTextEdit::cursorPositionChanged,
                     [text] { report(text->viewport(), text->cursorRect()); });
    QObject::connect(&app, &QApplication::focusChanged, [line, text](QWidget*, QWidget* now) {
        if (now == line)
            report(line, line->inputMethodQuery(Qt::ImCursorRectangle).toRect());
        else if (now == text)
            report(text->viewport(), text->cursorRect());
    });
    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
