/*
 * Shows transcription history as a scrolling card of rows; each row is a button that opens its
 * record and carries a trash button that deletes it, and both report a copy of the record by
 * signal. setRecords rebuilds every row and its date label. refreshDates rewrites each date
 * relative to the clock's current wall time and, while the list is visible and has rows, schedules
 * its own next run; showEvent restarts that cycle, and hideEvent and the destructor cancel it. A
 * cover over the whole widget draws the drop highlight and passes mouse events through.
 */
#include "pages/file_transcription/RecentTranscriptionsList.h"

#include "ui/OneLineLabel.h"
#include "ui/PageStyle.h"
#include "ui/RelativeDateText.h"
#include "ui/PaintKit.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <limits>

namespace {

// One record: a plain button over its whole rectangle, with a trash button of its own.
class RecentRow final : public QAbstractButton
{
public:
    RecentRow(const FileTranscriptionRecord &record, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("recentRow"));
        setProperty("recordId", record.id);
        setAccessibleName(record.fileName);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(12);

        auto *icon = new QLabel(this);
        icon->setPixmap(
            Icons::pixmap(QStringLiteral("waveform"), 16, Theme::Colors::secondaryLabel(), devicePixelRatioF()));
        icon->setFixedWidth(18);
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);

        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *name = new OneLineLabel(record.fileName, this);
        name->setObjectName(QStringLiteral("recentRowFileName"));
        QFont nameFont = Theme::Typography::body();
        nameFont.setWeight(QFont::Medium);
        name->setFont(nameFont);
        column->addWidget(name);
        auto *text = new OneLineLabel(record.text, this);
        text->setObjectName(QStringLiteral("recentRowText"));
        text->setFont(Theme::Typography::caption());
        PageStyle::makeSecondary(text);
        column->addWidget(text);
        layout->addLayout(column, 1);

        // Dated by the list, which keeps the dates current while it is shown.
        m_date = PageStyle::label({}, Theme::Typography::caption(), true, this);
        m_date->setObjectName(QStringLiteral("recentRowDate"));
        layout->addWidget(m_date);

        m_trash = new QToolButton(this);
        m_trash->setObjectName(QStringLiteral("deleteRecordButton"));
        m_trash->setAutoRaise(true);
        m_trash->setAccessibleName(QStringLiteral("Delete"));
        m_trash->setCursor(Qt::PointingHandCursor);
        m_trash->setIcon(Icons::pixmap(QStringLiteral("trash"), 14, Theme::Colors::red(), devicePixelRatioF()));
        m_trash->setIconSize(QSize(14, 14));
        layout->addWidget(m_trash);
    }

    QToolButton *trash() const { return m_trash; }
    QLabel *date() const { return m_date; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStyleOption option;
        // initFrom copies the widget's focus and keyboard-focus-change flags into option.state.
        option.initFrom(this);
        // Only focus that came from the keyboard is drawn, so a clicked row does not look held.
        const bool keyboardFocus = option.state.testFlag(QStyle::State_HasFocus)
            && option.state.testFlag(QStyle::State_KeyboardFocusChange);
        // A row that is idle draws nothing, so the card shows through.
        if (!underMouse() && !isDown() && !keyboardFocus)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(keyboardFocus ? QPen(PageStyle::accentColour(), 1.5) : QPen(Qt::NoPen));
        // Pressed rows get the stronger shade; a row with only keyboard focus gets the light shade
        // plus an accent outline.
        painter.setBrush(isDown() ? Theme::Colors::shadeStrong() : Theme::Colors::shadeLight());
        // Inset by 1 so the 1.5-wide outline is not clipped at the row's edge.
        painter.drawPath(PaintKit::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6));
    }

private:
    QToolButton *m_trash = nullptr;
    QLabel *m_date = nullptr;
};

// The list's inset background: a rounded card in the control background colour.
class InsetCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::Colors::controlBackground());
        painter.drawPath(PaintKit::continuousRoundedRect(QRectF(rect()), Theme::Layout::cornerRadiusSmall));
    }
};

// The hover highlight over the whole list; clicks pass through it.
class DropCover final : public QWidget
{
public:
    explicit DropCover(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("recentListDropCover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Hidden until setTargeted(true) shows it.
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor fill = PageStyle::accentColour();
        fill.setAlphaF(0.06f);
        QPainter(this).fillRect(rect(), fill);
    }
};

} // namespace

