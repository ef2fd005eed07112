/*
 * Builds the stuck-microphone banner's reset control: a prominent button whose face is a row of a
 * turning arc and a caption, both its own children, and switches it between its idle and resetting
 * looks. The constructor passes presses to the given callback. setResetting is the one place that
 * changes the spinner, the caption, the enabled state and the button's size together; caption and
 * isSpinning read that state back.
 */
#include "mainwindow/MicStuckBanner.h"

#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// A small indeterminate progress indicator: an arc that turns while shown.
class BusyIndicator final : public QWidget
{
public:
    explicit BusyIndicator(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("resetSpinner"));
        setFixedSize(12, 12);
        m_timer.setInterval(50);
        // Each 50 ms tick moves the arc on by 30 degrees, so one full turn takes 12 ticks, or 600
        // ms.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so a hidden spinner causes no repaints.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::Colors::orange(), 2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Qt takes arc angles in sixteenths of a degree. The arc spans 270 degrees, leaving a
        // quarter gap, and it starts at minus m_angle so that it turns clockwise. The 1.5-pixel
        // inset keeps the 2-pixel pen inside the 12-pixel box.
        painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

MicStuckBanner::MicStuckBanner(bool isResetting, std::function<void()> onReset, QWidget *parent)
    : BannerFrame({ .symbol = QStringLiteral("mic.slash.fill"),
                      .symbolSize = 18,
                      .title = QStringLiteral("Microphone might be stuck"),
                      .message = messageText,
                      .background = Theme::Colors::orange(),
                      .verticalPadding = 12 },
          parent)
    , m_onReset(std::move(onReset))
{
    setObjectName(QStringLiteral("micStuckBanner"));
    // The button gets no text of its own: its face is the layout of spinner and caption built
    // below.
    m_button = prominentButton(QString(), this);
    m_button->setObjectName(QStringLiteral("resetAudioButton"));
    auto *label = new QHBoxLayout(m_button);
    label->setContentsMargins(9, 3, 9, 3);
    label->setSpacing(5);
    m_spinner = new BusyIndicator(m_button);
    m_caption = new QLabel(m_button);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(m_button->font());
    m_caption->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::Colors::orange().name()));
    // Presses pass through the caption and the spinner to the button underneath.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(m_spinner);
    label->addWidget(m_caption);
    connect(m_button, &QPushButton::clicked, this, [this]() {
        // With an empty callback a press does nothing.
        if (m_onReset)
            m_onReset();
    });
    setControl(m_button);
    // setResetting returns early when the state is unchanged. For example, with isResetting false
    // the field is first set to true, so setResetting(false) differs from it and sets the caption
    // to "Reset Audio".
    m_isResetting = !isResetting; // force the first refresh
    setResetting(isResetting);
}

void MicStuckBanner::setResetting(bool resetting)
{
    if (m_isResetting == resetting)
        return;
    m_isResetting = resetting;
    m_spinner->setVisible(resetting);
    m_caption->setText(resetting ? QStringLiteral("Resetting…") : QStringLiteral("Reset Audio"));
    m_button->setEnabled(!resetting); // a reset cannot be started twice
    // "Reset Audio" and "Resetting…" differ in width, and the spinner comes and goes, so on every
    // change the button is sized to its inner layout's size hint.
    m_button->setFixedSize(m_button->layout()->sizeHint());
}

QString MicStuckBanner::caption() const
{
    return m_caption->text();
}

bool MicStuckBanner::isSpinning() const
{
    // isHidden reads the spinner's own flag, so the answer holds even while the banner itself is
    // off screen.
    return !m_spinner->isHidden();
}
