// The mix start: the pair analysis, the blend decision and the plan of one transition on the
// live decks.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/BarFeatures.h"
#include "automix/BeatConsensus.h"
#include "automix/HarmonicConflict.h"
#include "automix/KeyCost.h"
#include "automix/PitchProfile.h"
#include "automix/Sections.h"
#include "automix/TrackStructure.h"
#include "look/GeneralOptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
/** One row of the archetype table: the curve breakpoints of a beat-synced transition. */
struct Archetype
{
    const char* name;
    int blendStyle;
    double swapCentre, minHalfWidth, highInEnd, midInStart, midInEnd, faderInEnd, faderOutStart, highCutDepth, midCutDepth;
    bool tailAllowed;
};

constexpr Archetype archetypeTable[] = {
    { "bass-swap", 3, 0.5, 0.1, 0.2, 0.4, 0.7, 0.45, 0.55, 0.9, 0.55, false },
    { "drop-handoff", 3, 0.85, 0.07, 0.7, 0.6, 0.92, 0.85, 0.8, 0.55, 0.3, false },
    { "double-drop", 1, 0.5, 0.06, 0.15, 0.1, 0.45, 0.3, 0.6, 0.45, 0.25, false },
    { "breakdown-intro", 0, 0.78, 0.2, 0.55, 0.3, 0.75, 0.65, 0.4, 0.7, 0.0, true },
    { "vocal-handoff", 2, 0.5, 0.16, 0.4, 0.55, 0.88, 0.6, 0.5, 0.8, 0.9, false },
    { "echo-out", 3, 0.22, 0.1, 0.2, 0.1, 0.35, 0.3, 0.15, 0.9, 0.7, false },
    { "phrase-blend", 0, 0.5, 0.18, 0.35, 0.2, 0.6, 0.55, 0.5, 0.85, 0.0, true },
};

const Archetype& archetypeNamed (const char* name)
{
    for (const auto& a : archetypeTable)
        if (std::strcmp (a.name, name) == 0)
            return a;
    return archetypeTable[6];
}

const char* archetypeForType (int type)
{
    switch (type)
    {
        case transcand::BassSwap: return "bass-swap";
        case transcand::DropHandoff: return "drop-handoff";
        case transcand::DoubleDrop: return "double-drop";
        case transcand::BreakdownToIntro: return "breakdown-intro";
        case transcand::VocalHandoff: return "vocal-handoff";
        case transcand::EchoOut: return "echo-out";
        default: return "phrase-blend";
    }
}

/** Stem windows per blend style: vocals in and out, drums, other in and out. */
struct StemWindows
{
    double vocalsIn[2], vocalsOut[2], drums[2], otherIn[2], otherOut[2];
    bool otherSine;
};

constexpr StemWindows stemWindowTable[] = {
    { { 0.55, 0.85 }, { 0.15, 0.4 }, { 0.2, 0.6 }, { 0.25, 0.75 }, { 0.25, 0.75 }, true },
    { { 0.6, 0.8 }, { 0.2, 0.4 }, { 0.15, 0.45 }, { 0.35, 0.7 }, { 0.35, 0.7 }, true },
    { { 0.65, 0.9 }, { 0.05, 0.25 }, { 0.2, 0.55 }, { 0.6, 0.9 }, { 0.05, 0.3 }, false },
    { { 0.45, 0.65 }, { 0.05, 0.25 }, { 0.05, 0.3 }, { 0.2, 0.5 }, { 0.2, 0.5 }, true },
};

juce::String modeText (int mode)
{
    return mode == automixdecide::Stems ? "Stem-Beatmatch" : mode == automixdecide::Eq ? "EQ-Beatmatch" : "Sicherer Crossfade";
}

/** Round half to even at the given number of decimals. */
double rounded (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    return std::nearbyint (value * scale) / scale;
}

juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

/** The largest of 96, 64, 32, 16 that a request of `bars` allows; 0 when none. */
int largestLengthFor (int bars)
{
    for (const int l : { 96, 64, 32, 16 })
        if (bars > l - 1)
            return l;
    return 0;
}

