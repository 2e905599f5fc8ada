// The lightest Qt Widgets program with a window: one QWidget of Lupe's main window's size. The
// peer benchmark compares Lupe's start-up, CPU and memory with it.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(430, 269);
    window.show();
    return app.exec();
}
