#pragma once

#include <QWidget>

// The sample gauge: a bar (or a text, pie or needle in the full component; here the bar) that
// shows Progress between MinValue and MaxValue, with an optional percentage text.
class TCGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Kind READ Kind WRITE setKind)
    Q_PROPERTY(QString BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(QString ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(QString BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ Progress WRITE setProgress)
    Q_PROPERTY(bool ShowText READ ShowText WRITE setShowText)
public:
    explicit TCGauge(QWidget* parent = nullptr);

    QString Kind() const { return m_kind; }
    void setKind(const QString& k);
    QString BorderStyle() const { return m_border; }
    void setBorderStyle(const QString& b);
    // Colour names as for panels.
    QString ForeColor() const { return m_fore; }
    void setForeColor(const QString& c);
    QString BackColor() const { return m_back; }
    void setBackColor(const QString& c);
    int MinValue() const { return m_min; }
    void setMinValue(int v);
    int MaxValue() const { return m_max; }
    void setMaxValue(int v);
    int Progress() const { return m_progress; }
    void setProgress(int v);
    bool ShowText() const { return m_showText; }
    void setShowText(bool on);

    // The filled share of the bar's inner width.
    int filledWidth(int inner) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_kind = QStringLiteral("gkHorizontalBar");
    QString m_border = QStringLiteral("bsSingle");
    QString m_fore = QStringLiteral("clBlack");
    QString m_back = QStringLiteral("clWhite");
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
    bool m_showText = true;
};
