#pragma once

#include <QWidget>

class QPainter;

// A still picture of one indicator style as it looks during a recording, with the
// elapsed time fixed at "0:05". It takes no input, observes nothing, runs no
// timer and draws the same picture every time. Its own frame (the size it asks
// the layout for) is centred in the widget; the widget is larger by a margin on
// every side, where the card's shadow and the outer half of its outline fall.
class FrozenReplica : public QWidget
{
    Q_OBJECT
public:
    static constexpr double shadowMargin = 12;
    static inline const QString sampleTime = QStringLiteral("0:05");
    static inline const QString sampleAppName = QStringLiteral("App name");

    // The replica's own frame, without the margin.
    QSizeF layoutSize() const { return m_layoutSize; }
    // Where the frame lies in the widget.
    QRectF frameRect() const;
    QSize sizeHint() const override;

protected:
    FrozenReplica(QSizeF layoutSize, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;
    // Draws the picture with its frame at `frame`.
    virtual void paintReplica(QPainter &painter, const QRectF &frame) const = 0;

private:
    QSizeF m_layoutSize;
};
