#pragma once

#include <QAbstractButton>

// A small on/off switch: a capsule track, green-accented when on, with a round knob.
class SmallSwitch final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SmallSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
