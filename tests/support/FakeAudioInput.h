#pragma once

#include "platform/AudioInput.h"

#include <QList>

#include <memory>
#include <condition_variable>
#include <mutex>
#include <vector>

class FakeAudioSystem;

// Record streams whose samples the test hands in. A capture opens on a source
// of the fake audio system (by name, or its default), like the real server.
class FakeAudioInput final : public AudioInput
{
public:
    explicit FakeAudioInput(std::shared_ptr<FakeAudioSystem> system);
    ~FakeAudioInput() override;

    std::unique_ptr<AudioCapture> open(const AudioCaptureRequest &request, AudioCaptureHandlers handlers) override;

    // Control surface.
    // Hands `samples` (interleaved) to every open capture as one block, on the calling thread.
    void deliver(const std::vector<float> &samples);
    void deliverSilence(qsizetype frames, int blocks = 1);
    // Ends every open capture as a lost stream would (onFailed on the main thread, queued).
    void failAll();
    // Tells every capture that follows the default that it moved (queued to the main thread).
    void moveAll();
    void setOpenFailures(int count); // the next `count` opens throw
    // Opens wait (on their caller's thread) until released, as a slow server's do.
    void holdOpens();
    void releaseOpens();
    int waitingOpens() const;
    int openCaptureCount() const;
    int totalOpens() const;
    QList<AudioCaptureRequest> requests() const;
    // The last open capture's rate and channels.
    quint32 lastSampleRate() const;

    struct Entry;

private:
    friend class FakeCapture;
    void unregister(Entry *entry);

    std::shared_ptr<FakeAudioSystem> m_system;
    mutable std::mutex m_mutex;
    int m_openFailures = 0;
    bool m_holdOpens = false;
    int m_waitingOpens = 0;
    std::condition_variable m_openReleased;
    int m_totalOpens = 0;
    QList<AudioCaptureRequest> m_requests;
    std::vector<Entry *> m_entries;
    mutable std::mutex m_deliveryMutex; // a capture is not destroyed while it receives samples
};
