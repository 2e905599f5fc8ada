#include "components/application.h"
#include "components/gauge.h"
#include "components/image.h"
#include "components/language.h"
#include "components/panel.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "platform/windows.h"
#include "support/formdescription.h"

#include <QDebug>
#include <QFile>
#include <QLibraryInfo>
#include <QMetaProperty>
#include <QPainter>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <vector>

using testsupport::formDescription;
using testsupport::withoutControl;

namespace {

// Creates the window whose description is `name`, as the application does, and binds its
// events.
std::unique_ptr<TForm> loadForm(const QString& name) {
    std::unique_ptr<TForm> form;
    if (name == QLatin1String("lupe"))
        form = std::make_unique<TDLG_LUPE>();
    else
        form = std::make_unique<TDLG_JLUPE>();
    form->Loaded();
    return form;
}

// The message of the Exception that loading `name` from `ui` raises, or a null text when it
// loads.
QString failureLoading(const QString& name, const QByteArray& ui) {
    TForm::overrideDescription(name, ui);
    QString message;
    try {
        loadForm(name);
    } catch (const Exception& e) {
        message = QString::fromUtf8(e.what());
    }
    TForm::overrideDescription(name, QByteArray());
    return message;
}

// What a window and each of its controls hold once built, in the order they were made: class,
// name, and every stored property (Qt's and the controls' own) and dynamic one, one a line.
QStringList builtState(const TForm& form) {
    QList<const QObject*> objects{&form};
    // (Qt's loader leaves a helper object of its own beside the controls.)
    const auto children = form.findChildren<QWidget*>();
    for (const QObject* c : children)
        objects << c;
    QStringList lines;
    for (const QObject* o : objects) {
        const QString head =
            QString::fromLatin1(o->metaObject()->className()) + u' ' + o->objectName() + u'.';
        const auto line = [&](const char* name, const QVariant& v) {
            QString text;
            QDebug(&text) << v;
            lines << head + QString::fromLatin1(name) + u' ' + text;
        };
        const QMetaObject* mo = o->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.isReadable() && p.isStored())
                line(p.name(), p.read(o));
        }
        const auto dynamic = o->dynamicPropertyNames();
        for (const QByteArray& name : dynamic)
            line(name.constData(), o->property(name.constData()));
    }
    return lines;
}

// A source whose every pixel tells where it is.
// Pixel (x, y) codes its position; the indexed forms use a colour table, or the 256 greys where
// `greys` is set.
QImage positionCoded(QSize size, QImage::Format format, bool greys = false) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 0x40 | (x >> 8)));
    if (format != QImage::Format_Indexed8)
        return img.convertToFormat(format);
    QImage indexed(size, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << (greys ? qRgb(i, i, i) : qRgb(i, 255 - i, (i * 37) & 0xFF));
    indexed.setColorTable(table);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            indexed.setPixel(x, y, static_cast<uint>((x + 3 * y) % 256));
    return indexed;
}

} // namespace

class TestComponents : public QObject {
    Q_OBJECT
private slots:
    void titleFromFileName_data();
    void titleFromFileName();
    void displayText_data();
    void displayText();
    void stretchReplicates_data();
    void stretchReplicates();
    void markerDrawnIntoShownPictureOnly_data();
    void markerDrawnIntoShownPictureOnly();
    void gaugeDrawsFrameAroundFace();
    void realDescriptionsLoad();
    void compiledFormsMatchTheirDescriptions_data();
    void compiledFormsMatchTheirDescriptions();
    void missingControlRaises_data();
    void missingControlRaises();
    void badEventBindingRaises_data();
    void badEventBindingRaises();
    void badPropertyValueRaisesAfterLoading_data();
    void badPropertyValueRaisesAfterLoading();
    void languageFromLocale_data();
    void languageFromLocale();
    void heldShowComesAtTheRelease();
};

void TestComponents::titleFromFileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("plain") << "/usr/bin/lupe"
                           << "lupe";
    QTest::newRow("upper case with extension") << "LUPE.EXE"
                                               << "Lupe";
    QTest::newRow("several full stops") << "my.tool.bin"
                                        << "my";
    QTest::newRow("full stop in the directory") << "/opt/Lupe.d/LUPE"
                                                << "Lupe";
    QTest::newRow("first letter kept") << "lUPE"
                                       << "lupe";
    QTest::newRow("umlauts") << "/x/ÄRGER.bin"
                             << "Ärger";
    QTest::newRow("one letter") << "/bin/L"
                                << "L";
    QTest::newRow("starts with a full stop") << "/home/u/.lupe"
                                             << "";
}

