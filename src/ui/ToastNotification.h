#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The toast card: the toast's icon and message in its colour and, when the toast
// can be undone, a divider and an "Undo" button. The card draws its own soft
// shadow in a transparent margin around it.
class ToastNotification final : public QWidget
{
    Q_OBJECT
public:
    // Transparent room around the card for its shadow (radius 10, 4 down).
    static constexpr int shadowMargin = 14;

    ToastNotification(const QString &message, const QString &icon, const QColor &color,
        std::function<void()> undoAction, QWidget *parent = nullptr);

    QString message() const;
    QColor color() const { return m_color; }
    QPushButton *undoButton() const { return m_undoButton; }
    // The card itself, without the shadow margin.
    QRect cardRect() const;
    // The card's size (shadow margin included) when it may be at most `width`
    // wide: its message on one line where that fits, else wrapped to fit, so
    // a long message never runs past the window's edge.
    QSize sizeWithin(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QLabel *m_messageLabel = nullptr;
    QPushButton *m_undoButton = nullptr;
    std::function<void()> m_undoAction;
};
