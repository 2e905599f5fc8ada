/*
 * Loads cursors through the platform layer and compares the result with an image decoded here by
 * hand from the same resource file. The decoder shares no code with the loader's call, so the two
 * readings check each other. Transparent pixels are brought to one value before the comparison,
 * and a second test expects an empty result for a resource that is absent or cut short.
 */
#include "platform/platform.h"
#include "support/pixels.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QTest>
#include <QtEndian>

#include <optional>

using testsupport::firstDifference;

namespace {

constexpr QRgb kLensBlue = 0xffa6d2ff; // (166, 210, 255)

// The caller must keep the offset plus the field's width inside the array; nothing is checked
// here.
quint16 u16(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint16>(d.constData() + at);
}
quint32 u32(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint32>(d.constData() + at);
}

// The size x size image of a cursor file, decoded from its directory entry and bitmap (8 bits
// per pixel with a palette; a set AND-mask bit makes the pixel transparent), or a null image.
QImage decodeCursorImage(const QByteArray& file, int size) {
    // A file shorter than its 6-byte header counts as having no images, so the loop is skipped and
    // the result is null.
    const int count = file.size() >= 6 ? u16(file, 4) : 0;
    for (int n = 0; n < count; ++n) {
        // Directory entries take 16 bytes each after the header: entry 0 starts at 6, entry 1 at
        // 22.
        const qsizetype entry = 6 + 16 * n;
        // The entry is chosen by its width byte, not by its place, so the order of the images in
        // the file does not matter.
        if (file.size() < entry + 16 || quint8(file[entry]) != size)
            continue;
        const qsizetype at = u32(file, entry + 12);
        if (u16(file, at + 14) != 8)
            return {};
        // A colour count of 0 in the bitmap header stands for the full 256 at 8 bits per pixel.
        const int colours = u32(file, at + 32) != 0 ? int(u32(file, at + 32)) : 256;
        const qsizetype palette = at + 40;
        const qsizetype xorRows = palette + 4 * colours;
        // Pixel rows are taken as exactly size bytes long, which holds for sizes divisible by 4,
        // such as 32, since bitmap rows are padded to 4 bytes.
        const qsizetype andRows = xorRows + qsizetype(size) * size;
        // Mask rows hold one bit per pixel, padded to 4 bytes: 32 pixels give 4 bytes, 48 give 8.
        const int andStride = (size + 31) / 32 * 4;
        if (file.size() < andRows + qsizetype(andStride) * size)
            return {};
        QImage img(size, size, QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y) {
            const int row = size - 1 - y; // bottom-up
            for (int x = 0; x < size; ++x) {
                const int index = quint8(file[xorRows + qsizetype(row) * size + x]);
                const qsizetype p = palette + 4 * index;
                // The leftmost pixel is the highest bit: x = 9 reads byte 1, shifted right by 6.
                const bool clear =
                    (quint8(file[andRows + qsizetype(row) * andStride + x / 8]) >> (7 - x % 8)) & 1;
                // Palette entries are stored blue, green, red, hence the reversed offsets.
                img.setPixel(
                    x, y,
                    clear ? 0u : qRgb(quint8(file[p + 2]), quint8(file[p + 1]), quint8(file[p])));
            }
        }
        return img;
    }
    return {};
}

// A fully transparent pixel may still carry a colour; clearing it keeps invisible differences out
// of the comparison with the decoder's image, which uses 0 there.
QImage transparentAsZero(QImage img) {
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) == 0)
                img.setPixel(x, y, 0u);
    return img;
}

} // namespace

class TestCursor : public QObject {
    Q_OBJECT
private slots:
    void loadsTheNormalSizeImage_data();
    void loadsTheNormalSizeImage();
    void nothingWhenMissingOrUnreadable_data();
    void nothingWhenMissingOrUnreadable();
};

void TestCursor::loadsTheNormalSizeImage_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("the program's cursor") << QByteArray("READLUPE");
    QTest::newRow("32 x 32 listed last") << QByteArray("REORDERED");
}

void TestCursor::loadsTheNormalSizeImage() {
    QFETCH(QByteArray, name);
    QFile file(QStringLiteral(":/cursors/%1.cur").arg(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QImage expected = decodeCursorImage(file.readAll(), 32);
    // A failed decode gives a null image of size 0 x 0, so it stops the test here.
    QCOMPARE(expected.size(), QSize(32, 32));

    const auto platform = platform::createDefault();
    const std::optional<QCursor> cursor = platform->LoadCursorA(name.constData());
    QVERIFY(cursor.has_value());
    QCOMPARE(cursor->shape(), Qt::BitmapCursor);
    QCOMPARE(cursor->hotSpot(), QPoint(0, 0));
    const QImage got = transparentAsZero(cursor->pixmap().toImage());
    QCOMPARE(got.size(), QSize(32, 32));
    // The lens: every other pixel lets the screen through.
    QCOMPARE(qAlpha(got.pixel(8, 8)), 0);
    QCOMPARE(got.pixel(9, 8), kLensBlue);
    QCOMPARE(qAlpha(got.pixel(0, 0)), 0);
    QCOMPARE(firstDifference(got, expected), QString());
}

void TestCursor::nothingWhenMissingOrUnreadable_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("present");
    QTest::newRow("no such resource") << QByteArray("NOSUCHCURSOR") << false;
    QTest::newRow("cut off in its first image") << QByteArray("CUT") << true;
}

void TestCursor::nothingWhenMissingOrUnreadable() {
    QFETCH(QByteArray, name);
    QFETCH(bool, present);
    // Tells the two cases apart: the cut-off file must really exist, or its row would only repeat
    // the missing one.
    QCOMPARE(QFile::exists(QStringLiteral(":/cursors/%1.cur").arg(QString::fromLatin1(name))),
             present);
    const auto platform = platform::createDefault();
    QVERIFY(!platform->LoadCursorA(name.constData()).has_value());
}

// QPixmap and QCursor need a GUI application object, which this macro creates.
QTEST_MAIN(TestCursor)
#include "test_cursor.moc"
