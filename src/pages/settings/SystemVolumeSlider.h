#pragma once

#include <QWidget>

// A level slider over 0 to 1 drawn like the Settings page's tick sliders: 11
// marks from edge to edge, the thumb at value × (width − 10). A click or a
// drag sets the value to the nearest multiple of 0.05; the keyboard moves it
// by 0.05 (arrows), 0.1 (Page Up and Down) or to either end (Home, End).
// Double precision throughout. No page of the program shows it yet.
//
// The value is only shown: the owner hears `valueWritten` and sets it back.
// Screen readers meet it as a slider with its value as a percentage; what
// they set or step lands as a drag or a key would.
class SystemVolumeSlider final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int markCount = 11;

    explicit SystemVolumeSlider(QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    // Carried with the slider; the drawing and the dragging use markCount.
    int tickCount() const { return 21; }

    // The value a pointer at `x` (from the leading edge) on a strip `width` wide writes.
    static double valueAt(double x, double width);
    // Where the thumb's leading edge sits: value × (width − 10), not clamped.
    double thumbOffset(double width) const;
    // "35%" for 0.35: the hundredfold, rounded.
    static QString percentText(double value);

    // Asks for what a drag to `value` would write: kept within 0 to 1, on the
    // nearest multiple of 0.05. A value that is not a number asks for nothing.
    void writeValue(double value);
    // What the arrow keys write: `steps` multiples of 0.05 up (negative: down)
    // from the step at or next to the value.
    void stepBy(int steps);

    QSize sizeHint() const override { return { 200, 22 }; }
    QSize minimumSizeHint() const override { return { 40, 22 }; }

Q_SIGNALS:
    // Every step of a press, drag or key, also when the value stays the same.
    void valueWritten(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    double m_value = 0.0;
};
