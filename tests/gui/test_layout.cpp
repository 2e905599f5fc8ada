#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "support/formsapp.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <algorithm>

using testsupport::fake;

namespace {
const QString kCaption = QStringLiteral("Tessarwind Lupe by tessarwind.example");
// Object names for findChild, in the declared tab order rather than by zoom level.
const char* const kZoomButtons[] = {"RBZ1", "RBZ2", "RBZ4", "RBZ10", "RBZ25", "RBZ3", "RBZ8"};

// Any name other than "lupe" selects the compact window, so a misspelt form in a data row is
// looked up there. The casts give both branches of the conditional one common type.
TForm* window(const QString& name) {
    return name == QLatin1String("lupe") ? static_cast<TForm*>(DLG_LUPE)
                                         : static_cast<TForm*>(DLG_JLUPE);
}
} // namespace

// Both windows as they are after start-up, before the first tick. The first tests run before
// the event loop has run, so no tick has moved anything yet.
class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void defaultState();
    void windows();
    void controls_data();
    void controls();
    void stacking_data();
    void stacking();
    void tabOrder();
    void focusIsFramedOnEveryControl();
    void gaugeShowsFrameAroundFace();
    void zoomButtonsExcludeEachOther_data();
    void zoomButtonsExcludeEachOther();
    void timerTicks();
};

void TestLayout::defaultState() {
    // timerTicks waits on this same counter, so zero here shows that the checks below see
    // untouched start-up state.
    QCOMPARE(fake().count("GetCursorPos"), 0);
    // The comparison is true for RBZ2 alone, so one loop covers both the checked button and the
    // unchecked ones.
    for (const char* name : kZoomButtons)
        QCOMPARE(DLG_LUPE->findChild<QRadioButton*>(name)->isChecked(), qstrcmp(name, "RBZ2") == 0);
    QVERIFY(DLG_LUPE->MOUSE->isChecked());
    QVERIFY(!DLG_LUPE->SW->isChecked());
    QVERIFY(!DLG_LUPE->INV->isChecked());
    QCOMPARE(DLG_LUPE->P1->Tag(), 1);
    QCOMPARE(DLG_LUPE->P1->BevelOuter(), TBevelCuts::bvLowered);
    QCOMPARE(DLG_LUPE->PCIMG->BevelInner(), TBevelCuts::bvRaised);
    QCOMPARE(DLG_LUPE->PCIMG->BevelOuter(), TBevelCuts::bvLowered);
    QCOMPARE(DLG_LUPE->PCIMG->Color(), QStringLiteral("clBlack"));
    QCOMPARE(DLG_JLUPE->PCIMG->BevelInner(), TBevelCuts::bvNone);
    QCOMPARE(DLG_JLUPE->PCIMG->BevelOuter(), TBevelCuts::bvNone);
    QCOMPARE(DLG_JLUPE->PCIMG->Color(), QStringLiteral("clBlack"));
    QCOMPARE(DLG_LUPE->BTN->text(), QStringLiteral(">>"));
    QVERIFY(DLG_LUPE->BTN->font().bold());
    QVERIFY(DLG_LUPE->CUR_IMG->isVisible());
    QVERIFY(DLG_LUPE->isVisible());
    QVERIFY(!DLG_JLUPE->isVisible());
    // The pictures stay empty until a tick fills them; timerTicks expects 200 x 80 afterwards.
    QVERIFY(DLG_LUPE->IMG->Picture().Empty());
    QVERIFY(DLG_JLUPE->IMG->Picture().Empty());
    // The view is 400 x 160 but at 200% the picture is only 200 x 80, so it has to be stretched to
    // fill the control.
    QVERIFY(DLG_LUPE->IMG->Stretch());
    QVERIFY(DLG_JLUPE->IMG->Stretch());
    QVERIFY(DLG_LUPE->DoubleBuffered() && DLG_LUPE->PCIMG->DoubleBuffered());
    QVERIFY(DLG_JLUPE->DoubleBuffered() && DLG_JLUPE->PCIMG->DoubleBuffered());
}