// The file name without directory and without everything from its first full stop on, every
// letter after the first in lower case.
void TestComponents::titleFromFileName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(TApplication::titleFromFileName(path), title);
}

void TestComponents::displayText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "Fehler"
                            << "Fehler.";
    QTest::newRow("exclamation mark") << "Fehler!"
                                      << "Fehler!";
    QTest::newRow("full stop") << "Fehler."
                               << "Fehler.";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("hyphen") << "abc-"
                            << "abc-";
    QTest::newRow("space") << "Fehler "
                           << "Fehler ";
    QTest::newRow("slash") << "1/2"
                           << "1/2.";
    QTest::newRow("digit") << "Fehler 1"
                           << "Fehler 1.";
    QTest::newRow("quotation mark") << "fehlt \"INV\""
                                    << "fehlt \"INV\"";
    QTest::newRow("umlaut") << "Grün"
                            << "Grün.";
}

// A full stop is added when the last character sorts after "." by character code.
void TestComponents::displayText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(TApplication::displayText(message), shown);
}

void TestComponents::stretchReplicates_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("greys");
    QTest::addColumn<QSize>("to");

    const QSize view(400, 160);
    QTest::newRow("200%") << QSize(200, 80) << QImage::Format_RGB32 << false << view;
    QTest::newRow("300%") << QSize(133, 53) << QImage::Format_RGB32 << false << view;
    QTest::newRow("1000%") << QSize(40, 16) << QImage::Format_RGB32 << false << view;
    QTest::newRow("100%") << QSize(400, 160) << QImage::Format_RGB32 << false << view;
    QTest::newRow("250%, 16 bit") << QSize(160, 64) << QImage::Format_RGB16 << false << view;
    QTest::newRow("300%, 8-bit indexed")
        << QSize(133, 53) << QImage::Format_Indexed8 << false << view;
    QTest::newRow("1000%, 8-bit indexed")
        << QSize(40, 16) << QImage::Format_Indexed8 << false << view;
    QTest::newRow("100%, 8-bit greys")
        << QSize(400, 160) << QImage::Format_Indexed8 << true << view;
    QTest::newRow("300%, 8-bit greys") << QSize(133, 53) << QImage::Format_Indexed8 << true << view;
    // Rows of an odd number of pixels: the streamed rows start and end between 16-byte blocks.
    QTest::newRow("200%, odd width")
        << QSize(67, 27) << QImage::Format_RGB32 << false << QSize(134, 54);
    QTest::newRow("300%, odd width")
        << QSize(43, 9) << QImage::Format_RGB32 << false << QSize(129, 27);
}

// Result pixel (x, y) shows source pixel (floor(x * W / to.w), floor(y * H / to.h)), also when
// stored past the cache into memory whose rows lie anywhere (a picture window's).
void TestComponents::stretchReplicates() {
    QFETCH(QSize, source);
    QFETCH(QImage::Format, format);
    QFETCH(bool, greys);
    QFETCH(QSize, to);

    const QImage src = positionCoded(source, format, greys);
    // Rows 4 bytes past a 16-byte boundary, one pixel longer than the picture.
    const qsizetype bpl = (qsizetype(to.width()) + 1) * 4;
    std::vector<uchar> memory(static_cast<size_t>(bpl * to.height() + 32));
    const auto start = (16 - reinterpret_cast<quintptr>(memory.data()) % 16) % 16 + 4;
    for (const bool stream : {false, true}) {
        QImage view;
        if (stream) {
            view =
                QImage(memory.data() + start, to.width(), to.height(), bpl, QImage::Format_RGB32);
            stretchReplicate(src, to, view, true);
            QCOMPARE(view.constBits(), memory.data() + start); // written in place
        } else {
            view = stretchReplicate(src, to);
        }
        QCOMPARE(view.size(), to);
        for (int y = 0; y < to.height(); ++y) {
            for (int x = 0; x < to.width(); ++x) {
                const int sx = x * source.width() / to.width();
                const int sy = y * source.height() / to.height();
                if (view.pixel(x, y) != src.pixel(sx, sy))
                    QFAIL(
                        qPrintable(QStringLiteral("%5: view (%1, %2) does not show source (%3, %4)")
                                       .arg(x)
                                       .arg(y)
                                       .arg(sx)
                                       .arg(sy)
                                       .arg(stream ? "streamed" : "plain")));
            }
        }
    }
}

