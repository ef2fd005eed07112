#pragma once

#include <QAbstractButton>

// A small on/off switch: a capsule track, green-accented when on, with a round knob.
// The keyboard reaches it and Space flips it; screen readers meet a check box,
// named by its owner.
class SmallSwitch final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SmallSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
