// The automatic DJ on real decks, driven by pumped audio: what its ticks cost the message
// thread, and how its mixes sound, on generated pairs and on a folder of real tracks.

#include "core/LoadedTrack.h"
#include "look/GeneralOptions.h"
#include "tests/automix/MixRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <ctime>
#include <vector>

namespace
{
mixtrack::Spec trackAt (double bpm, double beatHz, double downbeatHz, int keyRoot)
{
    mixtrack::Spec s;
    s.bpm = bpm;
    s.beatHz = beatHz;
    s.downbeatHz = downbeatHz;
    s.keyRoot = keyRoot;
    return s;
}

/** What a fixed piece of work of about a transition tick's size costs this thread: the
    machine's own noise in the tick figures. */
double fixedWorkCpuMs()
{
    timespec before {}, after {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &before);
    volatile double sink = 0.0;
    for (int i = 0; i < 20000; ++i)
        sink = sink + std::sqrt ((double) i);
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &after);
    return 1000.0 * (double) (after.tv_sec - before.tv_sec) + (double) (after.tv_nsec - before.tv_nsec) / 1.0e6;
}

/** Two tracks mixed by the engine from deck A's track into the next; the master recorded. */
struct Mix
{
    /** With cacheStems the tracks' parts go into the stem cache, and the blend prefers stems. */
    Mix (const mixtrack::Spec& outgoing, const mixtrack::Spec& incoming, double startSec, bool cacheStems = false)
    {
        if (cacheStems)
            automixopts::blendMode = 2;
        files = { rig.writeTrack ("a.wav", outgoing, cacheStems), rig.writeTrack ("b.wav", incoming, cacheStems) };
        ids = rig.importAndAnalyse (files);
        ok = ids.size() == 2 && rig.loadAndPlay (0, files[0], startSec);
    }

    /** Runs the set until the roles have swapped, keeping what the engine's ticks cost. */
    bool run()
    {
        rig.automix->setRandomSeed (3);
        rig.automix->setEnabled (true);
        int state = rig.automix->getState();
        bool selected = false;
        const bool swapped = rig.run (400.0, [&]
        {
            const int now = rig.automix->getState();
            if (! selected && rig.log.contains ("[AutoMix] SELECT"))
            {
                selected = true;
                selectionMs = rig.lastTickCpuMs;
            }
            if (state == AutoMixEngine::Playing && now == AutoMixEngine::Mixing)
            {
                startMs = rig.lastTickCpuMs;
                mixFrom = rig.recorded (0).size();
            }
            else if (state == AutoMixEngine::Mixing && now == AutoMixEngine::Mixing)
            {
                tickCpuMs.push_back (rig.lastTickCpuMs);
                if (rig.lastTickAllocations == 0 && rig.lastTickPageFaults == 0 && rig.lastTickSwitches == 0)
                    quietTickCpuMs.push_back (rig.lastTickCpuMs);
                faultingTicks += rig.lastTickPageFaults > 0 ? 1 : 0;
                switchedTicks += rig.lastTickSwitches > 0 ? 1 : 0;
                allocatingTicks += rig.lastTickAllocations > 0 ? 1 : 0;
                lockingTicks += rig.lastTickLocks > 0 ? 1 : 0;
                probeCpuMs.push_back (fixedWorkCpuMs());
            }
            state = now;
            stems = stems || rig.automix->transitionUsesStems;
            return rig.automix->getMasterDeck() == 1 && now == AutoMixEngine::Playing;
        });
        mixTo = rig.recorded (0).size();
        return swapped;
    }

    MixRig rig;
    std::vector<juce::File> files;
    std::vector<long long> ids;
    bool ok = false, stems = false;
    double selectionMs = 0.0, startMs = 0.0;
    std::vector<double> tickCpuMs;  ///< every tick of the running transition
    std::vector<double> quietTickCpuMs; ///< those that neither logged, faulted nor were switched out
    int faultingTicks = 0, switchedTicks = 0;
    std::vector<double> probeCpuMs; ///< the fixed work after each of those ticks
    int allocatingTicks = 0, lockingTicks = 0;
    size_t mixFrom = 0, mixTo = 0;
};

