#include "form.h"

#include "application.h"
#include "colors.h"
#include "controls.h"
#include "fontwarmup.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {

struct CompiledForm {
    TForm::Builder build;
    QStringList tabStops;
};

QHash<QString, CompiledForm>& compiledForms() {
    static QHash<QString, CompiledForm> map;
    return map;
}

template <class E> E enumProperty(const QObject* o, const char* name, E fallback) {
    const QVariant v = o->property(name);
    if (!v.isValid())
        return fallback;
    const QMetaEnum me = QMetaEnum::fromType<E>();
    bool ok = false;
    const int value = me.keyToValue(v.toString().toLatin1().constData(), &ok);
    if (!ok)
        throw Exception(std::string("Ungültiger Wert \"") + v.toString().toStdString() + "\" für " +
                        name);
    return static_cast<E>(value);
}

} // namespace

TForm::TForm(const QString& name) : m_name(name) {
    publish("OnCreate", &OnCreate);
    publish("OnClose", &OnClose);
    publish("OnMouseMove", &OnMouseMove);
    setMouseTracking(true);
    // Building the controls measures their texts.
    FontWarmup::wait();

    if (s_givenReader == nullptr || !s_givenReader(this)) {
        const auto compiled = compiledForms().constFind(name);
        if (compiled == compiledForms().cend())
            throw Exception("Die Formularbeschreibung \"" + name.toStdString() +
                            "\" ist nicht vorhanden");
        // A property a control rejects raises once the controls are built.
        SetterFailures failures;
        compiled->build(this);
        failures.raiseKept();
        m_tabStops = compiled->tabStops;
    }
    applyWindowProperties();
}

TForm::~TForm() = default;

bool (*TForm::s_givenReader)(TForm* form) = nullptr;

void TForm::registerCompiled(const QString& name, Builder build, const QStringList& tabStops) {
    compiledForms().insert(name, {build, tabStops});
}

