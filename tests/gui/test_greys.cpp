// "Graustufen" in the running cycle: the real windows on the fake platform.
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "platform/fake/fakeplatform.h"
#include "support/forms.h"
#include "support/pixels.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

using platform::FakePlatform;
using testsupport::allGrey;

namespace {

// A screen with a white left half and a black right half around x = 300, with red below y = 400.
QImage testScreen() {
    QImage s(800, 600, QImage::Format_RGB32);
    s.fill(Qt::white);
    for (int y = 0; y < 600; ++y)
        for (int x = 300; x < 800; ++x)
            s.setPixel(x, y, y < 400 ? qRgb(0, 0, 0) : qRgb(255, 0, 0));
    return s;
}

} // namespace

class TestGreys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void greysFromTheNextTick();
    void greysOfTheInvertedCopy();
    void compactViewShowsTheSameGreys();
    void paletteStageFailureKeepsTheTickGoing();
    void pixelFormatFailureEndsTheTick();

private:
    FakePlatform* m_fake = nullptr;
    const QImage& view() const { return DLG_LUPE->IMG->Picture().Image(); }
};

void TestGreys::initTestCase() {
    m_fake = &FakePlatform::installed();
}

void TestGreys::init() {
    *m_fake = FakePlatform(testScreen());
    m_fake->cursor = QPoint(300, 200); // on the border between white and black
    DLG_LUPE->SW->setChecked(false);
    DLG_LUPE->INV->setChecked(false);
    DLG_LUPE->RBZ2->setChecked(true);
    DLG_JLUPE->hide();
}

void TestGreys::greysFromTheNextTick() {
    m_fake->cursor = QPoint(300, 400); // black, white and red in the copy
    DLG_LUPE->Timer1Timer(nullptr);
    QVERIFY(view().format() != QImage::Format_Indexed8);
    QVERIFY(!allGrey(view()));

    DLG_LUPE->SW->setChecked(true);
    DLG_LUPE->Timer1Timer(nullptr);
    QCOMPARE(view().format(), QImage::Format_Indexed8);
    QCOMPARE(view().size(), QSize(200, 80));
    QVERIFY(allGrey(view()));
    QCOMPARE(view().pixel(0, 0), qRgb(255, 255, 255)); // white stays white
    QCOMPARE(view().pixel(199, 0), qRgb(0, 0, 0));     // black stays black
    const int red = qRed(view().pixel(199, 79));
    QVERIFY2(red > 0 && red < 255, qPrintable(QString::number(red)));
    // What the view shows is grey as well.
    QVERIFY(allGrey(DLG_LUPE->IMG->rendered()));

    DLG_LUPE->SW->setChecked(false);
    DLG_LUPE->Timer1Timer(nullptr);
    QCOMPARE(view().pixel(199, 79), qRgb(255, 0, 0)); // colour is back
}

void TestGreys::greysOfTheInvertedCopy() {
    DLG_LUPE->SW->setChecked(true);
    DLG_LUPE->INV->setChecked(true);
    DLG_LUPE->Timer1Timer(nullptr);
    QCOMPARE(view().pixel(0, 0), qRgb(0, 0, 0));         // the white screen shows black
    QCOMPARE(view().pixel(199, 0), qRgb(255, 255, 255)); // the black screen shows white
}

void TestGreys::compactViewShowsTheSameGreys() {
    DLG_LUPE->SW->setChecked(true);
    DLG_JLUPE->show();
    DLG_LUPE->Timer1Timer(nullptr);
    const QImage& compact = DLG_JLUPE->IMG->Picture().Image();
    QCOMPARE(compact.format(), QImage::Format_Indexed8);
    QCOMPARE(compact.cacheKey(), view().cacheKey());
    QCOMPARE(compact.constBits(), view().constBits());
}

void TestGreys::paletteStageFailureKeepsTheTickGoing() {
    DLG_LUPE->SW->setChecked(true);
    DLG_JLUPE->show();
    DLG_LUPE->CUR->move(0, 0);
    DLG_JLUPE->CUR->move(0, 0);
    m_fake->raiseInSetPalette = true;
    m_fake->cursor = QPoint(300, 400);
    DLG_LUPE->Timer1Timer(nullptr); // raises nothing
    // The view keeps the 8-bit colours of the first stage.
    QCOMPARE(view().format(), QImage::Format_Indexed8);
    QCOMPARE(view().pixel(199, 79), qRgb(255, 0, 0));
    // The marker and the mirror still happened.
    QCOMPARE(DLG_LUPE->CUR->pos(), QPoint(8 + 31, 8 + 31));
    QCOMPARE(DLG_JLUPE->CUR->pos(), DLG_LUPE->CUR->pos());
    QCOMPARE(DLG_JLUPE->IMG->Picture().Image().cacheKey(), view().cacheKey());
    QCOMPARE(m_fake->liveHeapBlocks, 0);
    QCOMPARE(m_fake->livePalettes, 0);
}

void TestGreys::pixelFormatFailureEndsTheTick() {
    DLG_LUPE->SW->setChecked(true);
    DLG_JLUPE->show();
    DLG_LUPE->CUR->move(0, 0);
    m_fake->raiseInReduce = true;
    // Directly called, the tick raises and goes no further than the grey step.
    QVERIFY_THROWS_EXCEPTION(platform::Error, DLG_LUPE->Timer1Timer(nullptr));
    QCOMPARE(DLG_LUPE->CUR->pos(), QPoint(0, 0));

    // Through the timer it is shown once, as any failure of a tick.
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                shown = box->text();
                box->accept();
            }
    });
    closer.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 3000);
    QVERIFY(shown.endsWith(QLatin1Char('.')));
}

int main(int argc, char** argv) {
    FakePlatform::install(testScreen());
    const testsupport::Forms forms(argv[0]);
    TestGreys t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_greys.moc"
