/*
 * Builds a row of four large indicators 16 apart inside a 16-pixel margin, all over one recording
 * state and one level monitor, each given sampleAppName as its target application. The finish and
 * cancel callbacks passed are empty, so the side buttons have nothing to call. Only the waveform
 * view is kept in a member, for waveform(); the others are reachable only as children of this
 * widget.
 */
#include "indicator/LargeModalShowcase.h"

#include "core/RecordingStateManager.h"
#include "indicator/AudioLevelMonitor.h"
#include "indicator/LargeModalMinimal.h"
#include "indicator/LargeModalSpectrum.h"
#include "indicator/LargeModalWaveform.h"
#include "indicator/UnifiedRecordingModal.h"

#include <QHBoxLayout>

// Delegates to the main constructor with the shared recording state and the shared level monitor.
LargeModalShowcase::LargeModalShowcase(QWidget *parent)
    : LargeModalShowcase(RecordingStateManager::shared(), AudioLevelMonitor::shared(), parent)
{
}

LargeModalShowcase::LargeModalShowcase(
    RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("largeModalShowcase"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    const std::optional<QString> app = sampleAppName;
    row->addWidget(new UnifiedRecordingModal(recordingState, app, {}, {}, this));
    row->addWidget(new LargeModalSpectrum(recordingState, app, {}, {}, monitor, this));
    row->addWidget(new LargeModalMinimal(recordingState, app, {}, {}, monitor, this));
    m_waveform = new LargeModalWaveform(recordingState, app, monitor, this);
    row->addWidget(m_waveform);
}