// The message thread's spikes for two 6-minute tracks: the selection step (both track
// contexts and the selection), the mix start (pair analysis, preview render) and the ticks of
// the running transition. CPU time of this thread; one set per run.
void BM_EngineSpikesTwoSixMinuteTracks (benchmark::State& state)
{
    auto a = trackAt (124.0, 1800.0, 2400.0, 9), b = trackAt (128.0, 1100.0, 3100.0, 4);
    for (auto* s : { &a, &b })
        s->bodyBars = 84, s->secondBodyBars = 84; // 192 bars: about 6 minutes
    for (auto _ : state)
    {
        Mix mix (a, b, a.lengthSec() - 150.0);
        if (! mix.ok || ! mix.run())
        {
            state.SkipWithError ("the mix did not run");
            return;
        }
        state.counters["selectionCpuMs"] = mix.selectionMs;
        state.counters["startMixingCpuMs"] = mix.startMs;
        // The ticks' spread beside that of a fixed piece of work measured the same way. On a
        // loaded machine the spikes fall in ticks during which the scheduler switched the thread
        // out; the quiet ticks (no log line, no page fault, not switched out) show the tick's
        // own cost.
        const auto spread = [&state] (std::vector<double> v, const std::string& name)
        {
            std::sort (v.begin(), v.end());
            double sum = 0.0;
            for (const double t : v)
                sum += t;
            state.counters[name + "MaxCpuMs"] = v.empty() ? 0.0 : v.back();
            state.counters[name + "P99CpuMs"] = v.empty() ? 0.0 : v[v.size() * 99 / 100];
            state.counters[name + "MedianCpuMs"] = v.empty() ? 0.0 : v[v.size() / 2];
            state.counters[name + "MeanCpuMs"] = sum / (double) std::max<size_t> (1, v.size());
        };
        spread (mix.tickCpuMs, "transitionTick");
        spread (mix.quietTickCpuMs, "quietTick");
        spread (mix.probeCpuMs, "fixedWork");
        state.counters["transitionTicks"] = (double) mix.tickCpuMs.size();
        // Only ticks that write a log line allocate or lock.
        state.counters["ticksAllocating"] = mix.allocatingTicks;
        state.counters["ticksLocking"] = mix.lockingTicks;
        state.counters["ticksPageFaulting"] = mix.faultingTicks;
        state.counters["ticksSwitchedOut"] = mix.switchedTicks;
    }
}
BENCHMARK (BM_EngineSpikesTwoSixMinuteTracks)->Unit (benchmark::kSecond)->Iterations (1);

// One mix of a generated pair rendered through the engine's callback: how far apart the two
// tracks' beats sound while both play, the deepest dip, the peak and what the engine chose.
void BM_MixQuality (benchmark::State& state)
{
    const double bpmA = (double) state.range (0), bpmB = (double) state.range (1);
    const bool stems = state.range (2) != 0;
    const auto a = trackAt (bpmA, 1800.0, 2400.0, 9), b = trackAt (bpmB, 1100.0, 3100.0, 4);
    for (auto _ : state)
    {
        Mix mix (a, b, 20.0, stems);
        if (! mix.ok || ! mix.run())
        {
            state.SkipWithError ("the mix did not run");
            return;
        }
        const auto& rec = mix.rig.recorded (0);
        const double rate = mix.rig.sampleRate();
        const auto offsets = mixtrack::beatOffsets (rec, rate, a, b, mix.mixFrom, mix.mixTo);
        const auto levels = mixtrack::windowLevelsDb (rec, rate);
        double worstGap = 0.0;
        for (size_t i = 100 + (size_t) (mix.mixFrom / (0.02 * rate)); i < levels.size(); ++i)
        {
            std::vector<double> before (levels.begin() + (long) (i - 100), levels.begin() + (long) i);
            std::nth_element (before.begin(), before.begin() + 50, before.end());
            worstGap = std::max (worstGap, before[50] - levels[i]);
        }
        float peak = 0.0f;
        for (const float v : rec)
            peak = std::max (peak, std::abs (v));
        double renderScore = -1.0;
        for (const auto& line : mix.rig.log.lines())
            if (line.contains ("RENDER-SCORE="))
                renderScore = line.fromFirstOccurrenceOf ("RENDER-SCORE=", false, false).getDoubleValue();

        state.counters["beatPairs"] = offsets.pairs;
        state.counters["beatsWithin5ms"] = offsets.within5ms;
        state.counters["beatOffsetMaxMs"] = 1000.0 * offsets.worst;
        state.counters["beatOffsetMeanMs"] = offsets.pairs > 0 ? 1000.0 * offsets.sum / offsets.pairs : 0.0;
        state.counters["worstDipDb"] = worstGap;
        state.counters["peakDbfs"] = 20.0 * std::log10 (std::max (peak, 1.0e-9f));
        state.counters["blendMode"] = mix.stems ? 2 : mix.rig.log.contains ("beatSync=1") ? 1 : 0; // 2 stems, 1 EQ, 0 crossfade
        state.counters["renderScore"] = renderScore;
    }
}
BENCHMARK (BM_MixQuality)
    ->Args ({ 124, 128, 0 })
    ->Args ({ 124, 128, 1 })
    ->Args ({ 126, 126, 0 })
    ->Args ({ 120, 132, 0 })
    ->Args ({ 100, 140, 0 })
    ->Args ({ 160, 80, 0 })
    ->Unit (benchmark::kSecond)
    ->Iterations (1);