namespace {

// A picture window that keeps a copy of each picture it is given.
// A picture window that keeps its last picture in its memory, as the server's would, and may
// lend that memory as the canvas. What it showed counts as being read by the server until it is
// settled: a write into it before then is a fault.
class RecordingPictureWindow : public platform::PictureWindow {
public:
    struct Record {
        std::vector<QImage> shown;
        int copies = 0;            // pictures not drawn into the canvas
        bool writtenEarly = false; // the memory changed while the server was reading it
    };
    RecordingPictureWindow(Record* record, bool lends) : m_record(record), m_lends(lends) {}
    ~RecordingPictureWindow() override { settle(); }
    bool inside(WId) const override { return true; }
    bool show(const QRect&, const QImage& picture, const QRect& changed) override {
        settle();
        if (picture.constBits() != m_memory.constBits()) {
            // Only the changed part is taken over, as a window keeping its last picture would.
            ++m_record->copies;
            if (m_memory.size() != picture.size())
                m_memory = picture.copy();
            else
                for (int y = changed.top(); y <= changed.bottom(); ++y)
                    for (int x = changed.left(); x <= changed.right(); ++x)
                        m_memory.setPixel(x, y, picture.pixel(x, y));
        }
        m_record->shown.push_back(m_memory.copy());
        m_reading = m_memory.copy();
        return true;
    }
    QImage canvas(QSize size) override {
        if (!m_lends)
            return {};
        settle();
        if (m_memory.size() != size)
            m_memory = QImage(size, QImage::Format_RGB32);
        return QImage(m_memory.bits(), size.width(), size.height(), m_memory.bytesPerLine(),
                      QImage::Format_RGB32);
    }
    void settle() override {
        if (!m_reading.isNull() && m_reading != m_memory)
            m_record->writtenEarly = true;
        m_reading = QImage();
    }

private:
    Record* m_record;
    bool m_lends;
    QImage m_memory;
    QImage m_reading; // what the server reads until settled
};

} // namespace

// A stretched picture going through a picture window gets the image control above it (the
// marker) drawn in, also where it lies partly outside; the cached picture keeps none of it, so a
// moved marker leaves nothing behind and the toolkit's own painting shows no marker twice. Of
// the same picture only the marker's old and new places are sent again. A window that lends its
// memory gets the picture drawn there, and no write while the server reads it. A marker with
// translucent pixels is blended as the painter blends it.
void TestComponents::markerDrawnIntoShownPictureOnly_data() {
    QTest::addColumn<bool>("lends");
    QTest::addColumn<bool>("translucent");
    QTest::newRow("copied into the window") << false << false;
    QTest::newRow("drawn into the window's canvas") << true << false;
    QTest::newRow("translucent, copied into the window") << false << true;
    QTest::newRow("translucent, drawn into the window's canvas") << true << true;
}

