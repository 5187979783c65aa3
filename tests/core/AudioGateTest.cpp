#include "core/AudioGate.h"
#include "core/DecoderReader.h"
#include "core/GatedPcmFormat.h"

#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Managers
{
    juce::AudioFormatManager gated, framework;
    Managers()
    {
        audiogate::registerFormats (gated);
        framework.registerBasicFormats();
    }
};

std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// A mix of tones with a slow swell: every codec has real work, and a shift shows.
juce::AudioBuffer<float> music (int frames, double rate, int channels = 2)
{
    return signals::generate (channels, frames, [rate] (int ch, int i) {
        const double t = i / rate;
        return (float) (0.25 * std::sin (2 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t)
                        + 0.2 * std::sin (2 * juce::MathConstants<double>::pi * 1234.5 * t) * std::sin (3.0 * t));
    });
}
} // namespace

TEST (AudioGate, ReadsEveryFormatAsTheFrameworksReaderDid)
{
    TempFolder folder;
    Managers m;
    const auto source = music (44100 + 123, 44100.0);

    struct Case
    {
        const char* name;
        signals::Format format;
        int bits;
        float tolerance; // lossy decoders differ in their last bits
    };
    const Case cases[] = {
        { "pcm16.wav", signals::Format::wav, 16, 0.0f },   { "pcm24.wav", signals::Format::wav, 24, 0.0f },
        { "float.wav", signals::Format::wav, 32, 0.0f },   { "pcm8.wav", signals::Format::wav, 8, 0.0f },
        { "pcm16.aiff", signals::Format::aiff, 16, 0.0f }, { "pcm24.aiff", signals::Format::aiff, 24, 0.0f },
        { "pcm16.flac", signals::Format::flac, 16, 0.0f }, { "pcm24.flac", signals::Format::flac, 24, 0.0f },
        { "q.ogg", signals::Format::ogg, 16, 1.0e-5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        ASSERT_TRUE (signals::writeFile (file, source, 44100.0, c.format, c.bits));
        auto gated = open (m.gated, file);
        auto framework = open (m.framework, file);
        ASSERT_NE (gated, nullptr);
        ASSERT_NE (framework, nullptr);
        EXPECT_EQ (gated->getFormatName(), framework->getFormatName());
        EXPECT_EQ (gated->numChannels, framework->numChannels);
        EXPECT_EQ (gated->sampleRate, framework->sampleRate);
        EXPECT_EQ (gated->lengthInSamples, framework->lengthInSamples);
        const auto a = readAll (*gated), b = readAll (*framework);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), c.tolerance) << "channel " << ch << " frame " << i;
    }
}

TEST (AudioGate, Mp3KeepsTheFrameworksStartAndLength)
{
    if (! signals::haveProgram ("lame"))
        GTEST_SKIP() << "lame missing";
    TempFolder folder;
    Managers m;
    const auto wav = folder.file ("source.wav");
    ASSERT_TRUE (signals::writeFile (wav, music (3 * 44100, 44100.0), 44100.0));

    struct Case
    {
        const char* name;
        const char* options;
    };
    // Constant bit rate with an Info frame, variable bit rate, and a stream without any frame
    // count (its length is measured by a scan), mono as well.
    const Case cases[] = { { "cbr.mp3", "-b 192" }, { "vbr.mp3", "-V 2" }, { "bare.mp3", "-b 128 -t" }, { "mono.mp3", "-m m -b 96" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = folder.file (c.name);
        ASSERT_EQ (signals::run (juce::String ("lame --quiet ") + c.options + " '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'"), 0);
        auto gated = open (m.gated, mp3);
        auto framework = open (m.framework, mp3);
        ASSERT_NE (gated, nullptr);
        ASSERT_NE (framework, nullptr);
        EXPECT_EQ (gated->numChannels, framework->numChannels);
        EXPECT_EQ (gated->sampleRate, framework->sampleRate);
        // The frame count of the stream, exact also where the framework guessed.
        EXPECT_EQ (gated->lengthInSamples, framework->lengthInSamples);
        const auto a = readAll (*gated), b = readAll (*framework);
        // Both decoders start at the same sample: positions stored for a file stay valid.
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-5f) << "channel " << ch << " frame " << i;

        auto again = open (m.gated, mp3);
        juce::AudioBuffer<float> whole;
        std::int64_t frames = 0;
        ASSERT_EQ (audiogate::decodeWhole (*again, whole, 1 << 30, frames), audiogate::DecodeEnd::complete);
        EXPECT_EQ (frames, gated->lengthInSamples);
    }
}
