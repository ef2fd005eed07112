/*
 * Shows a failed run as one block centred between two equal stretches: a warning symbol, a fixed
 * heading, the message, and a "Try Another File" button whose click is passed on as
 * tryAnotherFileRequested. The layout is built once; setMessage only replaces the message text.
 */
#include "pages/file_transcription/TranscriptionFailureSection.h"

#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TranscriptionFailureSection::TranscriptionFailureSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("failureSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(14);
    // This stretch and the one at the end are equal, so the block stays vertically centred at any
    // window height.
    layout->addStretch(1);
    layout->addWidget(PageStyle::symbol(QStringLiteral("exclamationmark.triangle"), 40, this), 0, Qt::AlignHCenter);
    layout->addWidget(PageStyle::label(QStringLiteral("Couldn't transcribe"), PageStyle::title3Medium(), false, this),
        0, Qt::AlignHCenter);
    m_message = PageStyle::label({}, Theme::Typography::body(), true, this);
    m_message->setObjectName(QStringLiteral("failureMessage"));
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    // With the 1:100:1 row below, the label takes nearly all of the row's width until it reaches
    // 420 pixels; any width beyond that goes to the two side stretches equally.
    m_message->setMaximumWidth(420);
    // Centred by stretches, not by alignment, so the wrapped text gets the height of all its lines.
    auto *messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    messageRow->addWidget(m_message, 100);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);
    auto *tryAgain = PageStyle::button(QStringLiteral("Try Another File"), {}, PageStyle::ControlSize::large, this);
    tryAgain->setObjectName(QStringLiteral("tryAnotherFileButton"));
    connect(tryAgain, &QPushButton::clicked, this, &TranscriptionFailureSection::tryAnotherFileRequested);
    layout->addSpacing(4);
    layout->addWidget(tryAgain, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void TranscriptionFailureSection::setMessage(const QString &message)
{
    m_message->setText(message);
}
