/*
 * Renders the track for one index, writes it as a 24-bit WAV and, on request, caches the parts the
 * renderer mixed it from as its stems.
 */
#include "tests/automix/SetTrackFile.h"

#include "analysis/StemEngine.h"
#include "tests/automix/MixTrack.h"
#include "tests/support/Signals.h"

juce::File settrack::write (const juce::File& folder, int i, bool cacheStems)
{
    mixtrack::Spec spec;
    spec.bpm = 123.0 + (i % 4);
    // Steps of seven visit all twelve roots before one repeats: i = 0, 1, 2 give 0, 7, 2.
    spec.keyRoot = (i * 7) % 12;
    spec.minor = (i % 2) == 0;
    spec.beatHz = 1500.0 + 100.0 * i;
    spec.downbeatHz = 2200.0 + 80.0 * i;
    mixtrack::Parts parts;
    const auto audio = mixtrack::render (spec, &parts);
    const auto file = folder.getChildFile ("set" + juce::String (i) + ".wav");
    signals::writeFile (file, audio, spec.sampleRate, signals::Format::wav, 24);
    if (cacheStems)
    {
        const auto cache = StemEngine::cacheFileForSource (file, spec.sampleRate, audio.getNumSamples());
        cache.getParentDirectory().createDirectory();
        StemEngine::saveCache (cache, mixtrack::stemsOf (parts), spec.sampleRate);
    }
    return file;
}
