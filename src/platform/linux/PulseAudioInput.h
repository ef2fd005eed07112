#pragma once

#include "platform/AudioInput.h"

#include <memory>

class PulseAudioContext;

// AudioInput over the shared sound-server connection: one float32 record
// stream per capture, with short fragments so blocks arrive every few
// milliseconds instead of in the server's default two-second lumps.
class PulseAudioInput final : public AudioInput
{
public:
    explicit PulseAudioInput(std::shared_ptr<PulseAudioContext> context);

    std::unique_ptr<AudioCapture> open(const AudioCaptureRequest &request, AudioCaptureHandlers handlers) override;

private:
    std::shared_ptr<PulseAudioContext> m_context;
};
