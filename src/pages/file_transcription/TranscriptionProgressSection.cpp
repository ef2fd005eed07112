/*
 * Shows a run in progress: a spinner, a heading, an optional file name and a Cancel button whose
 * click is passed on as cancelRequested. The spinner is a private widget that repaints from a
 * timer only while it is visible. setContent replaces both texts and shows the name line only when
 * it is given a name.
 */
#include "pages/file_transcription/TranscriptionProgressSection.h"

#include "ui/OneLineLabel.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// An indeterminate spinner, turning while it is shown and idle otherwise.
class BusySpinner final : public QWidget
{
public:
    // A single value fixes both the widget's size and the size of the drawn spinner, so the
    // drawing always fits its widget.
    static constexpr int diameter = 32;

    explicit BusySpinner(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("busyIndicator"));
        setFixedSize(diameter, diameter);
        // One frame per spoke: the spinner turns once a second.
        m_frames.setInterval(1000 / 12);
        connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }

protected:
    // The timer runs only while the spinner is visible, so a hidden spinner schedules no repaints.
    void showEvent(QShowEvent *) override { m_frames.start(); }
    void hideEvent(QHideEvent *) override { m_frames.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The time from AnimationClock::seconds() is passed at every paint, so what is drawn
        // follows the clock and not a count of timer ticks.
        PaintKit::drawSpinner(
            painter, QRectF(rect()).center(), diameter, Theme::Colors::primaryLabel(), AnimationClock::seconds());
    }

private:
    QTimer m_frames;
};

} // namespace

TranscriptionProgressSection::TranscriptionProgressSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addStretch(1);
    layout->addWidget(new BusySpinner(this), 0, Qt::AlignHCenter);

    m_label = PageStyle::label({}, PageStyle::title3Medium(), false, this);
    m_label->setObjectName(QStringLiteral("progressLabel"));
    layout->addWidget(m_label, 0, Qt::AlignHCenter);

    m_fileName = new OneLineLabel({}, this);
    m_fileName->setObjectName(QStringLiteral("progressFileName"));
    m_fileName->setFont(Theme::Typography::caption());
    m_fileName->setAlignment(Qt::AlignHCenter);
    PageStyle::makeSecondary(m_fileName);
    // It is added without an alignment flag, so it takes the full row width and centres its text
    // inside that width.
    layout->addWidget(m_fileName);

    auto *cancel = PageStyle::button(QStringLiteral("Cancel"), {}, PageStyle::ControlSize::small, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &TranscriptionProgressSection::cancelRequested);
    layout->addSpacing(4);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void TranscriptionProgressSection::setContent(const QString &label, const std::optional<QString> &fileName)
{
    m_label->setText(label);
    // value_or clears any earlier name when none is given, so no old name is left in the hidden
    // label.
    m_fileName->setText(fileName.value_or(QString()));
    m_fileName->setVisible(fileName.has_value());
}
