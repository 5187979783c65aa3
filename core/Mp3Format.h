#pragma once

#include "core/GateFormat.h"

/** MP3 (and the other MPEG audio layers) read through libmpg123, in place of the framework's
    reader under its name ("MP3 file", ".mp3"); the framework has no MP3 writer.

    Decoding is gapless: sample 0 is the first sample of the music the encoder was given, and
    the stream ends with its last one. The encoder's delay and padding, which an encoder's
    Info frame (LAME's tag) declares, are cut together with the decoder's own delay; a stream
    without that frame loses LAME's usual lead (its 576 samples and the decoder's 529) at the
    start, since nearly every such file comes from LAME. So an MP3 gives the same samples at
    the same times as the audio it was made from, like every other format.

    The length comes from the stream's own frame count (the Info frame), or from a scan of its
    frame headers when it has none, so it is exact. A change of rate or channel count in the
    middle of the stream ends it there.
*/
class Mp3Format final : public GateFormat
{
public:
    Mp3Format();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** A stream without an Info frame loses this many samples at its start. */
    static constexpr int leadWithoutInfoFrame = 576 + 529;

    /** The samples cut from the start of the stream a reader of this format reads (what a
        decoder that cuts nothing gives before sample 0); 0 for a reader of any other format. */
    static int removedLeadOf (const juce::AudioFormatReader& reader);
};