void TestComponents::markerDrawnIntoShownPictureOnly() {
    QFETCH(bool, lends);
    QFETCH(bool, translucent);
    QWidget top;
    top.resize(60, 40);
    TImage view(&top);
    view.setGeometry(0, 0, 60, 40);
    view.setStretch(true);
    QImage src(30, 20, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixel(x, y, qRgb(x * 8, y * 12, 77));
    view.Picture().Assign(src);
    TImage marker(&top);
    QImage dot(10, 10, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    for (int i = 0; i < 10; ++i)
        dot.setPixel(i, i, qRgb(255, 255, 0));
    if (translucent)
        for (int i = 0; i < 9; ++i)
            dot.setPixel(i + 1, i, qPremultiply(qRgba(0, 40 * i, 255, 20 * i + 10)));
    marker.Picture().Assign(dot);
    marker.setGeometry(55, 5, 10, 10); // half beyond the right edge
    RecordingPictureWindow::Record record;
    std::vector<QImage>& shown = record.shown;
    view.setPictureWindows(
        [&record, lends](WId) { return std::make_unique<RecordingPictureWindow>(&record, lends); });
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    const QImage plain = stretchReplicate(src, QSize(60, 40));

    // Each picture shown: the plain one with the marker's diagonal where it lies in the view.
    const auto expect = [&](QPoint at) {
        QImage e = plain.copy();
        QPainter p(&e);
        p.drawImage(at, dot);
        return e;
    };
    const QPoint places[] = {QPoint(55, 5), QPoint(-4, 32), QPoint(20, 10)};
    for (const QPoint at : places) {
        marker.move(at);
        view.PictureChanged();
        QTRY_VERIFY(!shown.empty());
        QCOMPARE(shown.back(), expect(at));
        QCOMPARE(view.display(), plain);
        shown.clear();
    }
    QCOMPARE(record.copies, lends ? 0 : 3);

    // Another way of enlarging the same picture changes all of it.
    view.setScaler([](const QImage& from, QSize to, QImage& out) {
        out = stretchReplicate(from, to);
        out.invertPixels();
    });
    QTRY_VERIFY(!shown.empty());
    QImage inverted = plain.copy();
    inverted.invertPixels();
    QPainter(&inverted).drawImage(QPoint(20, 10), dot);
    QCOMPARE(shown.back(), inverted);
    view.setPictureWindows(nullptr);
    QVERIFY(!record.writtenEarly);
}

// With no text and a button-face background, the gauge at progress 0 is a one-pixel black
// frame around a button-face square.
void TestComponents::gaugeDrawsFrameAroundFace() {
    TCGauge gauge;
    gauge.setShowText(false);
    gauge.setBackColor(QStringLiteral("clBtnFace"));
    gauge.resize(34, 34);
    const QImage img = gauge.grab().toImage();
    QCOMPARE(img.size(), QSize(34, 34));
    const QRgb face = gauge.palette().color(QPalette::Button).rgb();
    for (int y = 0; y < 34; ++y) {
        for (int x = 0; x < 34; ++x) {
            const bool frame = x == 0 || y == 0 || x == 33 || y == 33;
            const QRgb want = frame ? qRgb(0, 0, 0) : face;
            QVERIFY2(img.pixel(x, y) == want,
                     qPrintable(QStringLiteral("at (%1, %2)").arg(x).arg(y)));
        }
    }
}

void TestComponents::realDescriptionsLoad() {
    QVERIFY(!formDescription(QStringLiteral("lupe")).isEmpty());
    QVERIFY(
        failureLoading(QStringLiteral("lupe"), formDescription(QStringLiteral("lupe"))).isNull());
    QVERIFY(
        failureLoading(QStringLiteral("jlupe"), formDescription(QStringLiteral("jlupe"))).isNull());
}

void TestComponents::compiledFormsMatchTheirDescriptions_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("main window") << "lupe";
    QTest::newRow("compact window") << "jlupe";
}

// The windows are built from their descriptions compiled into the program; Qt's loader reading
// the same .ui at run time builds the same controls with the same properties.
void TestComponents::compiledFormsMatchTheirDescriptions() {
    QFETCH(QString, form);

    const QStringList compiled = builtState(*loadForm(form));
    TForm::overrideDescription(form, formDescription(form));
    QStringList loaded;
    try {
        loaded = builtState(*loadForm(form));
    } catch (const Exception& e) {
        QFAIL(e.what());
    }
    TForm::overrideDescription(form, QByteArray());

    QVERIFY(compiled.size() > 20);
    for (qsizetype i = 0; i < std::min(compiled.size(), loaded.size()); ++i)
        QCOMPARE(compiled[i], loaded[i]);
    QCOMPARE(compiled.size(), loaded.size());
}

void TestComponents::missingControlRaises_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");

    QTest::newRow("check box") << "lupe"
                               << "INV";
    QTest::newRow("radio button") << "lupe"
                                  << "RBZ10";
    QTest::newRow("image inside a panel") << "lupe"
                                          << "CUR";
    QTest::newRow("timer") << "lupe"
                           << "Timer1";
    QTest::newRow("compact view") << "jlupe"
                                  << "IMG";
}

// A description that lacks a control the window uses fails when the window is created, with a
// message that names the control.
void TestComponents::missingControlRaises() {
    QFETCH(QString, form);
    QFETCH(QString, control);

    const QByteArray broken = withoutControl(formDescription(form), control);
    QVERIFY(!broken.isEmpty());
    QVERIFY(!broken.contains(("name=\"" + control + "\"").toUtf8()));
    const QString message = failureLoading(form, broken);
    QVERIFY2(!message.isNull(), "the window was created");
    QVERIFY2(message.contains(QLatin1Char('"') + control + QLatin1Char('"')), qPrintable(message));
    // The display shows it as a sentence.
    QVERIFY2(TApplication::displayText(message).endsWith(QLatin1Char('.')), qPrintable(message));
}

