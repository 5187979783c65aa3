// Measurements on the live decks: mix-in point, band and vocal levels, the track context and
// the preview score of a planned transition.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/BarFeatures.h"

#include <cmath>

// Picks a start candidate in a fixed order of trust (cue, first beat, first loud point), then
// moves it onto the beat grid. The result is never negative, and never past the track's end once
// its length is known.
double AutoMixEngine::mixInSeconds (Deck& deck) const
{
    const auto waveform = deck.getWaveform();
    const double cue = deck.cueSeconds.load();
    const double tempo = deck.trackBpm.load();
    const double downbeat = deck.downbeatSeconds.load();
    const double anchor = deck.gridAnchorSeconds.load();

    bool haveCandidate = false;
    double x = 0.0;
    // A cue within the first half second counts as not set, and the search falls through to the
    // beats.
    if (cue > 0.5)
    {
        x = cue;
        haveCandidate = true;
    }
    else if (waveform != nullptr && ! waveform->beats.empty())
    {
        x = waveform->beats.front();
        haveCandidate = true;
    }
    else if (waveform != nullptr && waveform->size() > 0 && waveform->pointsPerSecond > 0.0)
    {
        // The first level point above 18 marks where sound begins. Its index becomes a time
        // through the point rate plus the waveform's offset.
        for (size_t i = 0; i < waveform->level.size(); ++i)
            if (waveform->level[i] > 18)
            {
                x = (double) i / waveform->pointsPerSecond + waveform->timeOffset;
                haveCandidate = true;
                break;
            }
    }

    if (haveCandidate && tempo > 0.0)
    {
        const double beat = 60.0 / tempo;
        // With a known downbeat the nearest bar line wins, earlier or later. At 120 BPM with
        // downbeat 0.2, a candidate of 5.0 lies 2.4 bars in, rounds to 2 and becomes 4.2.
        if (downbeat >= 0.0)
            x = downbeat + 4.0 * beat * std::round ((x - downbeat) / (4.0 * beat));
        else
        {
            // Without a downbeat only beats are known, and a line more than 30 ms before the
            // candidate is passed over, so that little of the found start is lost. At 120 BPM with
            // anchor 0, 5.2 first gives 5.0 and then moves on to 5.5.
            const double a = anchor > 0.0 ? anchor : 0.0;
            const double line = a + beat * std::round ((x - a) / beat);
            x = line < x - 0.03 ? line + beat : line;
        }
    }
    else if (! haveCandidate)
        x = downbeat >= 0.0 ? downbeat : anchor > 0.0 ? anchor : 0.0;

    // Put as a negation so that NaN ends up at 0 along with negative values.
    if (! (x > 0.0))
        return 0.0;
    const double length = deck.lengthSeconds.load();
    return length > 0.0 ? std::min (x, length) : x;
}

// Averages the band's bytes about 60 ms either side of the play position and scales the mean to
// 0..1. Bands other than 0 and 1 read the highs.
double AutoMixEngine::bandEnergyNow (const Deck& deck, int band) const
{
    const auto waveform = deck.getWaveform();
    if (waveform == nullptr || ! (waveform->pointsPerSecond > 0.0) || waveform->level.empty())
        return 0.0;
    const auto& envelope = band == 0 ? waveform->low : band == 1 ? waveform->mid : waveform->high;
    if (envelope.empty())
        return 0.0;

    const double pps = waveform->pointsPerSecond;
    const auto c = (long long) std::nearbyint ((deck.positionSeconds.load() - waveform->timeOffset) * pps);
    const auto h = std::max (1LL, (long long) std::nearbyint (0.06 * pps));
    const auto last = (long long) envelope.size() - 1;
    // Both ends are clamped, so a position outside the envelope reads its edge and the point count
    // below is at least one.
    auto from = juce::jlimit (0LL, last, c - h), to = juce::jlimit (0LL, last, c + h);
    double sum = 0.0;
    for (auto i = from; i <= to; ++i)
        sum += envelope[(size_t) i];
    return juce::jlimit (0.0, 1.0, sum / (double) (to - from + 1) / 255.0);
}

// Times past the end hold the last value; a negative or NaN time gives 0. The index is cut, not
// rounded: at 4 values a second, 10.3 s reads entry 41.
double AutoMixEngine::vocalEnergyAt (int d, double seconds) const
{
    if ((d != 0 && d != 1) || vocalEnvelope[d].empty() || ! (vocalEnvelopeRate[d] > 0.0) || ! (seconds >= 0.0))
        return 0.0;
    const auto& envelope = vocalEnvelope[d];
    const auto index = std::min ((double) envelope.size() - 1.0, seconds * vocalEnvelopeRate[d]);
    return envelope[(size_t) index];
}

transelect::TrackCtx AutoMixEngine::buildTrackCtx (Deck& deck, bool outgoing) const
{
    // Waveform and track stay in locals through the call, because buildContext is handed raw
    // pointers only.
    const auto waveform = deck.getWaveform();
    const auto track = deck.getLoadedTrack();
    return transelect::buildContext (waveform.get(), track.get(), deck.trackBpm.load(), deck.gridAnchorSeconds.load(),
                                     deck.downbeatSeconds.load(), deck.lengthSeconds.load(), outgoing);
}

double AutoMixEngine::renderPreviewScore (Deck& outgoing, Deck& incoming, double outStart, double inStart, double seconds,
                                          const automix::TransitionPlan& mixPlan) const
{
    // Both excerpts share this length, held to 2..20 s; a length that is not finite becomes 2 s.
    const double length = juce::jlimit (2.0, 20.0, std::isfinite (seconds) ? seconds : 2.0);
    const auto excerpt = [length] (Deck& deck, double start)
    {
        const auto track = deck.getLoadedTrack();
        // A start before the track moves to 0 and the excerpt keeps its full length. A deck
        // without a track yields an empty excerpt.
        const double from = std::max (0.0, start);
        double rate = 0.0;
        return automixfeat::regionMono (track.get(), from, from + length, length, rate);
    };
    return automixdecide::previewScore (excerpt (outgoing, outStart), excerpt (incoming, inStart), mixPlan.faderOutFloor,
                                        mixPlan.faderOutStart, mixPlan.faderInEnd);
}
