#pragma once

#include "events.h"

#include <QWidget>

// Bevel cuts of panels and bevels.
class TBevelCuts : public QObject {
    Q_OBJECT
public:
    enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
    Q_ENUM(TBevelCut)
};

// A panel: a coloured rectangle with an outer and an inner bevel that holds other controls, and
// a Tag for the program's own use.
class TPanel : public QWidget, public TEventHost {
    Q_OBJECT
    Q_PROPERTY(QString BevelInner READ bevelInnerName WRITE setBevelInnerName)
    Q_PROPERTY(QString BevelOuter READ bevelOuterName WRITE setBevelOuterName)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE setBevelWidth)
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)
    Q_PROPERTY(bool DoubleBuffered READ DoubleBuffered WRITE setDoubleBuffered)
public:
    using TBevelCut = TBevelCuts::TBevelCut;

    explicit TPanel(QWidget* parent = nullptr);

    TBevelCut BevelInner() const { return m_inner; }
    TBevelCut BevelOuter() const { return m_outer; }
    void setBevelInner(TBevelCut b);
    void setBevelOuter(TBevelCut b);
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int w);
    // A colour name: clBlack, clBtnFace, ... or #RRGGBB.
    QString Color() const { return m_color; }
    void setColor(const QString& c);
    int Tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    // Double buffering: painting goes through an off-screen buffer (Qt's backing store) and
    // reaches the screen whole, rather than straight onto the screen.
    bool DoubleBuffered() const { return !testAttribute(Qt::WA_PaintOnScreen); }
    void setDoubleBuffered(bool on) { setAttribute(Qt::WA_PaintOnScreen, !on); }

    QString bevelInnerName() const;
    QString bevelOuterName() const;
    void setBevelInnerName(const QString& n);
    void setBevelOuterName(const QString& n);

    TMouseMoveEvent OnMouseMove;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    TBevelCut m_inner = TBevelCuts::bvNone;
    TBevelCut m_outer = TBevelCuts::bvRaised;
    int m_bevelWidth = 1;
    QString m_color = QStringLiteral("clBtnFace");
    int m_tag = 0;
};

// Draws a one-cut bevel of `width` pixels inside `r` and shrinks `r` by it.
void drawBevel(class QPainter& p, QRect& r, TBevelCuts::TBevelCut cut, int width,
               const class QPalette& pal);

// The name of a bevel cut and back; raises Exception for an unknown name.
QString bevelCutName(TBevelCuts::TBevelCut c);
TBevelCuts::TBevelCut bevelCutFromName(const QString& n);