RecentTranscriptionsList::RecentTranscriptionsList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recentList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(PageStyle::label(QStringLiteral("Recent"), Theme::Typography::headline(), false, this));
    header->addStretch(1);
    auto *transcribe = PageStyle::button(
        QStringLiteral("Transcribe a File"), QStringLiteral("plus"), PageStyle::ControlSize::regular, this);
    transcribe->setObjectName(QStringLiteral("transcribeAFileButton"));
    connect(transcribe, &QPushButton::clicked, this, &RecentTranscriptionsList::transcribeFileRequested);
    header->addWidget(transcribe);
    layout->addLayout(header);

    layout->addWidget(PageStyle::divider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Parentless until setWidget, which hands ownership to the scroll area.
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(12, 12, 12, 12);
    auto *card = new InsetCard(content);
    m_rows = new QVBoxLayout(card);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_rows->setSpacing(0);
    contentLayout->addWidget(card);
    // Keeps the card at the top when its rows are fewer than the height allows.
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Created last and placed by resizeEvent rather than the layout, so it covers header and
    // scroll area alike.
    m_cover = new DropCover(this);
}

RecentTranscriptionsList::~RecentTranscriptionsList()
{
    // A scheduled call still pending would otherwise run refreshDates on a destroyed list.
    stopDateRefresh();
}

void RecentTranscriptionsList::setRecords(const QList<FileTranscriptionRecord> &records)
{
    // Cleared before the rows go, because the labels it points to are deleted with them.
    m_dates.clear();
    // takeAt(0) returns null once the layout is empty; deleting each row also ends its
    // connections.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const FileTranscriptionRecord &record : records) {
        auto *row = new RecentRow(record, m_rows->parentWidget());
        // The rows keep copies, so a click names the record as it was listed.
        connect(row, &QAbstractButton::clicked, this, [this, record]() { Q_EMIT openRequested(record); });
        connect(row->trash(), &QToolButton::clicked, this, [this, record]() { Q_EMIT deleteRequested(record); });
        m_rows->addWidget(row);
        m_dates.append({ row->date(), record.createdAt });
    }
    refreshDates();
}

void RecentTranscriptionsList::refreshDates()
{
    // Cancels any pending call first, so at most one is ever scheduled.
    stopDateRefresh();
    const QDateTime now = Platform::clock().wallNow();
    // Starts at the largest value so any record lowers it; llabs also counts records dated after
    // now.
    qint64 youngest = std::numeric_limits<qint64>::max();
    for (const DatedLabel &dated : std::as_const(m_dates)) {
        dated.label->setText(RelativeDateText::abbreviated(dated.createdAt, now));
        // Records 30 s and 2 h old leave youngest at 30, which selects the 1-second delay.
        youngest = std::min(youngest, std::llabs(dated.createdAt.secsTo(now)));
    }
    // A page left open keeps telling the truth: every second while a result
    // counts its age in seconds, every minute after that.
    if (m_dates.isEmpty() || !isVisible())
        return;
    // A youngest age of 59 s waits 1 s; 60 s or more waits 60 s.
    const auto delay = youngest < 60 ? std::chrono::seconds(1) : std::chrono::seconds(60);
    m_refreshCall = Platform::clock().callAfter(delay, [this]() {
        // The handle is dropped first, so the nested stopDateRefresh does not cancel the call that
        // is already running.
        m_refreshCall.reset();
        refreshDates();
    });
}

void RecentTranscriptionsList::stopDateRefresh()
{
    if (m_refreshCall)
        Platform::clock().cancelCall(*m_refreshCall);
    m_refreshCall.reset();
}

void RecentTranscriptionsList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Brings labels that went stale while hidden up to date and restarts the cycle that hideEvent
    // stopped.
    refreshDates();
}

void RecentTranscriptionsList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopDateRefresh();
}

void RecentTranscriptionsList::setTargeted(bool targeted)
{
    m_cover->setVisible(targeted);
    // Raised above the scroll area so the highlight paints over the rows.
    if (targeted)
        m_cover->raise();
}

bool RecentTranscriptionsList::isTargeted() const
{
    // isVisibleTo(this) reflects the cover's own shown flag even while the list itself is hidden.
    return m_cover->isVisibleTo(this);
}

void RecentTranscriptionsList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the cover over the whole widget at every size.
    m_cover->setGeometry(rect());
}
