#pragma once

#include <QWidget>

// A bevel: a lowered or raised line or frame drawn over its parent.
class TBevel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Shape READ Shape WRITE setShape)
    Q_PROPERTY(QString Style READ Style WRITE setStyle)
public:
    explicit TBevel(QWidget* parent = nullptr);

    // bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer
    QString Shape() const { return m_shape; }
    void setShape(const QString& s);
    // bsLowered, bsRaised
    QString Style() const { return m_style; }
    void setStyle(const QString& s);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_shape = QStringLiteral("bsBox");
    QString m_style = QStringLiteral("bsLowered");
};
