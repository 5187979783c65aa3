#pragma once

#include "core/GateFormat.h"

#include <cstdint>

/** WAV or AIFF read through the framework's reader, but behind the gate.

    The gate reads the container itself, with every size checked against the bytes that are
    really there: the format chunk (channels, sample size, rate, sample coding) and where the
    sample data starts and how much of it the file holds. The framework's reader is then given
    a stream made of a clean header written from those checked fields, followed by exactly the
    whole frames of sample data the file holds. The file's other chunks (text, cue lists, XML,
    instrument data) are never handed on, so its length is never longer than the file and its
    frame never larger than the framework's reader can step through.
*/
class GatedPcmFormat final : public GateFormat
{
public:
    enum class Container
    {
        wav,
        aiff
    };

    explicit GatedPcmFormat (Container container);

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** The checked facts of a PCM file's header. */
    struct Layout
    {
        unsigned int channels = 0;
        unsigned int bitsPerSample = 0;
        double sampleRate = 0.0;
        bool floatingPoint = false;
        bool littleEndian = true;      // sample byte order
        std::int64_t dataStart = 0;    // byte offset of frame 0
        std::int64_t frames = 0;       // whole frames the file really holds there
        std::int64_t declaredFrames = 0; // what the header says (the held ones when it does not say)
    };

    /** Reads and checks a WAV (RIFF, RF64, BW64) or AIFF/AIFF-C header from the stream's
        current position; false when it is not one the gate accepts. The stream's position is
        left anywhere. */
    static bool readLayout (juce::InputStream& in, Container container, Layout& layout);

    /** The file's own stream behind a reader's stream that this format made, or the stream
        itself when it is no such one. */
    static juce::InputStream* sourceOf (juce::InputStream* readerStream) noexcept;

private:
    const Container container;
};