//==============================================================================
// The folder named by KAVRO_MIX_FOLDER: every neighbouring pair of its sorted files mixed once,
// short and broken files included, each pair in a library of its own.

/** One pair's figures. */
struct FolderPair
{
    juce::String from, to, into, why, mode = "none", outcome = "none";
    bool measured = false; ///< both tracks carry a marker, so their beats could be found in the mix
    int beatPairs = 0;
    int faintBursts = 0; ///< bursts too faint under the other track to be timed, left out
    double beatMeanMs = 0.0, beatWorstMs = 0.0, longestSilenceSec = 0.0;
    /// The worst beat: which of the paired beats it is (1 = the first both tracks sound), its
    /// time after the first paired beat, and its time after the hand-over (negative: before).
    int worstBeat = 0;
    double worstBeatSec = 0.0, worstAfterHandOverSec = 0.0;
    /// The track mixed into as the new master: its analysed tempo, the set's target, the
    /// ratio the deck applied and the speed it played at (track seconds per second), 0 unknown.
    double intoBpm = 0.0, targetBpm = 0.0, masterRatio = 0.0, masterSpeed = 0.0;
    /// The largest one-sample step (third difference) from 0.1 s before the hand-over to 2 s
    /// after it, its time against the hand-over, and the largest of each track alone (the old
    /// master before the mix, the new one from 2 s after the hand-over): a click stands out.
    double handOverStep = 0.0, handOverStepSec = 0.0, aloneStep = 0.0;
};

/** The longest run of 20 ms windows below -50 dBFS in samples [from, end), in seconds. */
double longestSilenceSec (const std::vector<float>& samples, double rate, size_t from)
{
    const auto window = (size_t) (0.02 * rate);
    double longest = 0.0, run = 0.0;
    for (size_t start = from; window > 0 && start + window <= samples.size(); start += window)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += (double) samples[i] * samples[i];
        run = 10.0 * std::log10 (std::max (1.0e-20, sum / (double) window)) < -50.0 ? run + 0.02 : 0.0;
        longest = std::max (longest, run);
    }
    return longest;
}

/** The marker tone a generated track sounds on every beat, in Hz, as its file name says
    ("gen-124-1700hz.mp3"), or 0 for a track without one (a real recording). */
double markerHzOf (const LoadedTrack& track)
{
    const auto name = track.file.getFileNameWithoutExtension();
    if (! name.endsWithIgnoreCase ("hz"))
        return 0.0;
    return name.dropLastCharacters (2).fromLastOccurrenceOf ("-", false, false).getDoubleValue();
}

/** The bursts of a marker tone in samples [from, to) of the recording that can be timed: those
    at least 0.3 of the loudest of their tone there. The other track's kicks and hats leave
    about a tenth of its own marker's level at this tone, right at its beats, so a burst of the
    faded track 20 dB under the other is timed by what the other leaves there (a 1000 Hz burst
    under a 1700 Hz track reads 6 ms early). `faint` counts those left out. */