/** Mean section confidence of a deck's track, 0.45 without sections. */
double sectionQualityOf (const Deck& deck)
{
    const auto waveform = deck.getWaveform();
    const auto result = sections::analyze (automixfeat::perBarFeatures (waveform.get(), deck.trackBpm.load(),
                                                                        deck.gridAnchorSeconds.load(), deck.lengthSeconds.load()),
                                           0);
    if (result.sections.empty())
        return 0.45;
    double sum = 0.0;
    for (const auto& s : result.sections)
        sum += s.confidence;
    return juce::jlimit (0.0, 1.0, sum / (double) result.sections.size());
}

/** The tempo the waveform's level rises repeat with and their beat phase where the track will
    be heard (from..to seconds), or nothing. The period is found between whole points first,
    then, where eight beats fit, refined at eight beats: a whole-point period is up to 1 % off. */
std::optional<beatconsensus::Estimate> levelRiseEstimate (const WaveformData& waveform, double from, double to)
{
    const double pps = waveform.pointsPerSecond;
    const auto& level = waveform.level;
    const auto n = (long long) level.size();
    if (! (pps > 0.0) || n <= 15)
        return {};
    std::vector<double> rise ((size_t) n, 0.0);
    double mean = 0.0;
    for (long long j = 1; j < n; ++j)
    {
        const int step = (int) level[(size_t) j] - (int) level[(size_t) j - 1];
        rise[(size_t) j] = step > 0 ? step / 255.0 : 0.0;
        mean += rise[(size_t) j];
    }
    mean /= (double) n;
    std::vector<double> x ((size_t) n);
    double energy = 0.0;
    for (long long j = 0; j < n; ++j)
    {
        x[(size_t) j] = rise[(size_t) j] - mean;
        energy += x[(size_t) j] * x[(size_t) j];
    }
    const auto correlation = [&] (long long l)
    {
        double r = 0.0;
        for (long long i = 0; i + l < n; ++i)
            r += x[(size_t) i] * x[(size_t) (i + l)];
        return r / (double) (n - l);
    };
    const auto lmin = (long long) (60.0 * pps / 180.0);
    const auto lmax = (long long) std::ceil (60.0 * pps / 70.0);
    if (! (energy > 0.0) || lmin < 1 || lmax >= n)
        return {};
    long long bestLag = 0;
    double bestR = 0.0;
    for (auto l = lmin; l <= lmax; ++l)
        if (const double r = correlation (l); r > bestR)
            bestR = r, bestLag = l;
    if (bestLag == 0)
        return {};

    double period = (double) bestLag;
    constexpr long long beats = 8;
    if (beats * (bestLag + 1) + 1 < n / 2)
    {
        long long peak = beats * bestLag;
        double peakR = correlation (peak);
        for (auto l = beats * (bestLag - 1); l <= beats * (bestLag + 1); ++l)
            if (const double r = correlation (l); r > peakR)
                peakR = r, peak = l;
        const double below = correlation (peak - 1), above = correlation (peak + 1);
        const double curve = below - 2.0 * peakR + above;
        const double offset = curve < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (below - above) / curve) : 0.0;
        period = ((double) peak + offset) / (double) beats;
    }

    // A point holds the peak of the samples from its time to the next point's: a rise at a
    // point happened within its span, whose middle is the best guess of when.
    const double offset = std::isfinite (waveform.timeOffset) ? waveform.timeOffset : 0.0;
    std::vector<std::pair<double, double>> rises;
    for (long long j = 1; j < n; ++j)
        if (rise[(size_t) j] > 0.0)
            rises.emplace_back (offset + ((double) j + 0.5) / pps, rise[(size_t) j]);
    const auto phase = beatconsensus::beatOfEvents (rises, period / pps, from, to);
    if (! phase.has_value())
        return {};
    return beatconsensus::Estimate { 60.0 * pps / period, *phase, -1.0, 1.0 };
}

/** The tempo of the analysis's kick times and their beat phase where the track will be heard
    (from..to seconds), or nothing. Kicks lie on the analysis's frames, so single intervals are
    a frame off either way; the tempo comes from the whole span of the intervals that hold a
    whole number of beats of their median. */
