/*
 * Makes test signals in memory, writes them to audio files through JUCE's formats, reads such
 * files back and runs shell commands. The sine is filled through generate, while the clicks are
 * added to a cleared buffer beat by beat. Failures come back as values: false from writing, null
 * from opening, -1 from a command that did not exit by itself.
 */
#include "tests/support/Signals.h"

#include <cmath>
#include <cstdlib>

namespace signals
{
juce::AudioBuffer<float> generate (int numChannels, int numSamples, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, f (c, i));
    return b;
}

juce::AudioBuffer<float> sine (double frequency, double sampleRate, int numSamples, float amplitude, int numChannels)
{
    // The phase is worked out from the frame number rather than summed up, so rounding errors do
    // not build up. All channels get the same samples.
    return generate (numChannels, numSamples, [&] (int, int i) {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    });
}

juce::AudioBuffer<float> clicks (double bpm, double sampleRate, int numSamples, double firstBeatSeconds, int numChannels)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    b.clear();
    const double period = 60.0 / bpm * sampleRate;
    const int clickLength = (int) (sampleRate * 0.005);
    // The position stays fractional and is rounded per beat, so the tempo does not drift: 128 bpm
    // at 44100 Hz has a period of 20671.875 frames. The tempo must be positive for the loop to
    // advance.
    for (double t = firstBeatSeconds * sampleRate; t < numSamples; t += period)
    {
        const int start = (int) std::llround (t);
        for (int k = 0; k < clickLength && start + k < numSamples; ++k)
        {
            // Falls from 0.9 towards about 0.002 over the click, with the sign changing at every
            // frame.
            const float v = 0.9f * std::exp (-6.0f * (float) k / (float) clickLength) * (k % 2 == 0 ? 1.0f : -1.0f);
            for (int c = 0; c < numChannels; ++c)
                b.setSample (c, start + k, v);
        }
    }
    return b;
}

bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, Format format, int bitsPerSample)
{
    std::unique_ptr<juce::AudioFormat> fmt;
    switch (format)
    {
        case Format::wav:  fmt = std::make_unique<juce::WavAudioFormat>(); break;
        case Format::aiff: fmt = std::make_unique<juce::AiffAudioFormat>(); break;
        case Format::flac: fmt = std::make_unique<juce::FlacAudioFormat>(); break;
        case Format::ogg:  fmt = std::make_unique<juce::OggVorbisAudioFormat>(); break;
    }
    // The output stream would otherwise keep an existing file's bytes and write after them.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    const int quality = format == Format::ogg ? 8 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (fmt->createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(),
                                                                           bitsPerSample, {}, quality));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from its successful creation on, so the pointer lets go here to
    // avoid deleting it twice. When no writer was made, the stream is still ours and is freed on
    // return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

std::unique_ptr<juce::AudioFormatReader> openWavOrFlac (const juce::File& file)
{
    if (file.getSize() == 0)
        return {};
    // Each format gets a fresh stream: the true flag has a failed attempt delete the one it was
    // given.
    for (auto format : std::initializer_list<std::shared_ptr<juce::AudioFormat>> { std::make_shared<juce::WavAudioFormat>(),
                                                                                 std::make_shared<juce::FlacAudioFormat>() })
        if (auto* reader = format->createReaderFor (file.createInputStream().release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    return {};
}

int run (const juce::String& command)
{
    const int status = std::system (command.toRawUTF8());
    // std::system returns a wait status, not the exit code, which has to be taken out of it.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

bool haveProgram (const juce::String& name)
{
    return run ("command -v " + name + " >/dev/null 2>&1") == 0;
}
} // namespace signals