std::vector<double> timedBursts (const std::vector<float>& rec, double rate, double hz, size_t from, size_t to, int& faint)
{
    std::vector<double> peaks;
    const auto all = mixtrack::burstOnsets (rec, rate, hz, from, to, &peaks);
    const double loudest = peaks.empty() ? 0.0 : *std::max_element (peaks.begin(), peaks.end());
    std::vector<double> kept;
    for (size_t i = 0; i < all.size(); ++i)
        if (peaks[i] >= 0.3 * loudest)
            kept.push_back (all[i]);
    faint += (int) (all.size() - kept.size());
    return kept;
}

/** How far apart two tracks' marker bursts sound: for each burst of one track, the distance
    to the other's nearest burst, where the other is heard within 100 ms. */
mixtrack::BeatOffsets markerOffsets (const std::vector<double>& a, const std::vector<double>& b)
{
    mixtrack::BeatOffsets r;
    for (const double t : a)
    {
        double d = 1.0e9;
        for (const double u : b)
            d = std::min (d, std::abs (u - t));
        if (d > 0.1)
            continue;
        if (d >= r.worst)
            r.worstAt = t;
        r.worst = std::max (r.worst, d);
        r.sum += d;
        ++r.pairs;
        r.within5ms += d <= 0.005 ? 1 : 0;
    }
    return r;
}

/** Mixes a into b. Without keyLock both decks play plain, however the engine sets them: the
    figures beside the automatic DJ's own, which puts key lock on both decks. */
