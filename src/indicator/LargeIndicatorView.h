#pragma once

#include "indicator/IndicatorPieces.h"
#include "indicator/IndicatorView.h"

#include <functional>
#include <optional>

// What the three large styles share: the target application's name, the Finish
// and Cancel callbacks, the side buttons that appear beside the card while the
// pointer is over the view (never once transcription was seen), their hover
// states and tooltips, and the cancel-key text read when the view is built.
class LargeIndicatorView : public IndicatorView
{
    Q_OBJECT
public:
    enum class Row { recording, transcribing, cancelHint };

    LargeIndicatorView(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
        std::function<void()> onFinish, std::function<void()> onCancel, QSize frameSize, QWidget *parent = nullptr);

    const std::optional<QString> &targetAppName() const { return m_targetAppName; }
    bool isHovered() const { return m_isHovered; }
    bool isFinishHovered() const { return m_isFinishHovered; }
    bool isCancelHovered() const { return m_isCancelHovered; }
    bool sideButtonsVisible() const { return m_isHovered && !stickyTranscribing(); }
    // How far the side-button row is shown (0…1), following its animations.
    double sideButtonsOpacity() const;
    // Where the side buttons lie in widget coordinates.
    QRectF finishButtonRect() const;
    QRectF cancelButtonRect() const;
    // The card, centred in the frame, in front of the side buttons' inner edges.
    QRectF cardRect() const;

    // The state colour of the glow, the ring and the border.
    QColor accentColour() const;
    // The content the card shows now: the transcribing look wins over the cancel
    // hint, which wins over the recording row.
    virtual Row visibleRow() const;
    QString cancelHintText() const;
    QString displayedTimerText() const override;

protected:
    // The card of a large style: a glow ring that pulses with the view, then the
    // card's shadow, its surface and its border in the state colour.
    struct CardLook
    {
        double cornerRadius;
        double pulseSeconds; // each way
        double ringWidth[2]; // at rest, at the pulse
        double ringBlur[2];
        double ringOpacity[2];
        double shadowOpacity;
        double shadowRadius;
        double shadowOffsetY;
        double borderOpacity[2];
    };
    // Paints the card centred in the frame and returns its rectangle.
    QRectF paintCard(QPainter &painter, const CardLook &look) const;
    // A row of bars 3 wide and 2 apart from `left`, centred on `midY`; orange while
    // the cancel is armed, red otherwise. Returns the row's width.
    double paintLevelBars(
        QPainter &painter, double left, double midY, int count, const std::function<double(int)> &barHeight) const;
    // The card's two content layers: the recording layer (the cancel hint while the
    // cancel is armed, else `recording`) fades out as the transcribing layer fades in.
    void paintContentLayers(QPainter &painter, const QRectF &card, double hintPadding,
        const std::function<void()> &recording, const std::function<void()> &transcribing) const;
    // Draws the elapsed time right-aligned in `row` and returns the width it takes.
    double paintTimer(QPainter &painter, const QRectF &row, const QFont &font) const;

    // The card's size; it is centred in the frame and lies over the side buttons' inner edges.
    virtual QSizeF cardSize() const = 0;
    // The side buttons' size and the width of the gap between them (the card covers it).
    virtual QSizeF sideButtonSize() const = 0;
    virtual double sideButtonGap() const = 0;
    virtual IndicatorPieces::SideButtonLook sideButtonLook() const = 0;

    // Paints the side-button row, animated in and out with the hover.
    void paintSideButtons(QPainter &painter) const;

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHovered(bool value);
    void updateButtonHover(QPointF position);
    std::optional<IndicatorPieces::SideButton> buttonAt(QPointF position) const;

    std::optional<QString> m_targetAppName;
    std::function<void()> m_onFinish;
    std::function<void()> m_onCancel;
    QString m_cancelKeyText;
    bool m_isHovered = false;
    bool m_isFinishHovered = false;
    bool m_isCancelHovered = false;
    double m_hoverChangedAt = -1e9;
    std::optional<IndicatorPieces::SideButton> m_pressed;
};
