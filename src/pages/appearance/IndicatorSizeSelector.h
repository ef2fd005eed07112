#pragma once

#include "core/SettingsEnums.h"

#include <QWidget>

class QAbstractButton;

// The Large / Small / None choice: one segment per size in a capsule, the chosen
// one filled with the accent colour. It only reports what the user asks for
// (a click, an arrow key, a screen reader's Toggle); the page decides what is
// chosen.
class IndicatorSizeSelector final : public QWidget
{
    Q_OBJECT
public:
    explicit IndicatorSizeSelector(RecordingIndicatorSize selected, QWidget *parent = nullptr);

    RecordingIndicatorSize selected() const { return m_selected; }
    void setSelected(RecordingIndicatorSize size);
    // The segment of `size` (named "sizeSegment-" and the size's raw value).
    QAbstractButton *segment(RecordingIndicatorSize size) const;

Q_SIGNALS:
    void segmentClicked(RecordingIndicatorSize size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RecordingIndicatorSize m_selected;
};