FolderPair mixFolderPair (const juce::File& a, const juce::File& b, bool keyLock)
{
    FolderPair out;
    out.from = a.getFileName();
    out.to = b.getFileName();
    MixRig rig;
    // Whatever of the pair the library can analyse; broken files never are.
    bool scanned = false;
    std::vector<long long> ids;
    rig.library->scanFiles ({ a, b }, {}, [&] (std::vector<long long> stored) { ids = std::move (stored), scanned = true; });
    pumpMessagesUntil ([&] { return scanned; }, 60000);
    pumpMessagesUntil ([&] { return std::all_of (ids.begin(), ids.end(), [&] (long long id) { return rig.analysed.count (id) > 0; }); },
                       120000);
    if (! rig.load (0, a) || ! (rig.deck (0).trackBpm.load() > 0.0))
    {
        out.outcome = "first not playable";
        return out;
    }
    auto& first = rig.deck (0);
    // The set's tempo: KAVRO_MIX_TARGET_BPM when given, else the first track's own.
    const double target = juce::String (std::getenv ("KAVRO_MIX_TARGET_BPM")).getDoubleValue();
    rig.automix->setTargetBpm (target > 0.0 ? target : first.trackBpm.load());
    out.targetBpm = rig.automix->targetBpm;
    const double start = std::max (0.0, first.lengthSeconds.load() - 100.0);
    first.seekToProportion (start / first.lengthSeconds.load());
    first.pushCommand ({ Deck::Command::play, 1.0 });
    rig.device->pump();
    const size_t from = rig.recorded (0).size();
    rig.automix->setRandomSeed (7);
    rig.automix->setEnabled (true);

    size_t offAt = 0; // where the engine switched itself off, if it did: silence after it is not its doing
    size_t bothFrom = 0, bothTo = 0; // where both tracks were heard in the mix
    size_t handOverAt = 0;            // where the roles swapped
    double markerB = 0.0, speedA = 1.0, speedB = 1.0;
    const double markerA = markerHzOf (*first.getLoadedTrack());
    // Before any audio after a tick: what the engine set is undone before it sounds.
    const auto plainUnlessLocked = [&]
    {
        if (! keyLock)
            for (const int d : { 0, 1 })
                rig.deck (d).keyLockEnabled = false;
    };
    plainUnlessLocked();
    rig.run (240.0, [&]
    {
        plainUnlessLocked();
        if (! rig.automix->enabled && offAt == 0)
            offAt = rig.recorded (0).size();
        auto& m = rig.deck (0);
        auto& in = rig.deck (1);
        if (rig.automix->getState() == AutoMixEngine::Mixing && rig.automix->getMasterDeck() == 0)
            if (const auto track = in.getLoadedTrack(); track != nullptr && out.into != track->file.getFileName())
            {
                out.into = track->file.getFileName();
                markerB = markerHzOf (*track);
            }
        if (rig.automix->getState() == AutoMixEngine::Mixing && rig.automix->getMasterDeck() == 0
            && m.getState() == Deck::State::Playing && in.getState() == Deck::State::Playing
            && rig.strip (1).fader.load() > 0.05f && rig.strip (0).fader.load() > 0.05f)
        {
            bothFrom = bothFrom == 0 ? rig.recorded (0).size() : bothFrom;
            bothTo = rig.recorded (0).size();
            // A plain deck sounds its marker moved by its speed.
            speedA = keyLock ? 1.0 : m.appliedRatio.load();
            speedB = keyLock ? 1.0 : in.appliedRatio.load();
        }
        const bool done = ! rig.automix->enabled || rig.automix->getMasterDeck() == 1 || rig.log.contains ("[AutoMix] OUTCOME");
        if (done)
            handOverAt = rig.recorded (0).size();
        return done;
    });
    rig.run (5.0, [&] { plainUnlessLocked(); return false; }); // the new master's first seconds belong to the pair too
    if (rig.automix->getMasterDeck() == 1 && rig.deck (1).getState() == Deck::State::Playing)
    {
        // The speed the new master plays at, from its position over about four seconds of
        // audio: the audio rendered meanwhile, whole blocks, is the time it took.
        auto& into = rig.deck (1);
        out.intoBpm = into.trackBpm.load();
        out.masterRatio = into.appliedRatio.load();
        const double before = into.positionSeconds.load();
        const auto renderedBefore = rig.recorded (0).size();
        rig.run (4.0, [&] { plainUnlessLocked(); return false; });
        const double seconds = (double) (rig.recorded (0).size() - renderedBefore) / rig.sampleRate();
        out.masterSpeed = seconds > 0.0 ? (into.positionSeconds.load() - before) / seconds : 0.0;
    }
    // The beats as they sound: each track's marker bursts found in the recorded mix. Only
    // tracks with a marker of their own can be measured; a real recording has none.
    out.measured = markerA > 0.0 && markerB > 0.0 && markerA != markerB && bothTo > bothFrom;
    if (out.measured)
    {
        const auto burstsA = timedBursts (rig.recorded (0), rig.sampleRate(), markerA * speedA, bothFrom, bothTo, out.faintBursts);
        const auto burstsB = timedBursts (rig.recorded (0), rig.sampleRate(), markerB * speedB, bothFrom, bothTo, out.faintBursts);
        const auto offsets = markerOffsets (burstsA, burstsB);
        out.beatPairs = offsets.pairs;
        out.beatMeanMs = offsets.pairs > 0 ? 1000.0 * offsets.sum / offsets.pairs : 0.0;
        out.beatWorstMs = 1000.0 * offsets.worst;
        if (offsets.worstAt >= 0.0)
        {
            // Counted among the paired beats, which markerOffsets takes in time order.
            double firstPaired = -1.0;
            for (const double t : burstsA)
                if (std::any_of (burstsB.begin(), burstsB.end(), [t] (double u) { return std::abs (u - t) <= 0.1; }))
                {
                    firstPaired = firstPaired < 0.0 ? t : firstPaired;
                    ++out.worstBeat;
                    if (t >= offsets.worstAt)
                        break;
                }
            out.worstBeatSec = offsets.worstAt - firstPaired;
            out.worstAfterHandOverSec = offsets.worstAt - (double) handOverAt / rig.sampleRate();
        }
    }
    if (handOverAt > 0 && bothFrom > 0)
    {
        const auto& rec = rig.recorded (0);
        const auto second = (size_t) rig.sampleRate();
        size_t at = 0;
        out.handOverStep = mixtrack::roughness (rec, handOverAt - second / 10, handOverAt + 2 * second, &at);
        out.handOverStepSec = ((double) at - (double) handOverAt) / rig.sampleRate();
        out.aloneStep = std::max (mixtrack::roughness (rec, from + second, bothFrom - second),
                                  mixtrack::roughness (rec, handOverAt + 2 * second, rec.size()));
    }
    auto heard = rig.recorded (0);
    if (offAt > 0)
        heard.resize (offAt);
    out.longestSilenceSec = longestSilenceSec (heard, rig.sampleRate(), from);
    for (const auto& line : rig.log.lines())
    {
        if (line.contains ("[AutoMix] Entscheidung: "))
            out.why = line.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (", conf", false, false);
        if (line.contains ("[AutoMix] START MIX"))
            out.mode = line.contains ("stemBlend=1") ? "stems" : line.contains ("beatSync=1") ? "eq-beat" : "crossfade";
        if (line.contains ("[AutoMix] START SOFORTWECHSEL"))
            out.mode = "at once";
        if (line.contains ("[AutoMix] OUTCOME"))
            out.outcome = line.contains ("OUTCOME OK") ? "ok" : line.contains ("SOFORTWECHSEL") ? "switch" : "abort";
    }
    if (out.outcome == "none" && ! rig.automix->enabled)
        out.outcome = "engine off";
    else if (out.outcome == "none" && rig.deck (0).getState() == Deck::State::Playing)
        out.outcome = "master plays on";
    return out;
}