void TestComponents::badEventBindingRaises_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("named"); // the message names it

    QTest::newRow("handler missing") << "<string notr=\"true\">BTNClick</string>"
                                     << "<string notr=\"true\">BTNKlick</string>"
                                     << "BTNKlick";
    QTest::newRow("handler does not fit the event")
        << "name=\"OnMouseDown\" stdset=\"0\"><string notr=\"true\">CUR_IMGMouseDown</string>"
        << "name=\"OnMouseDown\" stdset=\"0\"><string notr=\"true\">IMG1Click</string>"
        << "IMG1Click";
    QTest::newRow("control has no such event")
        << "<string>Graustufen</string></property>"
        << "<string>Graustufen</string></property>"
           "<property name=\"OnChange\" stdset=\"0\"><string "
           "notr=\"true\">MakeSW</string></property>"
        << "OnChange";
}

// An event bound to a handler the window does not have, or cannot take, fails when the events
// are bound.
void TestComponents::badEventBindingRaises() {
    QFETCH(QString, declared);
    QFETCH(QString, changed);
    QFETCH(QString, named);

    QByteArray ui = formDescription(QStringLiteral("lupe"));
    QVERIFY(ui.contains(declared.toUtf8()));
    ui.replace(declared.toUtf8(), changed.toUtf8());
    const QString message = failureLoading(QStringLiteral("lupe"), ui);
    QVERIFY2(!message.isNull(), "the events were bound");
    QVERIFY2(message.contains(named), qPrintable(message));
}

void TestComponents::badPropertyValueRaisesAfterLoading_data() {
    QTest::addColumn<QStringList>("declared");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("named"); // the message names it

    QTest::newRow("bevel shape") << QStringList{"<string notr=\"true\">bsTopLine</string>"}
                                 << QStringList{"<string notr=\"true\">bsSchief</string>"}
                                 << "bsSchief";
    QTest::newRow("panel colour") << QStringList{"<string notr=\"true\">clBlack</string>"}
                                  << QStringList{"<string notr=\"true\">clKariert</string>"}
                                  << "clKariert";
    QTest::newRow("panel edge") << QStringList{"<string notr=\"true\">bvLowered</string>"}
                                << QStringList{"<string notr=\"true\">bvGewellt</string>"}
                                << "bvGewellt";
    QTest::newRow("picture missing")
        << QStringList{":/pictures/pin.bmp"} << QStringList{":/pictures/fehlt.bmp"} << "fehlt.bmp";
    // Of several, the first the loader meets is the one raised.
    QTest::newRow("two at once") << QStringList{"<string notr=\"true\">bsTopLine</string>",
                                                ":/pictures/pin.bmp"}
                                 << QStringList{"<string notr=\"true\">bsSchief</string>",
                                                ":/pictures/fehlt.bmp"}
                                 << "bsSchief";
}

// A property value a control rejects fails the window's creation with its message, raised
// once Qt's loader has returned rather than through its frames; the description loads again
// afterwards.
void TestComponents::badPropertyValueRaisesAfterLoading() {
    QFETCH(QStringList, declared);
    QFETCH(QStringList, changed);
    QFETCH(QString, named);

    QByteArray ui = formDescription(QStringLiteral("lupe"));
    for (qsizetype i = 0; i < declared.size(); ++i) {
        QVERIFY(ui.contains(declared[i].toUtf8()));
        ui.replace(declared[i].toUtf8(), changed[i].toUtf8());
    }
    const QString message = failureLoading(QStringLiteral("lupe"), ui);
    QVERIFY2(!message.isNull(), "the window was created");
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY(
        failureLoading(QStringLiteral("lupe"), formDescription(QStringLiteral("lupe"))).isNull());

    // Outside a load the same setters raise at once.
    TPanel panel;
    QVERIFY_THROWS_EXCEPTION(Exception, panel.setColor(QStringLiteral("clKariert")));
    QCOMPARE(panel.Color(), TPanel().Color());
}