std::optional<beatconsensus::Estimate> kickEstimate (const std::vector<float>& kicks, double from, double to)
{
    if (kicks.size() <= 7)
        return {};
    std::vector<double> intervals;
    for (size_t i = 1; i < kicks.size(); ++i)
        intervals.push_back ((double) kicks[i] - kicks[i - 1]);
    auto sorted = intervals;
    std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (! (median > 0.01))
        return {};
    double beat = median;
    while (60.0 / beat < 90.0)
        beat /= 2.0;
    while (60.0 / beat > 180.0)
        beat *= 2.0;
    double span = 0.0, count = 0.0;
    for (const double d : intervals)
    {
        const double n = std::round (d / beat);
        if (n >= 1.0 && std::abs (d / beat - n) < 0.2)
            span += d, count += n;
    }
    if (! (count > 0.0))
        return {};
    std::vector<std::pair<double, double>> events;
    for (const float k : kicks)
        events.emplace_back ((double) k, 1.0);
    const auto phase = beatconsensus::beatOfEvents (events, span / count, from, to);
    if (! phase.has_value())
        return {};
    return beatconsensus::Estimate { 60.0 * count / span, *phase, -1.0, 1.0 };
}
/** From this share of its beats with an attack at one place a track sounds a beat that
    another one's could flam with: a beat track's kick (or snare) hits nearly every one, while
    speech reaches half at best. */
constexpr double beatPresentShare = 0.8;

/** The share of the deck's beats with an attack over `seconds` of its track from `from`
    (automixfeat::beatPresence), the higher of the whole span and either half of it: a beat
    that sets in halfway through the fade would still flam there. -1 without a tempo. */
double beatShare (const Deck& deck, double from, double seconds)
{
    const double tempo = deck.trackBpm.load();
    if (! (tempo > 0.0))
        return -1.0;
    const auto waveform = deck.getWaveform();
    const double middle = from + 0.5 * seconds, to = from + seconds;
    return std::max ({ automixfeat::beatPresence (waveform.get(), tempo, from, to),
                       automixfeat::beatPresence (waveform.get(), tempo, from, middle),
                       automixfeat::beatPresence (waveform.get(), tempo, middle, to) });
}

juce::String beatShareText (double share)
{
    if (share < 0.0)
        return "kein Tempo";
    return juce::String (juce::roundToInt (100.0 * share)) + juce::String::fromUTF8 (" % der Schläge mit Anschlag");
}
} // namespace

//==============================================================================
bool AutoMixEngine::beatsConfirmed (const Deck& deck, double from, double to) const
{
    const auto waveform = deck.getWaveform();
    const double tempo = deck.trackBpm.load();
    if (waveform == nullptr || ! (tempo > 0.0))
        return false;
    // A grid the analysis itself did not trust is never taken as confirmed.
    if (const auto track = deck.getLoadedTrack(); track != nullptr && track->info.gridConfidence >= 0.0
                                                   && track->info.gridConfidence < weakGridConfidence)
        return false;

    // The deck's own grid must meet an independent estimate: two estimates that agree with
    // each other but not with the grid confirm nothing about the grid the mix is laid on.
    const beatconsensus::Estimate grid { tempo, deck.gridAnchorSeconds.load(), deck.downbeatSeconds.load(), 1.5 };
    for (const auto& e : { levelRiseEstimate (*waveform, from, to), kickEstimate (waveform->beats, from, to) })
        if (e.has_value() && beatconsensus::reconcile ({ grid, *e }, { 25.0, 40.0, 0.5 }).beatsAgree)
            return true;
    return false;
}

double AutoMixEngine::mixPointHarmony (Deck& m, Deck& in) const
{
    const double tOut = masterOutroStart > 0.0 ? masterOutroStart : m.positionSeconds.load();
    const double tIn = mixInSeconds (in);
    const auto trackOut = m.getLoadedTrack();
    const auto trackIn = in.getLoadedTrack();

    const auto chromaOut = pitchprofile::chromaOf (trackOut.get(), tOut, tOut + 3.0, 4.0);
    const auto chromaIn = pitchprofile::chromaOf (trackIn.get(), tIn, tIn + 3.0, 4.0);
    const int rootOut = pitchprofile::bassNoteOf (trackOut.get(), tOut, tOut + 3.0, 3.0);
    const int rootIn = pitchprofile::bassNoteOf (trackIn.get(), tIn, tIn + 3.0, 3.0);

    const double bassTerm = rootOut >= 0 && rootIn >= 0 ? 1.3 * harmconf::intervalDissonance (rootOut - rootIn) : 0.0;
    const double clash = std::min (1.0, harmconf::chromaClash (chromaOut, chromaIn));
    return std::max (0.0, 1.0 - (clash + bassTerm));
}

