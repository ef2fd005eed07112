/*
 * Builds the centred view shown while a file is transcribed: a busy bar with no measure, a status
 * label, the file's name on one line and a Cancel button. setContent replaces the label and the
 * file name, and a click on the button is passed straight on as cancelRequested.
 */
#include "file_transcription/TranscriptionProgressSection.h"

#include "file_transcription/OneLineLabel.h"
#include "file_transcription/PageStyle.h"
#include "mainwindow/Theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TranscriptionProgressSection::TranscriptionProgressSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(14);
    // The stretch here and the one after the button share the spare height equally, so the whole
    // group stays vertically centred.
    layout->addStretch(1);

    // A range of 0 to 0 makes the bar busy without a measure.
    auto *busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("busyIndicator"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(180, 8);
    layout->addWidget(busy, 0, Qt::AlignHCenter);

    m_label = PageStyle::label({}, PageStyle::title3Medium(), false, this);
    m_label->setObjectName(QStringLiteral("progressLabel"));
    layout->addWidget(m_label, 0, Qt::AlignHCenter);

    m_fileName = new OneLineLabel({}, this);
    m_fileName->setObjectName(QStringLiteral("progressFileName"));
    m_fileName->setFont(Theme::Typography::caption());
    m_fileName->setAlignment(Qt::AlignHCenter);
    // The palette is copied from this label and set back on it alone, so the secondary colour
    // reaches only the file name.
    QPalette palette = m_fileName->palette();
    palette.setColor(QPalette::WindowText, Theme::Colors::secondaryLabel());
    m_fileName->setPalette(palette);
    layout->addWidget(m_fileName);

    auto *cancel = PageStyle::button(QStringLiteral("Cancel"), {}, PageStyle::ControlSize::small, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // A signal connected to a signal forwards the click without needing a slot of its own.
    connect(cancel, &QPushButton::clicked, this, &TranscriptionProgressSection::cancelRequested);
    layout->addSpacing(4);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void TranscriptionProgressSection::setContent(const QString &label, const std::optional<QString> &fileName)
{
    m_label->setText(label);
    m_fileName->setText(fileName.value_or(QString()));
    // With no file name the row is hidden, so the label sits directly above the button instead of
    // above an empty line.
    m_fileName->setVisible(fileName.has_value());
}
