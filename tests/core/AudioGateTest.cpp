#include "core/AudioGate.h"
#include "core/DecoderReader.h"
#include "core/GatedPcmFormat.h"
#include "core/Mp3Format.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/LoopDrive.h"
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

namespace
{
// Silence, then the music: where it starts shows any lead a decoder leaves in.
juce::AudioBuffer<float> musicAfterSilence (double seconds, double rate, int channels, double silence = 0.1)
{
    const int quiet = (int) (silence * rate);
    const auto body = music ((int) (seconds * rate) - quiet, rate, channels);
    return signals::generate (channels, (int) (seconds * rate), [&] (int ch, int i) {
        return i < quiet ? 0.0f : 2.0f * body.getSample (ch, i - quiet);
    });
}

int firstLoudSample (const juce::AudioBuffer<float>& b, int length)
{
    for (int i = 0; i < std::min (length, b.getNumSamples()); ++i)
        if (std::abs (b.getSample (0, i)) > 0.1f)
            return i;
    return -1;
}

/** The shift of `decoded` against `source` (positive: later) that matches them best, searched
    within ±limit over the first second of music. */
int bestLag (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& decoded, int start, int limit)
{
    int best = 0;
    double bestSum = -1.0e30;
    const int span = std::min ({ (int) decoded.getNumSamples() - start - limit, source.getNumSamples() - start - limit, 44100 });
    for (int lag = -limit; lag <= limit; ++lag)
    {
        double sum = 0.0;
        for (int i = start; i < start + span; ++i)
            sum += (double) source.getSample (0, i) * decoded.getSample (0, i + lag);
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST (AudioGate, Mp3GivesItsSourcesSamplesAtTheSameTimes)
{
    if (! signals::haveProgram ("lame"))
        GTEST_SKIP() << "lame missing";
    TempFolder folder;
    Managers m;

    struct Case
    {
        const char* name;
        const char* options;
        double rate;
        int channels;
        double seconds;
        bool infoFrame; // the stream declares the encoder's delay and padding
        double cut;     // the share of the file's bytes kept; 1: whole
    };
    const Case cases[] = {
        { "cbr.mp3", "-b 192", 44100, 2, 3.0, true, 1.0 },
        { "vbr.mp3", "-V 2", 44100, 2, 3.0, true, 1.0 },
        // No Info frame: the length is counted from the frame headers, the lead assumed.
        { "bare.mp3", "-b 128 -t", 44100, 2, 3.0, false, 1.0 },
        { "mono.mp3", "-m m -b 96", 44100, 1, 3.0, true, 1.0 },
        { "48k.mp3", "-b 192", 48000, 2, 3.0, true, 1.0 },
        { "22k.mp3", "-b 64", 22050, 2, 3.0, true, 1.0 },
        // Shorter than the lead and the padding together.
        { "short.mp3", "-b 128", 44100, 2, 0.15, true, 1.0 },
        // Its Info frame claims more than the file holds.
        { "cut.mp3", "-b 192", 44100, 2, 3.0, true, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = musicAfterSilence (c.seconds, c.rate, c.channels);
        const auto wav = folder.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (signals::writeFile (wav, source, c.rate));
        const auto mp3 = folder.file (c.name);
        ASSERT_EQ (signals::run (juce::String ("lame --quiet ") + c.options + " '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'"), 0);
        if (c.cut < 1.0)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (mp3.loadFileAsData (bytes));
            ASSERT_TRUE (mp3.replaceWithData (bytes.getData(), (size_t) (bytes.getSize() * c.cut)));
        }

        auto gated = open (m.gated, mp3);
        ASSERT_NE (gated, nullptr);
        EXPECT_EQ (gated->sampleRate, c.rate);
        EXPECT_EQ ((int) gated->numChannels, c.channels);
        // LAME's encoder delay and the decoder's, declared or assumed.
        EXPECT_EQ (Mp3Format::removedLeadOf (*gated), 576 + 529);
        const int oneFrame = c.rate < 32000 ? 576 : 1152;
        if (c.cut == 1.0)
        {
            // Exact with the declared padding, within a frame without it.
            EXPECT_NEAR ((double) gated->lengthInSamples, (double) source.getNumSamples(), c.infoFrame ? 0 : oneFrame);
        }

        juce::AudioBuffer<float> decoded;
        std::int64_t frames = 0;
        ASSERT_EQ (audiogate::decodeWhole (*gated, decoded, 1 << 30, frames), audiogate::DecodeEnd::complete);
        EXPECT_EQ (frames == gated->lengthInSamples, c.cut == 1.0); // a cut file ends early

        // The music starts where it starts in the source, within a millisecond, and lines up.
        const int oneMs = (int) (c.rate / 1000.0);
        const int start = firstLoudSample (source, source.getNumSamples());
        EXPECT_NEAR (firstLoudSample (decoded, (int) frames), start, oneMs);
        if (c.seconds > 1.0)
        {
            EXPECT_EQ (bestLag (source, decoded, start, 2000), 0);
        }

        // The same samples the framework's decoder gives, which cuts nothing, a lead later (the
        // two differ in their last bits, a shift of one sample by far more). Its decoding of
        // the half rates differs from libmpg123's by more than rounding.
        if (c.rate < 32000)
            continue;
        auto framework = open (m.framework, mp3);
        ASSERT_NE (framework, nullptr);
        const auto whole = readAll (*framework);
        const int lead = Mp3Format::removedLeadOf (*gated);
        const int compared = (int) std::min<std::int64_t> (frames, whole.getNumSamples() - lead - 1152);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < compared; ++i)
                ASSERT_NEAR (decoded.getSample (ch, i), whole.getSample (ch, i + lead), 2.0e-3f) << "channel " << ch << " frame " << i;
    }

    // Other formats remove nothing.
    const auto wav = folder.file ("cbr.mp3.wav");
    EXPECT_EQ (Mp3Format::removedLeadOf (*open (m.gated, wav)), 0);
}

TEST (AudioGate, ReadsAtAnyPositionWhatReadingThroughGives)
{
    // The preview seeks; positions before, inside and after the current block, and past the end.
    TempFolder folder;
    Managers m;
    const auto wav = folder.file ("source.wav");
    ASSERT_TRUE (signals::writeFile (wav, music (3 * 44100, 44100.0), 44100.0));
    std::vector<juce::File> files;
    for (const auto& [name, format] : { std::pair { "s.flac", signals::Format::flac }, std::pair { "s.ogg", signals::Format::ogg } })
    {
        files.push_back (folder.file (name));
        ASSERT_TRUE (signals::writeFile (files.back(), music (3 * 44100, 44100.0), 44100.0, format));
    }
    if (signals::haveProgram ("lame"))
    {
        files.push_back (folder.file ("s.mp3"));
        ASSERT_EQ (signals::run ("lame --quiet -b 192 '" + wav.getFullPathName() + "' '" + files.back().getFullPathName() + "'"), 0);
    }

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        auto through = open (m.gated, file);
        ASSERT_NE (through, nullptr);
        const auto all = readAll (*through);
        auto reader = open (m.gated, file);
        const juce::int64 positions[] = { 100000, 5000, 5001, 70000, 1152 * 3, 0, 130000 };
        for (const auto position : positions)
        {
            juce::AudioBuffer<float> part (2, 700);
            reader->read (&part, 0, 700, position, true, true);
            for (int i = 0; i < 700; ++i)
            {
                const auto frame = position + i;
                const float expected = frame < all.getNumSamples() ? all.getSample (0, (int) frame) : 0.0f;
                ASSERT_NEAR (part.getSample (0, i), expected, 1.0e-6f) << "position " << position << " + " << i;
            }
        }
    }
}

//==============================================================================
namespace
{
using namespace hostilefiles;
} // namespace

TEST (AudioGate, HostileFilesGiveNoReaderOrTheAudioTheyHold)
{
    TempFolder folder;
    Managers m;
    const auto source = music (44100, 44100.0);
    const auto write = [&] (const char* name, const juce::AudioBuffer<float>& audio, signals::Format format) {
        const auto f = folder.file (name);
        EXPECT_TRUE (signals::writeFile (f, audio, 44100.0, format, 16));
        return load (f);
    };
    const auto flac = write ("s.flac", source, signals::Format::flac);
    const auto monoFlac = write ("m.flac", music (44100, 44100.0, 1), signals::Format::flac);
    const auto ogg = write ("s.ogg", source, signals::Format::ogg);
    const auto monoOgg = write ("m.ogg", music (22050, 44100.0, 1), signals::Format::ogg);
    const auto pcm = write ("s.wav", source, signals::Format::wav);

    Bytes mp3;
    if (signals::haveProgram ("lame"))
    {
        const auto f = folder.file ("s.mp3");
        EXPECT_EQ (signals::run ("lame --quiet -m j -b 160 '" + folder.file ("s.wav").getFullPathName() + "' '" + f.getFullPathName() + "'"), 0);
        mp3 = load (f);
    }

    constexpr std::int64_t refused = -1, some = -2;
    struct Case
    {
        const char* name; // the extension picks the reader
        Bytes bytes;
        std::int64_t frames; // refused: no reader; some: a clean decode of at least one frame
    };
    std::vector<Case> cases = {
        // Frames larger than the framework's readers can step through: they never advanced.
        { "channels6000.wav", wav (6000, 16, 44100, 12000 * 4, 12000 * 4), refused },
        { "bits32016.wav", wav (2, 32016, 44100, 8004 * 4, 8004 * 4), refused },
        { "channels6000.aiff", aiff (6000, 16, 4, 48000), refused },
        { "bits32016.aiff", aiff (2, 32016, 4, 32016), refused },
        // A 132 KB file claiming 40 minutes holds 33 000 frames.
        { "claims40minutes.wav", wav (2, 16, 44100, 44100 * 60 * 40 * 4, 132000), 33000 },
        { "dataRunsOn.wav", wav (1, 16, 44100, 0xffffffffu, 1000), 500 },
        { "rate0.wav", wav (2, 16, 0, 400, 400), refused },
        { "rate5MHz.wav", wav (2, 16, 5000000, 400, 400), refused },
        { "halfFrame.wav", wav (2, 24, 44100, 6 * 100 + 3, 6 * 100 + 3), 100 },
        { "cut.wav", cut (pcm, 0.5), (std::int64_t) (pcm.size() / 2 - wavDataStart (pcm)) / 4 },
        // The stream header names more channels than the frames carry.
        { "moreChannels.flac", patchFlacHeader (monoFlac, -1, 8, -1), 0 },
        // 1 MHz and four billion frames in a few kilobytes.
        { "oneMegahertz.flac", patchFlacHeader (flac, 1000000, -1, 4000000000LL), refused },
        // A length claim the stream does not hold decodes what it does hold.
        { "claimsMore.flac", patchFlacHeader (flac, -1, -1, 4000000000LL), 44100 },
        { "noLength.flac", patchFlacHeader (flac, -1, -1, 0), 44100 },
        { "cut.flac", cut (flac, 0.5), some },
        // Without the true end position the last block is not trimmed: a few hundred more.
        { "claimsMore.ogg", withLastGranule (ogg, 400000000), some },
        // The stream's end is not found, as with the framework's reader: nothing to play.
        { "cut.ogg", cut (ogg, 0.5), 0 },
        // A chained stream whose second part has another channel count.
        { "chain.ogg", join (ogg, monoOgg), 44100 },
        { "garbage.flac", Bytes (3000, 0x5a), refused },
        { "garbage.ogg", Bytes (3000, 0x5a), refused },
        { "garbage.mp3", Bytes (3000, 0x00), refused },
        { "garbage.wav", Bytes (3000, 0x5a), refused },
        { "empty.aiff", Bytes(), refused },
    };
    if (! mp3.empty())
    {
        // Intensity stereo: the framework's decoder wrote past its buffers.
        cases.push_back ({ "intensityStereo.mp3", withIntensityStereo (mp3), some });
        cases.push_back ({ "cut.mp3", cut (mp3, 0.5), some });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        ASSERT_TRUE (save (file, c.bytes));
        auto reader = open (m.gated, file);
        if (c.frames == refused)
        {
            EXPECT_EQ (reader, nullptr);
            continue;
        }
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (audiogate::isPlausible (*reader));
        juce::AudioBuffer<float> audio;
        std::int64_t frames = -1;
        ASSERT_EQ (audiogate::decodeWhole (*reader, audio, 10 * 60 * 44100, frames), audiogate::DecodeEnd::complete);
        EXPECT_EQ (audio.getNumSamples(), frames);
        if (c.frames == some)
            EXPECT_GT (frames, 0);
        else
            EXPECT_EQ (frames, c.frames);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
    }
}

TEST (AudioGate, FuzzFindingsStayFixed)
{
    // Every input the fuzzers ever stopped on, kept by reader: each opens to no reader or a
    // clean, bounded decode.
    Managers m;
    const juce::File fixtures (KAVRO_CORE_FIXTURES "/audio");
    for (const auto& file : fixtures.findChildFiles (juce::File::findFiles, false))
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        auto reader = open (m.gated, file);
        if (reader == nullptr)
            continue;
        EXPECT_TRUE (audiogate::isPlausible (*reader));
        juce::AudioBuffer<float> audio;
        std::int64_t frames = 0;
        const auto end = audiogate::decodeWhole (*reader, audio, 1 << 24, frames);
        EXPECT_NE (end, audiogate::DecodeEnd::noMemory);
    }
}

