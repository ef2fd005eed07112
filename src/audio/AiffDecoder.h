#pragma once

#include "platform/SoundPlayer.h"

#include <QByteArray>

#include <stdexcept>

class AiffDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The sound of an AIFF file, or of an AIFF-C file holding plain PCM
// ("NONE" big-endian or "sowt" little-endian): 8, 16, 24 or 32-bit samples.
// Throws AiffDecodeError for anything else or a damaged file.
SoundClip decodeAiff(const QByteArray &file);