void TestComponents::languageFromLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("copy");   // a menu item as the user reads it
    QTest::addColumn<QString>("cancel"); // a button of Qt's own, in the same language

    QTest::newRow("C") << "C"
                       << "Ansicht kopieren"
                       << "Abbrechen";
    QTest::newRow("German") << "de_DE"
                            << "Ansicht kopieren"
                            << "Abbrechen";
    QTest::newRow("Swiss German") << "de_CH"
                                  << "Ansicht kopieren"
                                  << "Abbrechen";
    QTest::newRow("American English") << "en_US"
                                      << "Copy the view"
                                      << "Cancel";
    QTest::newRow("British English") << "en_GB"
                                     << "Copy the view"
                                     << "Cancel";
    QTest::newRow("French: no translation") << "fr_FR"
                                            << "Ansicht kopieren"
                                            << "Abbrechen";
}

// German is the program's own language; English where the user's locale asks for it. Qt's own
// texts follow the program's language, never the locale's.
void TestComponents::languageFromLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, copy);
    QFETCH(QString, cancel);

    QLocale::setDefault(QLocale(locale)); // as the user's locale is the program's default
    const Translation t = installTranslation(*QCoreApplication::instance(), QLocale(locale));
    const QString shown = QCoreApplication::translate("ViewMenu", "Ansicht kopieren");
    const QString qtShown = QCoreApplication::translate("QPlatformTheme", "Cancel");
    const QLocale::Language listed = QLocale().language();
    QLocale::setDefault(QLocale::c());
    for (QTranslator* installed : {t.own, t.qt})
        if (installed != nullptr) {
            QCoreApplication::removeTranslator(installed);
            delete installed;
        }
    QCOMPARE(shown, copy);
    QCOMPARE(t.own != nullptr, copy != QLatin1String("Ansicht kopieren"));
    QCOMPARE(listed, t.own != nullptr ? QLocale::English : QLocale::German);
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's translations are not installed");
    QCOMPARE(qtShown, cancel);
}

namespace {
// A picture window that keeps a copy of each whole picture it is shown.
class PictureLog : public platform::PictureWindow {
public:
    explicit PictureLog(std::vector<QImage>* shown) : m_shown(shown) {}
    bool inside(WId) const override { return true; }
    bool show(const QRect&, const QImage& picture, const QRect&) override {
        m_shown->push_back(picture.copy());
        return true;
    }

private:
    std::vector<QImage>* m_shown;
};
} // namespace

// A held picture window shows nothing until released; released at once, it shows the latest
// picture and marker within the call and not again at the next pass; released for later, at the
// next pass; released with nothing asked, nothing.
void TestComponents::heldShowComesAtTheRelease() {
    QWidget top;
    top.resize(40, 20);
    TImage view(&top);
    view.setGeometry(0, 0, 40, 20);
    view.setStretch(true);
    QImage src(20, 10, QImage::Format_RGB32);
    src.fill(qRgb(10, 20, 30));
    view.Picture().Assign(src);
    TImage marker(&top);
    QImage dot(2, 2, QImage::Format_ARGB32_Premultiplied);
    dot.fill(qRgb(255, 255, 0));
    marker.Picture().Assign(dot);
    marker.setGeometry(0, 0, 2, 2);
    std::vector<QImage> shown;
    view.setPictureWindows([&shown](WId) { return std::make_unique<PictureLog>(&shown); });
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    QTRY_VERIFY(!shown.empty());
    QCoreApplication::processEvents();
    shown.clear();

    view.holdShow();
    src.fill(qRgb(200, 100, 50));
    view.Picture().Assign(src);
    view.PictureChanged();
    marker.move(30, 10);
    QCoreApplication::processEvents();
    QVERIFY(shown.empty());
    view.releaseShow(true);
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown.back().pixel(0, 0), qRgb(200, 100, 50));
    QCOMPARE(shown.back().pixel(31, 11), qRgb(255, 255, 0));
    QCoreApplication::processEvents();
    QCOMPARE(shown.size(), size_t(1));

    view.holdShow();
    marker.move(10, 4);
    view.releaseShow(false);
    QVERIFY(shown.size() == 1);
    QTRY_COMPARE(shown.size(), size_t(2));
    QCOMPARE(shown.back().pixel(11, 5), qRgb(255, 255, 0));

    view.holdShow();
    view.releaseShow(true);
    QCoreApplication::processEvents();
    QCOMPARE(shown.size(), size_t(2));
}

QTEST_MAIN(TestComponents)
#include "test_components.moc"
