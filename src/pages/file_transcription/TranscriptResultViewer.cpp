/*
 * Builds the page for a finished transcript: a header row with back, the title and the Copy, Save…
 * and New File buttons, then a divider, then a read-only text area. Each button click is passed on
 * unchanged as one of the viewer's own signals, so the viewer only raises requests and whoever
 * listens does the copying, saving or navigating. setContent keeps the title and text it was last
 * given, so title() and text() return them without reading them back from the widgets.
 */
#include "pages/file_transcription/TranscriptResultViewer.h"

#include "ui/Icons.h"
#include "ui/OneLineLabel.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TranscriptResultViewer::TranscriptResultViewer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resultViewer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(10);
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(back->toolTip());
    // The chevron is drawn once, in the primary label colour, at the widget's device pixel ratio
    // as read during construction, so it is sharp on high-density screens.
    back->setIcon(
        Icons::pixmap(QStringLiteral("chevron.left"), 14, Theme::Colors::primaryLabel(), devicePixelRatioF()));
    back->setIconSize(QSize(14, 14));
    connect(back, &QToolButton::clicked, this, &TranscriptResultViewer::backRequested);
    header->addWidget(back);

    m_title = new OneLineLabel({}, this);
    m_title->setObjectName(QStringLiteral("resultTitle"));
    m_title->setFont(Theme::Typography::headline());
    // Stretch factor 1 gives the title all the width the row has left, so the buttons keep their
    // natural size at the right edge.
    header->addWidget(m_title, 1);

    // The signal is taken as a member pointer and connected directly, so each click re-emits that
    // signal of this viewer with nothing in between.
    const auto addButton = [&](const QString &text, const QString &icon, const QString &name, auto signal) {
        auto *button = PageStyle::button(text, icon, PageStyle::ControlSize::regular, this);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, signal);
        header->addWidget(button);
    };
    addButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), QStringLiteral("copyButton"),
        &TranscriptResultViewer::copyRequested);
    addButton(QStringLiteral("Save…"), QStringLiteral("square.and.arrow.down"), QStringLiteral("saveButton"),
        &TranscriptResultViewer::saveRequested);
    addButton(QStringLiteral("New File"), QStringLiteral("plus"), QStringLiteral("newFileButton"),
        &TranscriptResultViewer::newFileRequested);
    layout->addLayout(header);

    layout->addWidget(PageStyle::divider(this));

    // Read-only keeps typing from changing the shown text; selecting and scrolling still work.
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("resultText"));
    m_editor->setAccessibleName(QStringLiteral("Transcript"));
    m_editor->setReadOnly(true);
    m_editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_editor->setFont(Theme::Typography::body());
    m_editor->setFrameShape(QFrame::NoFrame);
    // The document margin adds Theme::Spacing::xs of inner padding inside the 8-pixel frame that
    // is set up below.
    m_editor->document()->setDocumentMargin(Theme::Spacing::xs);
    auto *editorFrame = new QVBoxLayout;
    editorFrame->setContentsMargins(8, 8, 8, 8);
    editorFrame->addWidget(m_editor);
    // Stretch factor 1 gives the text area all the height left after the header and the divider.
    layout->addLayout(editorFrame, 1);
}

void TranscriptResultViewer::setContent(const QString &title, const QString &text)
{
    // The title is always stored and set, even when it has not changed; only the text is compared.
    m_titleText = title;
    m_title->setText(title);
    // Setting the same text again would lose the reader's place and selection.
    if (text != m_text) {
        m_text = text;
        m_editor->setPlainText(text);
    }
}