void BM_MixFolder (benchmark::State& state)
{
    const juce::String folder (std::getenv ("KAVRO_MIX_FOLDER"));
    if (! juce::File::isAbsolutePath (folder) || ! juce::File (folder).isDirectory())
    {
        state.SkipWithError ("KAVRO_MIX_FOLDER names no folder");
        return;
    }
    auto files = juce::File (folder).findChildFiles (juce::File::findFiles, false);
    std::sort (files.begin(), files.end(), [] (const juce::File& x, const juce::File& y) { return x.getFileName() < y.getFileName(); });
    const bool keyLock = state.range (0) != 0;
    for (auto _ : state)
    {
        int pairs = 0, synced = 0, measured = 0, within5 = 0, within2 = 0, crossfades = 0, stems = 0, none = 0;
        double worstHandOverStepRatio = 0.0; // the largest step around a hand-over against the tracks' own
        double worstSilence = 0.0, worstBeat = 0.0, meanBeat = 0.0, worstTempoOff = 0.0;
        int masters = 0;
        // Every overlap whose beats could be found, crossfades on trusted grids included: the
        // worst beat of all of them, named by its pair and place.
        int overlaps = 0, overlapsWithin5 = 0;
        double overlapWorst = 0.0;
        juce::String overlapWorstAt = "-";
        std::printf ("%-28s %-28s %-28s %-9s %6s %5s %7s %7s %-22s %8s %7s %7s %7s %7s %7s %-15s %-17s %s\n", "from",
                     "next in folder", "mixed into", "mode", "beats", "faint", "meanMs", "worstMs", "worst beat", "silenceS", "intoBpm",
                     "target", "ratio", "speed", "asBpm", "outcome", "step hand/alone", "why");
        for (int i = 0; i + 1 < files.size(); ++i)
        {
            const auto p = mixFolderPair (files[i], files[i + 1], keyLock);
            const auto ms = [&p] (double v) { return p.measured ? juce::String (v, 2) : juce::String ("-"); };
            // The worst beat: its number among the paired ones, when after the first, and when
            // against the hand-over.
            const auto worst = p.measured && p.worstBeat > 0 ? "#" + juce::String (p.worstBeat) + " +" + juce::String (p.worstBeatSec, 2)
                                                                   + "s hand" + (p.worstAfterHandOverSec >= 0.0 ? "+" : "")
                                                                   + juce::String (p.worstAfterHandOverSec, 2) + "s"
                                                             : juce::String ("-");
            const auto step = juce::String (p.handOverStep, 3) + "/" + juce::String (p.aloneStep, 3) + " "
                              + (p.handOverStepSec >= 0.0 ? "+" : "") + juce::String (p.handOverStepSec, 2) + "s";
            std::printf ("%-28s %-28s %-28s %-9s %6s %5d %7s %7s %-22s %8.2f %7.1f %7.1f %7.3f %7.3f %7.1f %-15s %-17s %s\n",
                         p.from.toRawUTF8(), p.to.toRawUTF8(), p.into.toRawUTF8(), p.mode.toRawUTF8(),
                         p.measured ? juce::String (p.beatPairs).toRawUTF8() : "-", p.faintBursts, ms (p.beatMeanMs).toRawUTF8(),
                         ms (p.beatWorstMs).toRawUTF8(), worst.toRawUTF8(), p.longestSilenceSec, p.intoBpm, p.targetBpm, p.masterRatio,
                         p.masterSpeed, p.intoBpm * p.masterSpeed, p.outcome.toRawUTF8(), step.toRawUTF8(), p.why.toRawUTF8());
            std::fflush (stdout);
            ++pairs;
            worstSilence = std::max (worstSilence, p.longestSilenceSec);
            synced += p.mode == "eq-beat" || p.mode == "stems" ? 1 : 0;
            if ((p.mode == "eq-beat" || p.mode == "stems") && p.measured)
            {
                ++measured;
                within5 += p.beatWorstMs <= 5.0 ? 1 : 0;
                within2 += p.beatWorstMs <= 2.0 ? 1 : 0;
                worstBeat = std::max (worstBeat, p.beatWorstMs);
                meanBeat += p.beatMeanMs;
            }
            if (p.measured && p.beatPairs > 0)
            {
                ++overlaps;
                overlapsWithin5 += p.beatWorstMs <= 5.0 ? 1 : 0;
                if (p.beatWorstMs >= overlapWorst)
                {
                    overlapWorst = p.beatWorstMs;
                    overlapWorstAt = p.from + " -> " + p.into + " (" + p.mode + "): beat " + worst;
                }
            }
            stems += p.mode == "stems" ? 1 : 0;
            if (p.masterSpeed > 0.0)
            {
                // How far the new master's tempo lies from the set's, as played.
                const double off = std::abs (p.intoBpm * p.masterSpeed - p.targetBpm) / p.targetBpm;
                worstTempoOff = std::max (worstTempoOff, off);
                ++masters;
            }
            if (p.aloneStep > 0.0)
                worstHandOverStepRatio = std::max (worstHandOverStepRatio, p.handOverStep / p.aloneStep);
            crossfades += p.mode == "crossfade" ? 1 : 0;
            none += p.mode == "none" ? 1 : 0;
        }
        std::printf ("key lock %s: worst beat of every overlap: %.2f ms, %s; %d of %d overlaps with every beat within 5 ms; "
                     "%d of %d synced mixes with every beat within 2 ms\n",
                     keyLock ? "on both decks" : "off", overlapWorst, overlapWorstAt.toRawUTF8(), overlapsWithin5, overlaps, within2,
                     measured);
        state.counters["pairs"] = pairs;
        state.counters["overlapsMeasured"] = overlaps;
        state.counters["overlapsWithin5ms"] = overlapsWithin5;
        state.counters["overlapBeatWorstMs"] = overlapWorst;
        state.counters["syncedPairs"] = synced;
        state.counters["syncedMeasured"] = measured;
        state.counters["syncedWithin5ms"] = within5;
        state.counters["syncedWithin2ms"] = within2;
        state.counters["beatOffsetMeanMs"] = measured > 0 ? meanBeat / measured : 0.0;
        state.counters["beatOffsetWorstMs"] = worstBeat;
        state.counters["longestSilenceSec"] = worstSilence;
        state.counters["shareEqBeat"] = pairs > 0 ? (double) (synced - stems) / pairs : 0.0;
        state.counters["shareStems"] = pairs > 0 ? (double) stems / pairs : 0.0;
        state.counters["shareCrossfade"] = pairs > 0 ? (double) crossfades / pairs : 0.0;
        state.counters["shareNoMix"] = pairs > 0 ? (double) none / pairs : 0.0;
        state.counters["newMasters"] = masters;
        state.counters["masterTempoWorstOffPct"] = 100.0 * worstTempoOff;
        state.counters["handOverStepVsTracks"] = worstHandOverStepRatio;
    }
}
// Only with a folder named: bash scripts/bench.sh bench_automix_engine --benchmark_filter=MixFolder
// with KAVRO_MIX_FOLDER set; the table of pairs goes to standard output. keyLock:1 is the set as
// the automatic DJ plays it, key lock on both decks; keyLock:0 the same with both decks plain.
const bool mixFolderRegistered = []
{
    if (std::getenv ("KAVRO_MIX_FOLDER") != nullptr)
        benchmark::RegisterBenchmark ("BM_MixFolder", BM_MixFolder)
            ->ArgName ("keyLock")
            ->Arg (1)
            ->Arg (0)
            ->Unit (benchmark::kSecond)
            ->Iterations (1);
    return true;
}();
} // namespace

BENCHMARK_MAIN();