automixdecide::In AutoMixEngine::analysePair (Deck& m, Deck& in)
{
    trackcompat::Track a, b;
    a.bpm = m.trackBpm.load();
    a.gridConfidence = 1.0;
    a.downbeatSec = m.downbeatSeconds.load();
    a.downbeatConfidence = 1.0;
    a.key = m.keyText;
    a.durationSec = m.lengthSeconds.load();
    a.outroStartSec = masterOutroStart;
    a.introEndSec = 0.0;
    b.bpm = in.trackBpm.load();
    b.gridConfidence = 1.0;
    b.downbeatSec = in.downbeatSeconds.load();
    b.downbeatConfidence = 1.0;
    b.key = in.keyText;
    b.durationSec = in.lengthSeconds.load();
    b.outroStartSec = -1.0;
    b.introBars = incomingIntroBars;
    pairCheck = trackcompat::check (a, b, 0.06, true, 0.0);

    automixdecide::In input;
    input.gridA = true;
    input.gridB = b.bpm > 0.0;
    input.downbeatA = a.downbeatSec >= 0.0;
    input.downbeatB = b.downbeatSec >= 0.0;
    input.tempoInRange = pairCheck.tempoError <= 0.060000001;
    input.keyCost = pairCheck.keyCost;
    input.tempoError = pairCheck.tempoError;
    input.stemsAvailable = stemsReady[masterDeck].load() && stemsReady[incomingDeck].load() && m.stemsReady.load()
                           && in.stemsReady.load();
    input.gridConfidenceA = input.gridConfidenceB = 1.0;
    input.downbeatConfidenceA = input.downbeatConfidenceB = 1.0;
    input.auxScore = -1.0;
    input.sectionQuality = std::min (sectionQualityOf (in), sectionQualityOf (m));
    input.alignmentQuality = input.downbeatA && input.downbeatB ? 0.7 : 0.3;
    input.consensusChecked = true;
    // Each grid is checked where its track will be heard: the master from where it stands, the
    // incoming track from where it enters, over the longest mix.
    const auto heard = [] (const Deck& deck, double from) { return std::pair { from, from + 64.0 * 240.0 / deck.trackBpm.load() }; };
    const auto [fromM, toM] = heard (m, m.positionSeconds.load());
    const auto [fromI, toI] = heard (in, selection.valid && selection.cueInB > 0.0 ? selection.cueInB : mixInSeconds (in));
    input.beatsAgree = beatsConfirmed (m, fromM, toM) && beatsConfirmed (in, fromI, toI);
    input.downbeatsAgree = input.downbeatA && input.downbeatB;
    input.mixHarmony = mixPointHarmony (m, in);
    return input;
}

//==============================================================================
AutoMixEngine::Fit AutoMixEngine::fitTransition (double lengthI, double cueInWanted, double barI, double anchorI, int bars,
                                                 double masterLeftSeconds)
{
    Fit fit;
    lengthI = std::max (0.0, lengthI);
    double cueIn = juce::jlimit (0.0, lengthI, cueInWanted);
    const double shortestMix = barI > 0.0 ? 8.0 * barI : 12.0;
    if (lengthI - cueIn - afterMixSeconds < shortestMix)
    {
        cueIn = std::max (0.0, lengthI - afterMixSeconds - shortestMix);
        if (barI > 0.0)
            cueIn = std::max (0.0, anchorI + std::floor ((cueIn - anchorI) / barI) * barI);
    }
    const double roomI = std::max (0.0, lengthI - cueIn - afterMixSeconds);
    fit.cueInSeconds = cueIn;
    fit.bars = bars;
    if (barI > 0.0 && bars > roomI / barI)
    {
        const double fits = roomI / barI;
        fit.bars = std::max (2, (int) std::floor (fits));
        for (const int l : { 64, 32, 16, 8 })
            if (l <= fits)
            {
                fit.bars = l;
                break;
            }
    }
    fit.timedSeconds = std::min (juce::jlimit (2.0, 12.0, roomI), std::max (0.0, masterLeftSeconds));
    return fit;
}

