#include "tests/automix/SetTrackFile.h"

#include "analysis/StemEngine.h"
#include "tests/automix/MixTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>

juce::File settrack::write (const juce::File& folder, int i, bool cacheStems)
{
    mixtrack::Spec spec;
    spec.bpm = 123.0 + (i % 4);
    spec.keyRoot = (i * 7) % 12;
    spec.minor = (i % 2) == 0;
    spec.beatHz = 1500.0 + 100.0 * i;
    spec.downbeatHz = 2200.0 + 80.0 * i;
    mixtrack::Parts parts;
    const auto audio = mixtrack::render (spec, &parts);
    const auto file = folder.getChildFile ("set" + juce::String (i) + ".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), spec.sampleRate, 2, 24, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    if (cacheStems)
    {
        const auto cache = StemEngine::cacheFileForSource (file, spec.sampleRate, audio.getNumSamples());
        cache.getParentDirectory().createDirectory();
        StemEngine::saveCache (cache, mixtrack::stemsOf (parts), spec.sampleRate);
    }
    return file;
}