Qt::WindowFlags TForm::windowFlagsFor(TBorderStyle b, TFormStyle f) const {
    Qt::WindowFlags flags;
    switch (b) {
    case bsNone:
        flags = Qt::Window | Qt::FramelessWindowHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        flags =
            Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    case bsDialog:
        flags =
            Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    default:
        flags = Qt::Window;
        break;
    }
    if (f == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

void TForm::applyWindowProperties() {
    m_borderStyle = enumProperty(this, "BorderStyle", bsSizeable);
    m_formStyle = enumProperty(this, "FormStyle", fsNormal);
    m_position = enumProperty(this, "Position", poDesigned);
    const QVariant height = property("FontHeight");
    if (height.isValid() && height.toInt() < 0) {
        // A negative height is the character height in pixels, whatever the resolution.
        QFont f = font();
        f.setPixelSize(-height.toInt());
        setFont(f);
    }
    const QVariant color = property("Color");
    if (color.isValid()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, colorFromName(color.toString(), pal));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    const QSize client = size();
    setWindowFlags(windowFlagsFor(m_borderStyle, m_formStyle));
    if (m_borderStyle != bsSizeable && m_borderStyle != bsSizeToolWin)
        setFixedSize(client);
    else
        resize(client);
}

void TForm::bindEvents() {
    QList<QObject*> objects = findChildren<QObject*>();
    objects.prepend(this);
    for (QObject* o : objects) {
        const auto names = o->dynamicPropertyNames();
        for (const QByteArray& prop : names) {
            if (!prop.startsWith("On"))
                continue;
            auto* host = dynamic_cast<TEventHost*>(o);
            TEventBase* ev = host != nullptr ? host->findEvent(prop) : nullptr;
            if (ev == nullptr)
                throw Exception("Das Steuerelement \"" + o->objectName().toStdString() +
                                "\" kennt kein Ereignis " + prop.toStdString());
            ev->bind(this, o->property(prop.constData()).toString().toLatin1());
        }
    }
}

void TForm::Loaded() {
    bindEvents();
    OnCreate(this);
    const auto timers = findChildren<TTimer*>();
    for (TTimer* t : timers)
        t->start();
}

void TForm::setFormStyle(TFormStyle style) {
    if (style == m_formStyle)
        return;
    m_formStyle = style;
    applyStyle();
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TForm::setStayOnTopSuspended(bool suspended) {
    setOutOfTopBand(m_stayOnTopSuspended, suspended);
}

void TForm::setBelowDesktopDialog(bool below) {
    setOutOfTopBand(m_belowDesktopDialog, below);
}

void TForm::setOutOfTopBand(bool& reason, bool out) {
    if (out == reason)
        return;
    reason = out;
    if (m_formStyle == fsStayOnTop)
        applyStyle();
}

void TForm::applyStyle() {
    // The style changes on the living window: it is not re-created, so it keeps its place,
    // size and stacking request without a round trip through the window manager's placement.
    const TFormStyle effective =
        m_stayOnTopSuspended || m_belowDesktopDialog ? fsNormal : m_formStyle;
    const Qt::WindowFlags flags = windowFlagsFor(m_borderStyle, effective);
    overrideWindowFlags(flags);
    if (QWindow* w = windowHandle()) {
        w->setFlags(flags);
        windowFlagsApplied();
    }
}

QMargins TForm::outerMargins() const {
    // Taken from the window system while the window is on the screen; a hidden window keeps the
    // frame it had last, which it gets again when it is shown.
    if (const QWindow* w = windowHandle(); w != nullptr && w->isExposed())
        m_outerMargins = w->frameMargins();
    return m_outerMargins;
}

QRect TForm::outerGeometry() const {
    return geometry().marginsAdded(outerMargins());
}

int TForm::Left() const {
    return outerGeometry().left();
}
int TForm::Top() const {
    return outerGeometry().top();
}
int TForm::Height() const {
    return outerGeometry().height();
}

void TForm::setLeft(int left) {
    moveOuter(QPoint(left, Top()));
}
void TForm::setTop(int top) {
    moveOuter(QPoint(Left(), top));
}

void TForm::moveOuter(QPoint topLeft) {
    const QMargins m = outerMargins();
    setGeometry(QRect(topLeft + QPoint(m.left(), m.top()), size()));
}

void TForm::setHeight(int height) {
    const QMargins m = outerMargins();
    const int client = height - m.top() - m.bottom();
    if (m_borderStyle != bsSizeable && m_borderStyle != bsSizeToolWin)
        setFixedHeight(client);
    else
        resize(width(), client);
}

void TForm::BringToFront() {
    if (isVisible() && !m_belowDesktopDialog)
        raise();
}

void TForm::Show() {
    show();
    raise();
    activateWindow();
}

void TForm::centreOnDesktop() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return;
    const QRect desktop = primary->virtualGeometry();
    const QSize outer = outerGeometry().size();
    const int left = std::max(0, (desktop.width() - outer.width()) / 2) + desktop.left();
    const int top = std::max(0, (desktop.height() - outer.height()) / 2) + desktop.top();
    moveOuter(QPoint(left, top));
}

void TForm::focusFirstTabStop() {
    // The first control of the declared tab order that takes the focus by Tab; of a group of
    // exclusive radio buttons only the checked one is a tab stop.
    for (const QString& name : std::as_const(m_tabStops)) {
        auto* w = findChild<QWidget*>(name);
        if (w == nullptr || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(this) ||
            !w->isEnabled())
            continue;
        const auto* radio = qobject_cast<QRadioButton*>(w);
        if (radio != nullptr && radio->autoExclusive() && !radio->isChecked())
            continue;
        w->setFocus(Qt::TabFocusReason);
        return;
    }
}

void TForm::showEvent(QShowEvent* e) {
    if (!m_shownOnce) {
        m_shownOnce = true;
        focusFirstTabStop();
        if (m_position == poDesktopCenter) {
            // The frame's size is known only once the window manager has framed the window:
            // centre with the client size now and once more when the frame arrives.
            centreOnDesktop();
            m_centrePending = true;
            if (QWindow* w = windowHandle())
                w->installEventFilter(this);
        }
    }
    QWidget::showEvent(e);
}

void TForm::centreWhenFramed() {
    if (!m_centrePending)
        return;
    const QWindow* w = windowHandle();
    const bool framed = w != nullptr && !w->frameMargins().isNull();
    // A window manager that frames the window has done so by the time the window shows on
    // the screen; without one the first centring stands.
    if (!framed && (w == nullptr || !w->isExposed()))
        return;
    m_centrePending = false;
    if (QWindow* h = windowHandle())
        h->removeEventFilter(this);
    if (framed)
        centreOnDesktop();
}

bool TForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == windowHandle() && e->type() == QEvent::Expose)
        centreWhenFramed();
    return QWidget::eventFilter(watched, e);
}

bool TForm::event(QEvent* e) {
    if (m_centrePending && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
        centreWhenFramed();
    return QWidget::event(e);
}

void TForm::hideEvent(QHideEvent* e) {
    // A control of a hidden window keeps no capture: the release it waits for may never come.
    if (Application != nullptr) {
        const QWidget* c = Application->GetCapture();
        if (c != nullptr && (c == this || isAncestorOf(c)))
            Application->SetCapture(nullptr, Qt::NoButton);
    }
    QWidget::hideEvent(e);
}

void TForm::closeEvent(QCloseEvent* e) {
    OnClose(this);
    e->accept();
    if (Application != nullptr && Application->MainForm() == this)
        Application->quit();
}

void TForm::mouseMoveEvent(QMouseEvent* e) {
    OnMouseMove(this, e->modifiers(), static_cast<int>(e->position().x()),
                static_cast<int>(e->position().y()));
    e->accept();
}