//==============================================================================
void AutoMixEngine::startMixing (int bars)
{
    releaseOldMaster (true);
    transitionUsesStems = false;
    assistLoopActive = false;
    assistLoopPhase = 0;
    state = Mixing;

    auto& m = audioEngine.getDeck (masterDeck);
    auto& in = audioEngine.getDeck (incomingDeck);
    auto& stripM = audioEngine.getChannelStrip (masterDeck);
    auto& stripI = audioEngine.getChannelStrip (incomingDeck);
    const double tempoM = m.trackBpm.load(), tempoI = in.trackBpm.load();
    const double lengthM = m.lengthSeconds.load();

    beatSync = false;
    forceEq = false;
    barSeconds = 0.0;
    fadeDelayMs = 0.0;
    bool gridsTrusted = false;
    // A master that no longer plays (stopped by hand, or run out) leaves nothing to blend
    // with: the incoming track comes in at once, at full level.
    immediateSwitch = m.getState() != Deck::State::Playing;
    if (tempoM > 0.0 && ! immediateSwitch)
    {
        if (tempoI > 0.0)
        {
            beatSync = true;
            const auto pair = analysePair (m, in);
            gridsTrusted = pair.beatsAgree;
            decision = automixdecide::decide (pair);
            if (decision.mode == automixdecide::SafeCrossfade)
                beatSync = false;
            juce::Logger::writeToLog ("[AutoMix] Entscheidung: " + modeText (decision.mode) + " (" + decision.reason + ", conf "
                                      + fixed (decision.confidence, 2) + ")");
        }
        barSeconds = 240.0 / tempoM;
    }

    mixStartPos = m.positionSeconds.load();
    mixStartMs = now();
    const double remainingBars = barSeconds > 0.0 ? (lengthM - mixStartPos) / barSeconds : 0.0;
    const double lowNow = bandEnergyNow (m, 0);

    // The transition fitted to what both tracks have left: the incoming track is entered early
    // enough to leave some of it after the mix, and a timed crossfade ends with the master.
    const double lengthI = in.lengthSeconds.load();
    const double barI = tempoI > 0.0 ? 240.0 / tempoI : 0.0;
    const double anchorI = in.downbeatSeconds.load() >= 0.0 ? in.downbeatSeconds.load() : in.gridAnchorSeconds.load();
    const double masterLeft = std::max (0.0, lengthM - mixStartPos - 0.15) / std::max (m.appliedRatio.load(), 0.01);
    const double cueWanted = selection.valid && selection.cueInB > 0.0 ? selection.cueInB : mixInSeconds (in);
    const auto fit = fitTransition (lengthI, cueWanted, barI, anchorI, 0, masterLeft);
    const double cueIn = fit.cueInSeconds;

    // Whether both tracks sound a beat where they would overlap is asked of their attacks, not
    // of their grids: a drone's slow beating or speech can give a grid that confirms itself,
    // and a beatless intro or outro sits on a track's good grid. Where either sounds none there
    // is nothing to match or to flam, and the whole timed fade is the smoothest way across.
    // Each track is measured over what of it the fade plays, 8 s at least for enough beats.
    const double heard = std::max (8.0, fit.timedSeconds);
    const double shareM = beatShare (m, mixStartPos, heard * std::max (m.appliedRatio.load(), 0.01));
    const double shareI = beatShare (in, cueIn, heard * (tempoI > 0.0 ? targetRatioFor (tempoI) : 1.0));
    const bool beatsOnBothSides = shareM >= beatPresentShare && shareI >= beatPresentShare;
    if (! beatsOnBothSides && ! immediateSwitch)
    {
        beatSync = false;
        gridsTrusted = false;
    }

    if (beatSync && barSeconds > 0.0)
    {
        // The octave is settled for the pair as the mix starts: the target may have moved since
        // the incoming deck was prepared.
        syncIncomingAtItsOwnSpeed();
        const auto structure = trackstructure::analyze (in.getWaveform().get(), tempoI, in.gridAnchorSeconds.load(),
                                                        in.downbeatSeconds.load(), in.lengthSeconds.load());
        if (structure.valid)
            incomingIntroBars = structure.introBars;

        const double r = remainingBars;
        bool loopAssist = false;
        if (automixopts::loopAssist.load() && tempoM > 0.0 && r < std::max (8, bars) - 0.5)
        {
            loopAssist = true;
            const int largest = largestLengthFor (bars);
            mixBars = largest > 0 ? largest : std::max (8, bars);
        }
        else
        {
            int chosen = 0;
            for (const int l : { 96, 64, 32, 16 })
                if (l <= largestLengthFor (bars) && r - 1.0 >= l)
                {
                    chosen = l;
                    break;
                }
            mixBars = chosen > 0 ? chosen : r >= 9.0 ? 8 : std::max (2, (int) std::floor (r - 0.5));
        }
        mixBars = fitTransition (lengthI, cueWanted, barI, anchorI, mixBars, masterLeft).bars;
        mixSeconds = mixBars * barSeconds;

        transition.tail = masterOutroStart > mixStartPos + barSeconds && masterOutroStart < lengthM;
        transition.faderOutFloor = transition.tail ? 0.5 : 0.0;

        const double keyCost = automix::keyCost (m.keyText, in.keyText);
        const bool lowBusy = lowNow > 0.22;

        const char* name = nullptr;
        if (selection.valid)
            name = archetypeForType (selection.type);
        else if (! lowBusy)
            name = "breakdown-intro";
        else if (incomingIntroBars < 8.0)
            name = "drop-handoff";
        else if (keyCost >= 2.5)
            name = "vocal-handoff";
        else
            name = "phrase-blend";

        const auto& row = archetypeNamed (name);
        const bool clashing = keyCost >= 2.5;
        const bool phraseBlend = std::strcmp (name, "phrase-blend") == 0;
        transition.blendStyle = phraseBlend && clashing ? 2 : row.blendStyle;
        transition.highInEnd = row.highInEnd;
        transition.midInStart = row.midInStart;
        transition.midInEnd = row.midInEnd;
        transition.faderInEnd = row.faderInEnd;
        transition.faderOutStart = row.faderOutStart;
        transition.highCutDepth = row.highCutDepth;
        transition.midCutDepth = phraseBlend && clashing ? 0.6 : row.midCutDepth;
        if (! row.tailAllowed)
        {
            transition.tail = false;
            transition.faderOutFloor = 0.0;
        }

        const double f = 4.0 / std::max (1, mixBars);
        const double h = row.minHalfWidth;
        if (lowBusy)
        {
            transition.bassSwapAt = row.swapCentre;
            transition.bassSwapHalfWidth = f > h ? std::min (0.3, f) : h;
        }
        else
        {
            transition.bassSwapAt = 0.18;
            if (h <= 0.12)
                transition.bassSwapHalfWidth = f > h ? std::min (0.3, f) : h;
            else
                transition.bassSwapHalfWidth = f > 0.12 ? std::min (0.3, f) : 0.12;
        }

        transition.tailBars = transition.tail ? juce::jlimit (4.0, 16.0, mixBars / 2.0) : 0.0;
        transition.stemBlend = false;
        transition.loopAssist = loopAssist;
        transition.loopHalving = loopAssist;
        transition.loopBeats = 16.0;
        transition.name = row.name;

        const bool stemsAvailable = stemsReady[masterDeck].load() && stemsReady[incomingDeck].load() && m.stemsReady.load()
                                    && in.stemsReady.load();

        const double score = renderPreviewScore (m, in, mixStartPos, cueIn, mixSeconds, transition);
        juce::Logger::writeToLog ("[AutoMix] RENDER-SCORE=" + fixed (score, 2));
        if (score < 0.35)
        {
            forceEq = true;
            juce::Logger::writeToLog ("[AutoMix] RENDER: Clipping/Delle -> EQ-Trennung erzwungen");
        }

        const double densityA = bandEnergyNow (m, 1) + bandEnergyNow (m, 2);
        const double densityB = bandEnergyNow (in, 1) + bandEnergyNow (in, 2);
        if (densityA > 1.1 && densityB > 1.1)
        {
            forceEq = true;
            juce::Logger::writeToLog ("[AutoMix] DICHTE: Dense-over-Dense (A=" + fixed (densityA, 2) + " B=" + fixed (densityB, 2)
                                      + ") -> EQ-Trennung statt Stems");
        }
        const double load = callbackLoad();
        if (load > 0.85)
        {
            forceEq = true;
            juce::Logger::writeToLog ("[AutoMix] CPU-FAILSAFE: Last " + juce::String (load * 100.0) + "% -> EQ statt Stems");
        }

        if (stemsAvailable && automixopts::blendMode.load() != 1 && ! forceEq.load())
        {
            transitionUsesStems = true;
            transition.stemBlend = true;
            const auto& w = stemWindowTable[juce::jlimit (0, 3, transition.blendStyle)];
            const auto set = [this] (int k, const double (&inWindow)[2], const double (&outWindow)[2], bool sine)
            {
                stemCurves.inStart[k] = inWindow[0];
                stemCurves.inEnd[k] = inWindow[1];
                stemCurves.outStart[k] = outWindow[0];
                stemCurves.outEnd[k] = outWindow[1];
                stemCurves.sineCurve[k] = sine;
            };
            const double bass[2] = { transition.bassSwapAt - transition.bassSwapHalfWidth,
                                     transition.bassSwapAt + transition.bassSwapHalfWidth };
            set (0, w.vocalsIn, w.vocalsOut, false);
            set (1, w.drums, w.drums, true);
            set (2, bass, bass, false);
            set (3, w.otherIn, w.otherOut, w.otherSine);

            for (int k = 0; k < 4; ++k)
            {
                m.stemGain[k] = 1.0f;
                m.stemPan[k] = 0.0f;
                in.stemGain[k] = 0.0f;
                in.stemPan[k] = 0.0f;
            }
            m.stemPlaybackEnabled = true;
            in.stemPlaybackEnabled = true;
            for (auto* strip : { &stripM, &stripI })
            {
                strip->lowGain = 1.0f;
                strip->midGain = 1.0f;
                strip->highGain = 1.0f;
                strip->fader = 1.0f;
            }
        }
        else
        {
            transitionUsesStems = false;
            transition.stemBlend = false;
        }
    }
    else
    {
        // Without beat-matching the incoming track comes in at the set's tempo, the speed it keeps
        // as master. Where one of the two sounds no beat while they overlap, there is nothing to
        // flam, and the fade takes its whole length, unsynced. Two beat tracks on grids that can
        // be trusted are laid beat on beat for the whole fade, so that their kicks do not flam.
        // Only two beats on grids that cannot be trusted are kept apart: the fade is kept shorter
        // than a quarter of the master's beat and placed after the middle of one, where the
        // master sounds no beat that an incoming one could clash with.
        pitchToTarget (incomingDeck);
        const double fadeSeconds = fit.timedSeconds;
        if (gridsTrusted && ! immediateSwitch)
        {
            syncIncomingAtItsOwnSpeed();
            mixSeconds = fadeSeconds;
        }
        else if (immediateSwitch)
        {
            in.syncEnabled = false;
            mixSeconds = 0.0;
        }
        else
        {
            in.syncEnabled = false;
            const juce::String measured = "A: " + beatShareText (shareM) + ", B: " + beatShareText (shareI);
            if (! beatsOnBothSides)
            {
                mixSeconds = fadeSeconds;
                juce::Logger::writeToLog (juce::String::fromUTF8 ("[AutoMix] Kein Beat im Übergang (") + measured
                                          + ") -> Zeitblende " + fixed (mixSeconds, 1) + " s");
            }
            else
            {
                const double masterBpm = m.currentBpm.load(), phase = m.beatPhase.load();
                const double beat = masterBpm > 1.0 ? 60.0 / masterBpm : 0.0;
                const double shortFade = beat > 0.0 ? 0.25 * beat : 0.12;
                mixSeconds = std::min (fadeSeconds, shortFade);
                if (beat > 0.0 && phase >= 0.0)
                {
                    const double untilMiddle = 0.5 - phase;
                    fadeDelayMs = 1000.0 * beat * (untilMiddle - std::floor (untilMiddle));
                }
                juce::Logger::writeToLog (juce::String::fromUTF8 ("[AutoMix] Beats auf beiden Seiten (") + measured
                                          + juce::String::fromUTF8 (") ohne vertrauenswürdiges Grid -> kurzer Crossfade ")
                                          + fixed (mixSeconds, 2) + juce::String::fromUTF8 (" s zwischen zwei Schlägen"));
            }
        }
        stripI.lowGain = 1.0f;
        if (immediateSwitch)
        {
            stripI.fader = 1.0f;
            stripI.midGain = 1.0f;
            stripI.highGain = 1.0f;
        }
        const bool quick = incomingIntroBars < 8.0;
        transition.name = quick ? "quick-bassswap" : "eq-separate";
        transition.blendStyle = quick ? 3 : 2;
        transition.tail = false;
        transition.tailBars = 0.0;
        transition.stemBlend = false;
        transition.loopAssist = false;
        transition.loopBeats = 16.0;
        transition.loopHalving = true;
        transitionUsesStems = false;
    }

    stripM.trim = 1.0f;
    stripI.trim = 1.0f;

    if (immediateSwitch)
    {
        juce::Logger::writeToLog ("[AutoMix] START SOFORTWECHSEL: Master steht bei " + fixed (mixStartPos, 1) + " von "
                                  + fixed (lengthM, 1) + " s -> eingehender Track sofort voll ab " + fixed (cueIn, 1) + " s");
        if (lengthI > 0.0)
            in.seekToProportion (juce::jlimit (0.0, 1.0, cueIn / lengthI));
        if (in.getState() != Deck::State::Playing)
            in.pushCommand ({ Deck::Command::play, 1.0 });
        notifyStateChanged();
        return;
    }

    // The mode that plays: stems when the blend mixes stems, whatever the verdict said.
    const int playedMode = transitionUsesStems ? automixdecide::Stems
                           : beatSync.load()   ? automixdecide::Eq
                                               : automixdecide::SafeCrossfade;
    juce::Logger::writeToLog (
        "[AutoMix] START MIX: " + modeText (playedMode) + " beatSync=" + juce::String (beatSync.load() ? 1 : 0)
        + " bars=" + juce::String (mixBars) + " sec=" + fixed (mixSeconds, 1) + " introBarsB=" + fixed (incomingIntroBars, 1)
        + " remBars=" + fixed (remainingBars, 1) + " | A bpm=" + fixed (tempoM, 1) + " down=" + fixed (m.downbeatSeconds.load(), 2)
        + " stem=" + juce::String (stemsReady[masterDeck].load() ? 1 : 0) + " | B bpm=" + fixed (tempoI, 1)
        + " down=" + fixed (in.downbeatSeconds.load(), 2) + " stem=" + juce::String (stemsReady[incomingDeck].load() ? 1 : 0)
        + " stemBlend=" + juce::String (transitionUsesStems ? 1 : 0) + " arche=" + transition.name + " aLow=" + fixed (lowNow, 2));

    auto* record = new juce::DynamicObject();
    record->setProperty ("valid", selection.valid);
    record->setProperty ("analysis_confidence", rounded (decision.confidence, 2));
    record->setProperty ("target_bpm", targetBpm);
    record->setProperty ("track_a_bpm", tempoM);
    record->setProperty ("track_a_key", m.keyText);
    record->setProperty ("track_b_bpm", tempoI);
    record->setProperty ("track_b_key", in.keyText);
    record->setProperty ("cue_out_a", rounded (mixStartPos, 1));
    record->setProperty ("cue_in_b", rounded (cueIn, 1));
    record->setProperty ("type", juce::String (transition.name));
    record->setProperty ("length_bars", mixBars);
    record->setProperty ("beat_synced", beatSync.load());
    record->setProperty ("stem_blend", transitionUsesStems);
    record->setProperty ("final_score", rounded (selection.finalScore, 2));
    juce::Logger::writeToLog ("[AutoMix] PLAN " + juce::JSON::toString (juce::var (record), true, 15));

    if (lengthI > 0.0)
        in.seekToProportion (juce::jlimit (0.0, 1.0, cueIn / lengthI));
    if (in.getState() != Deck::State::Playing)
        in.pushCommand ({ Deck::Command::play, 1.0 });
    notifyStateChanged();
}
