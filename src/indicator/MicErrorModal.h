#pragma once

#include "indicator/IndicatorView.h"

// The microphone error card: an orange warning icon, "Microphone Error" and the
// state manager's error message, in a 320 × 68 card whose orange glows swell
// and fade while it is shown. It handles no input.
class MicErrorModal final : public IndicatorView
{
    Q_OBJECT
public:
    static constexpr double width = 320;
    static constexpr double height = 68;
    static constexpr double cornerRadius = 14;
    static constexpr double iconSize = 28;
    static constexpr double spacing = 12; // between the icon and the texts

    explicit MicErrorModal(RecordingStateManager &recordingState, QWidget *parent = nullptr);

    QRectF cardRect() const;
    // The icon with the title and message beside it, centred in the card.
    QRectF contentRect() const;
    // The message as drawn: one line, elided at its end when it does not fit.
    QString displayedMessage() const;
    static QString title() { return QStringLiteral("Microphone Error"); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF textColumn() const;
};
