#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QWidget>

class QPainter;

// A slider drawn on a strip as assistive technology reads and moves it: its
// value as a percentage, a value a screen reader writes landing where a drag
// to it would, and the arrow keys' steps as its increase and decrease actions.
class StripSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit StripSliderAccessible(QWidget *widget);

    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;
    void setCurrentValue(const QVariant &value) override;
    QStringList actionNames() const override;
    void doAction(const QString &name) override;

protected:
    virtual QString valueText() const = 0;
    // As a drag or a key would write it.
    virtual void write(double value) = 0;
    virtual void step(int steps) = 0;
};

// A volume slider drawn by the page itself: a thin track, evenly spaced tick
// marks and a small thumb. A click or a drag anywhere on the strip sets the
// value; with `snap` on it moves to the nearest mark and is rounded to one
// decimal place. The keyboard moves it one mark at a time (arrows, Page Up and
// Down) or to either end (Home, End). Everything is single precision, like the
// stored value.
//
// The value is only shown: the owner hears `valueWritten` and sets it back.
// Screen readers meet it as a slider with its value as a percentage.
class SettingsTickSlider final : public QWidget
{
    Q_OBJECT
public:
    SettingsTickSlider(float lower, float upper, int tickCount, bool snap, QWidget *parent = nullptr);

    float value() const { return m_value; }
    void setValue(float value);
    float lower() const { return m_lower; }
    float upper() const { return m_upper; }
    int tickCount() const { return m_tickCount; }

    // The value a pointer at `x` (from the leading edge) on a strip `width` wide writes.
    float valueAt(double x, double width) const;
    // Where the thumb's leading edge sits: p × (width − 10), p not clamped.
    double thumbOffset(double width) const;

    // "70%" for 0.7: the hundredfold in single precision, truncated toward zero.
    // A value whose hundredfold is not a finite integer of 64 bits reads "—%".
    static QString percentText(float value);

    // The strip as every tick slider draws it on `slider`: the track across
    // its width, `tickCount` marks from edge to edge, the thumb's leading
    // edge at `thumbOffset`.
    static void paintStrip(QPainter &painter, const QWidget &slider, int tickCount, double thumbOffset);

    // What a key press would write: `marks` steps up (negative: down) from the current value.
    void stepMarks(int marks);
    // Asks for what a drag to `value` would write (kept in the range, on the
    // nearest mark when snapping); the owner decides. A value that is not a
    // number asks for nothing.
    void writeValue(float value);

    QSize sizeHint() const override { return { 200, 22 }; }
    QSize minimumSizeHint() const override { return { 40, 22 }; }

Q_SIGNALS:
    // Every step of a press, drag or key, also when the value stays the same.
    void valueWritten(float value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void writeAt(double x);
    // The value written at fraction `f` of the strip (from the leading edge), f not clamped.
    float valueAtFraction(float f) const;
    // The written value of mark `k` (0 … tickCount − 1).
    float valueOfMark(int k) const;
    // The mark nearest the current value.
    int nearestMark() const;

    float m_lower;
    float m_upper;
    int m_tickCount;
    bool m_snap;
    float m_value;
};