void TestLayout::windows() {
    QCOMPARE(DLG_LUPE->windowTitle(), kCaption);
    QCOMPARE(DLG_JLUPE->windowTitle(), QStringLiteral("Kompaktes Fenster – ") + kCaption);

    // The tool window: caption with a close button only, not resizable, on top.
    QCOMPARE(DLG_LUPE->size(), QSize(430, 269));
    QCOMPARE(DLG_LUPE->minimumSize(), QSize(430, 269));
    QCOMPARE(DLG_LUPE->maximumSize(), QSize(430, 269));
    QCOMPARE(DLG_LUPE->windowType(), Qt::Tool);
    QVERIFY(DLG_LUPE->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(DLG_LUPE->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!DLG_LUPE->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!DLG_LUPE->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // The compact window: no frame, on top.
    QCOMPARE(DLG_JLUPE->size(), QSize(408, 168));
    QVERIFY(DLG_JLUPE->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(DLG_JLUPE->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Centred on the whole desktop at the first showing.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect frame = DLG_LUPE->frameGeometry();
    QCOMPARE(frame.topLeft(), desktop.topLeft() + QPoint((desktop.width() - frame.width()) / 2,
                                                         (desktop.height() - frame.height()) / 2));
}

void TestLayout::controls_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent"); // empty: the window itself
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    const auto row = [](const char* form, const char* name, const char* parent, QRect r,
                        const char* caption = "") {
        // The form is part of the tag because PCIMG, IMG and CUR occur in both windows.
        QTest::addRow("%s.%s", form, name)
            << QString::fromLatin1(form) << QString::fromLatin1(name) << QString::fromLatin1(parent)
            << r << QString::fromUtf8(caption);
    };
    row("lupe", "BTN", "", QRect(0, 63, 23, 16), ">>");
    row("lupe", "Bevel1", "", QRect(0, 80, 433, 17));
    row("lupe", "CG", "", QRect(3, 24, 34, 34));
    row("lupe", "CUR_IMG", "", QRect(5, 27, 32, 32));
    row("lupe", "MOUSE", "", QRect(48, 56, 137, 17), "Der Maus immer folgen");
    row("lupe", "PCIMG", "", QRect(8, 88, 417, 177));
    // Geometry is relative to the parent: with PCIMG at (8, 88), this view starts at (16, 96) in
    // the window.
    row("lupe", "IMG", "PCIMG", QRect(8, 8, 400, 160));
    row("lupe", "CUR", "PCIMG", QRect(24, 24, 32, 32));
    row("lupe", "P1", "", QRect(0, 0, 22, 22));
    row("lupe", "IMG1", "P1", QRect(1, 1, 20, 20));
    row("lupe", "RadioGroup1", "", QRect(48, 8, 369, 41), "Zoom");
    // The zoom buttons are children of the window, not of RadioGroup1, so they use window
    // coordinates and merely lie inside its frame. They start 48 pixels apart, from 64 for 100% to
    // 352 for 1000%, so they ascend on screen although the rows do not.
    row("lupe", "RBZ1", "", QRect(64, 24, 49, 17), "100%");
    row("lupe", "RBZ2", "", QRect(112, 24, 49, 17), "200%");
    row("lupe", "RBZ4", "", QRect(256, 24, 49, 17), "400%");
    row("lupe", "RBZ10", "", QRect(352, 24, 55, 17), "1000%");
    row("lupe", "RBZ25", "", QRect(160, 24, 49, 17), "250%");
    row("lupe", "RBZ3", "", QRect(208, 24, 49, 17), "300%");
    row("lupe", "RBZ8", "", QRect(304, 24, 49, 17), "800%");
    row("lupe", "SW", "", QRect(272, 56, 73, 17), "Graustufen");
    row("lupe", "INV", "", QRect(192, 56, 73, 17), "Invertieren");
    row("jlupe", "PCIMG", "", QRect(0, 0, 408, 168));
    row("jlupe", "IMG", "PCIMG", QRect(4, 4, 400, 160));
    row("jlupe", "CUR", "PCIMG", QRect(24, 24, 32, 32));
}

// Every control with its parent, place, size and caption.
void TestLayout::controls() {
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    TForm* w = window(form);
    auto* c = w->findChild<QWidget*>(name);
    QVERIFY(c != nullptr);
    // An unknown parent name gives null here, which fails the comparison below instead of passing
    // unnoticed.
    QWidget* expectedParent = parent.isEmpty() ? w : w->findChild<QWidget*>(parent);
    QCOMPARE(c->parentWidget(), expectedParent);
    QCOMPARE(c->geometry(), geometry);
    // A group box keeps its caption in "title", other captioned widgets in "text". A widget
    // without the property returns an invalid QVariant, which counts as an empty caption.
    const QVariant text = c->property(qobject_cast<QGroupBox*>(c) ? "title" : "text");
    QCOMPARE(text.isValid() ? text.toString() : QString(), caption);
}

void TestLayout::stacking_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QPoint>("point"); // in the window
    QTest::addColumn<QString>("topmost");

    QTest::newRow("magnifier icon over the gauge") << "lupe" << QPoint(20, 42) << "CUR_IMG";
    // CUR_IMG starts at (5, 27), so this point is one pixel inside its corner: transparent pixels
    // still belong to the icon.
    QTest::newRow("icon's transparent corner") << "lupe" << QPoint(6, 28) << "CUR_IMG";
    // The gauge starts two pixels left of the icon and three above it, so only this margin is left
    // uncovered.
    QTest::newRow("gauge's frame") << "lupe" << QPoint(3, 24) << "CG";
    // The bevel spans y 80 to 96 and the panel starts at 88, so both cover this point. It is also
    // above the view, which begins at y 96.
    QTest::newRow("view panel over the bevel") << "lupe" << QPoint(20, 90) << "PCIMG";
    // The first number of each sum is PCIMG's origin, the second the place inside the panel. CUR
    // spans 24 to 55 there, so 30 hits it and the next row's 200 misses it.
    QTest::newRow("marker over the view") << "lupe" << QPoint(8 + 30, 88 + 30) << "CUR";
    QTest::newRow("view") << "lupe" << QPoint(8 + 200, 88 + 100) << "IMG";
    QTest::newRow("pin") << "lupe" << QPoint(10, 10) << "IMG1";
    QTest::newRow("zoom button over its frame") << "lupe" << QPoint(80, 32) << "RBZ1";
    QTest::newRow("zoom frame") << "lupe" << QPoint(60, 12) << "RadioGroup1";
    QTest::newRow("compact marker over the view") << "jlupe" << QPoint(30, 30) << "CUR";
    QTest::newRow("compact view") << "jlupe" << QPoint(200, 100) << "IMG";
    QTest::newRow("compact frame") << "jlupe" << QPoint(1, 1) << "PCIMG";
}

// Pointer input goes to the topmost control under the pointer.
void TestLayout::stacking() {
    QFETCH(QString, form);
    QFETCH(QPoint, point);
    QFETCH(QString, topmost);

    // childAt() goes down to the innermost child and returns null where only the window itself
    // lies, so each point must be over some control.
    QWidget* hit = window(form)->childAt(point);
    QVERIFY(hit != nullptr);
    QCOMPARE(hit->objectName(), topmost);
}

// Tab moves through the controls that take focus in the declared order, then through those only
// the pointer could use before (fold button, view, pin, magnifier icon), round and round.
void TestLayout::tabOrder() {
    QStringList order;
    for (QWidget* w = DLG_LUPE->nextInFocusChain(); w != DLG_LUPE; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
    // Where the window itself sits in the ring is Qt's business; the ring starts at RBZ1.
    const qsizetype first = order.indexOf(QStringLiteral("RBZ1"));
    QVERIFY(first >= 0);
    order = order.mid(first) + order.mid(0, first);
    // In reading order: the zoom levels and the check boxes left to right.
    QCOMPARE(
        order.join(QLatin1Char(' ')),
        QStringLiteral("RBZ1 RBZ2 RBZ25 RBZ3 RBZ4 RBZ8 RBZ10 MOUSE INV SW BTN IMG IMG1 CUR_IMG"));
    // The window opens with the focus on the first tab stop: the checked zoom button.
    QTRY_COMPARE(QApplication::focusWidget(), DLG_LUPE->RBZ2);
}

// Each tab stop shows the focus as a frame in the highlight colour, two pixels wide at least
// (on the view around it, on the others at their edge), and nothing of it without the focus.
void TestLayout::focusIsFramedOnEveryControl() {
    QTRY_VERIFY(DLG_LUPE->isActiveWindow());
    const QRgb highlight = DLG_LUPE->palette().color(QPalette::Highlight).rgb();
    // The run of highlight pixels on the middle row across the control's left edge.
    const auto framed = [highlight](QWidget* w) {
        QWidget* canvas = w == DLG_LUPE->IMG ? DLG_LUPE->PCIMG : w;
        const QImage img = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint mid = w->mapTo(canvas, QPoint(0, w->height() / 2));
        int run = 0, best = 0;
        for (int x = std::max(0, mid.x() - 6); x < std::min(img.width(), mid.x() + 6); ++x) {
            run = img.pixel(x, mid.y()) == highlight ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    };
    for (const char* name : {"RBZ1", "RBZ2", "RBZ25", "RBZ3", "RBZ4", "RBZ8", "RBZ10", "MOUSE",
                             "INV", "SW", "BTN", "IMG", "IMG1", "CUR_IMG"}) {
        auto* w = DLG_LUPE->findChild<QWidget*>(name);
        QVERIFY2(w != nullptr, name);
        w->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY2(w->hasFocus(), name);
        QVERIFY2(framed(w) >= 2, name);
        DLG_LUPE->RBZ2->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY2(!w->hasFocus() || w == DLG_LUPE->RBZ2, name);
        if (w != DLG_LUPE->RBZ2)
            QVERIFY2(framed(w) == 0, name);
    }
}

void TestLayout::gaugeShowsFrameAroundFace() {
    // grab() renders only this widget and its children, so the magnifier icon, a sibling lying
    // over the gauge, is not in the image.
    const QImage img = DLG_LUPE->CG->grab().toImage();
    QCOMPARE(img.size(), QSize(34, 34));
    const QRgb face = DLG_LUPE->palette().color(QPalette::Button).rgb();
    // Pixels run from 0 to 33. Black at 0 and 33 with the face colour already at 1 and 32 means a
    // frame exactly one pixel thick.
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(33, 17), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(1, 1), face);
    QCOMPARE(img.pixel(16, 16), face);
    QCOMPARE(img.pixel(32, 32), face);
}

void TestLayout::zoomButtonsExcludeEachOther_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : kZoomButtons)
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Checking one zoom button unchecks the others; clicking the checked one keeps it checked.
void TestLayout::zoomButtonsExcludeEachOther() {
    QFETCH(QString, name);
    auto* button = DLG_LUPE->findChild<QRadioButton*>(name);
    // The first click selects the button; the second lands on one already checked and must not
    // clear it.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(button, Qt::LeftButton);
        for (const char* other : kZoomButtons)
            QCOMPARE(DLG_LUPE->findChild<QRadioButton*>(other)->isChecked(),
                     name == QLatin1String(other));
    }
    // Puts the default level back for the next row and for timerTicks, whose expected size depends
    // on 200%.
    DLG_LUPE->RBZ2->click();
}

// The timer ticks every 150 ms from creation; the first tick fills the view.
void TestLayout::timerTicks() {
    QCOMPARE(DLG_LUPE->Timer1->Interval(), 150);
    QVERIFY(DLG_LUPE->Timer1->Enabled());
    // The macro runs the event loop while it polls, which lets the timer fire, and it goes on as
    // soon as the count is reached.
    QTRY_VERIFY_WITH_TIMEOUT(fake().count("GetCursorPos") >= 2, 5000);
    // At 200% the 400 x 160 view shows half as many pixels each way: 400 / 2 = 200 and 160 / 2 =
    // 80.
    QCOMPARE(DLG_LUPE->IMG->Picture().Image().size(), QSize(200, 80));
}

int main(int argc, char** argv) {
    TestLayout test;
    return testsupport::runWithForms(test, argc, argv);
}
#include "test_layout.moc"
