/*
 * Builds the sync row: a coloured dot with status text, and a refresh button whose click is passed
 * on as refreshRequested. setState is the single input. It records whether a sync runs and whether
 * the last one failed, and the text, tooltip, dot colour, button state and spin all follow from
 * that. eventFilter paints the dot and tracks hover on the button. While syncing, the spin timer
 * redraws the icon at a growing angle.
 */
#include "pages/dictionary/DictionarySyncStatusGroup.h"

#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

const QString syncedHelp = QStringLiteral("Dictionary syncs with every computer that uses the same shared folder");
const QString syncingText = QStringLiteral("Syncing...");
const QString failedText = QStringLiteral("Sync failed");
const QString syncedText = QStringLiteral("Synced");

} // namespace

DictionarySyncStatusGroup::DictionarySyncStatusGroup(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("syncStatusGroup"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("syncStatus"));
    // setState replaces this tooltip with the error's message after a failure.
    status->setToolTip(syncedHelp);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    m_dot = new QWidget(status);
    m_dot->setObjectName(QStringLiteral("syncStatusDot"));
    m_dot->setFixedSize(6, 6);
    // The dot has no painting of its own; eventFilter draws it.
    m_dot->installEventFilter(this);
    statusRow->addWidget(m_dot);
    m_text = new QLabel(status);
    m_text->setObjectName(QStringLiteral("syncStatusText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(Theme::Typography::caption());
    // Never narrower than its longest text: a narrow page squeezes the
    // search field, not the status, which would lose its last letters.
    const QFontMetrics metrics(m_text->font());
    int widest = 0;
    for (const QString &text : { syncingText, failedText, syncedText })
        widest = std::max(widest, metrics.horizontalAdvance(text));
    m_text->setMinimumWidth(widest);
    QPalette secondary = m_text->palette();
    secondary.setColor(QPalette::WindowText, Theme::Colors::secondaryLabel());
    m_text->setPalette(secondary);
    statusRow->addWidget(m_text);
    row->addWidget(status);

    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setToolTip(QStringLiteral("Refresh from the shared folder"));
    // An icon alone: its tooltip is its name.
    m_refresh->setAccessibleName(m_refresh->toolTip());
    m_refresh->setFixedHeight(32);
    m_refresh->setIconSize(QSize(14, 14));
    m_refresh->setCursor(Qt::PointingHandCursor);
    // Enter and Leave on the button reach eventFilter, which redraws icon and background for
    // hover.
    m_refresh->installEventFilter(this);
    connect(m_refresh, &QToolButton::clicked, this, &DictionarySyncStatusGroup::refreshRequested);
    row->addWidget(m_refresh);

    // About 30 ticks a second; each adds 12 degrees, and fmod wraps the angle back below 360.
    m_spin.setInterval(33);
    connect(&m_spin, &QTimer::timeout, this, [this]() {
        m_angle = std::fmod(m_angle + 12.0, 360.0); // one turn a second
        drawRefreshButton();
    });
    // Starts idle and not syncing: "Synced", a green dot, an enabled button and an icon at rest.
    setState(false, DictionarySyncStatus::idle());
}

void DictionarySyncStatusGroup::setState(bool isSyncing, const DictionarySyncStatus &status)
{
    m_syncing = isSyncing;
    // A failure shows only once syncing has stopped; while a sync runs, even an error status reads
    // "Syncing...".
    m_failed = !isSyncing && status.kind() == DictionarySyncStatus::Kind::error;
    m_text->setText(statusText());
    // The tooltip sits on the status widget, the text's parent, so it covers both dot and text.
    m_text->parentWidget()->setToolTip(m_failed ? status.message() : syncedHelp);
    m_refresh->setEnabled(!isSyncing);
    // The isActive check keeps repeated syncing updates from restarting the timer. Stopping resets
    // the angle so the idle icon stands upright.
    if (isSyncing && !m_spin.isActive())
        m_spin.start();
    if (!isSyncing) {
        m_spin.stop();
        m_angle = 0;
    }
    m_dot->update();
    drawRefreshButton();
}

QString DictionarySyncStatusGroup::statusText() const
{
    if (m_syncing)
        return syncingText;
    return m_failed ? failedText : syncedText;
}

void DictionarySyncStatusGroup::drawRefreshButton()
{
    // Draws at the screen's pixel ratio so the 14-point icon stays sharp, rotated by m_angle about
    // its centre (7,7).
    const double dpr = devicePixelRatioF();
    QPixmap pixmap(QSize(14, 14) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(7, 7);
    painter.rotate(m_angle);
    painter.translate(-7, -7);
    const QColor colour = m_refreshHovered ? Theme::Colors::primaryLabel() : Theme::Colors::secondaryLabel();
    Icons::paint(painter, QStringLiteral("arrow.triangle.2.circlepath"), QRectF(0, 0, 14, 14), colour);
    painter.end();
    m_refresh->setIcon(pixmap);
    // The sheet is set again on each redraw to switch the hover background between faint grey and
    // transparent.
    m_refresh->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 0 6px; background: %1; }")
            .arg(m_refreshHovered ? QStringLiteral("rgba(128,128,128,0.15)") : QStringLiteral("transparent")));
}

bool DictionarySyncStatusGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dot && event->type() == QEvent::Paint) {
        QPainter painter(m_dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_failed ? Theme::Colors::red() : Theme::Colors::green());
        painter.drawEllipse(QRectF(0, 0, 6, 6));
        // Returning true means the dot's own paint handling never runs; the button's Enter and
        // Leave still go on to the base filter.
        return true;
    }
    if (watched == m_refresh && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_refreshHovered = event->type() == QEvent::Enter;
        drawRefreshButton();
    }
    return QWidget::eventFilter(watched, event);
}
