#pragma once

#include "core/GateFormat.h"

/** FLAC read through libFLAC directly, in place of the framework's reader under its name
    ("FLAC file", ".flac"); writing stays the framework's.

    Every decoded frame is checked against the stream header before a sample is copied: a
    frame with another channel count, sample size or rate, or longer than the header allows,
    ends the stream there. A header without a length is measured by decoding the stream once.
    Samples come out exactly as the framework's reader gave them.
*/
class FlacFormat final : public GateFormat
{
public:
    FlacFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
