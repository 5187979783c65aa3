#pragma once

#include "core/GateFormat.h"

/** MP3 (and the other MPEG audio layers) read through libmpg123, in place of the framework's
    reader under its name ("MP3 file", ".mp3"); the framework has no MP3 writer.

    The length comes from the stream's own frame count (an encoder's Info frame), or from a
    scan of its frame headers when it has none, so it is exact. A change of rate or channel
    count in the middle of the stream ends it there. Samples keep the decoder's start as the
    framework's reader had it: the encoder's delay is not cut off, so positions stored for a
    file stay where they were.
*/
class Mp3Format final : public GateFormat
{
public:
    Mp3Format();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