// A drive pulled while a file on it decodes: its reads fail part-way. That is no end of the
// audio, whatever the format's reader makes of a refused read (a decoder takes it for the
// end of the stream, a PCM reader hands out silence): the decode says so and keeps nothing.
TEST (AudioGate, AReadTheDriveRefusesIsNoEndOfTheAudio)
{
    Managers m;
    const auto source = music (44100 * 20, 44100.0);
    const std::pair<const char*, signals::Format> cases[] = {
        { "set.wav", signals::Format::wav }, { "set.aiff", signals::Format::aiff },
        { "set.flac", signals::Format::flac }, { "set.ogg", signals::Format::ogg },
    };
    for (const auto& [name, format] : cases)
    {
        SCOPED_TRACE (name);
        LoopDrive drive;
        if (! drive.available())
            GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
        const auto file = drive.file (name);
        ASSERT_TRUE (signals::writeFile (file, source, 44100.0, format));
        auto reader = open (m.gated, file);
        ASSERT_NE (reader, nullptr);
        EXPECT_FALSE (audiogate::readFailed (*reader));
        ASSERT_TRUE (drive.cutOffFrom (file, 0.4));

        juce::AudioBuffer<float> audio;
        std::int64_t frames = -1;
        EXPECT_EQ (audiogate::decodeWhole (*reader, audio, 1 << 30, frames), audiogate::DecodeEnd::readFailed);
        EXPECT_TRUE (audiogate::readFailed (*reader));
        EXPECT_EQ (frames, 0);
        EXPECT_EQ (audio.getNumSamples(), 0);
    }
}
