// The engine's lifecycle: switching on and off, the timer, the Playing phase (when to ask
// for the next track, when to start the mix), the preparation of the incoming deck and the
// swap after a transition.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/TrackStructure.h"
#include "library/LibraryService.h"
#include "look/GeneralOptions.h"

#include <algorithm>
#include <cmath>

namespace
{
/** How long a requested load may take per stage before the track is given up: for the
    library to start it (its thread may be busy analysing), to decode it, and for the decoded
    track to become ready (tempo known). */
constexpr double loadPatienceMs[3] = { 60000.0, 60000.0, 10000.0 };
std::int64_t trackIdOf (const Deck& deck)
{
    const auto track = deck.getLoadedTrack();
    return track != nullptr ? track->info.trackId : 0;
}

juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }
} // namespace

AutoMixEngine::AutoMixEngine (AudioEngine& engine, LibraryService& libraryService)
    : audioEngine (engine), library (libraryService), clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
}

AutoMixEngine::~AutoMixEngine()
{
    stopTimer();
    aliveToken.reset();
}

void AutoMixEngine::useExternalClock (std::function<double()> nowMs)
{
    clock = std::move (nowMs);
    ownTimer = false;
    stopTimer();
}

double AutoMixEngine::now() const { return clock(); }

void AutoMixEngine::useLoadProbe (std::function<double()> load) { loadProbe = std::move (load); }

double AutoMixEngine::callbackLoad() const
{
    return loadProbe ? loadProbe() : audioEngine.deviceManager.getCpuUsage();
}

bool AutoMixEngine::isWaitingForAnswers() const
{
    if (queriesInFlight > 0 || stemRequestPending[0] || stemRequestPending[1])
        return true;
    if (nextRequestMs <= -1e9)
        return false;
    const auto& deck = audioEngine.getDeck (requestDeck);
    return deck.getLoadGeneration() == requestGeneration || deck.getState() == Deck::State::Loading;
}

//==============================================================================
void AutoMixEngine::setEnabled (bool on)
{
    if (on == enabled)
        return;
    enabled = on;

    if (on)
    {
        history.clear();
        incomingTrackId = 0;
        nextRequested = false;
        incomingReady = false;
        failedFirstTracks = 0;
        unplayable.clear();
        audioEngine.crossfader = 0.5f;

        int playing = -1;
        if (audioEngine.getDeck (0).getState() == Deck::State::Playing)
            playing = 0;
        else if (audioEngine.getDeck (1).getState() == Deck::State::Playing)
            playing = 1;

        plan.clear();
        planCursor = 0;
        planSeed = random.nextInt (100000) + 1;
        planBuilding = false;
        planFresh = false;
        waitingForHandPlayedDeck = false;
        ownPauseDeck = -1;
        selectionTrackId = 0;
        selection = {};
        audioEngine.getChannelStrip (0).trim = 1.0f;
        audioEngine.getChannelStrip (1).trim = 1.0f;

        if (playing >= 0)
        {
            masterDeck = playing;
            incomingDeck = playing ^ 1;
            makeMaster (masterDeck);
            history.push_back (trackIdOf (audioEngine.getDeck (masterDeck)));
            resetChannel (incomingDeck);
            ensureStemsForDeck (masterDeck);
            state = Playing;
            if (planOptions.plan)
                buildPlan (false);
        }
        else
        {
            masterDeck = 0;
            incomingDeck = 1;
            resetChannel (0);
            resetChannel (1);
            if (planOptions.plan)
                buildPlan (true);
            else
                beginFirstTrack();
        }
        if (ownTimer && enabled)
            startTimerHz (30);
    }
    else
    {
        releaseOldMaster (true);
        auto& master = audioEngine.getDeck (masterDeck);
        if (assistLoopActive && master.loopActive.load())
            master.loopToggle();
        assistLoopActive = false;
        assistLoopPhase = 0;
        stopTimer();
        state = Idle;
        nextRequested = false;
        incomingReady = false;
        nextRequestMs = -1e9;
        aliveToken = std::make_shared<int> (0);
        queriesInFlight = 0;
        stemRequestPending[0] = stemRequestPending[1] = false;
    }
    notifyStateChanged();
}

void AutoMixEngine::setSource (std::int64_t playlistId, juce::String folder)
{
    sourcePlaylistId = std::max<std::int64_t> (0, playlistId);
    sourceFolder = std::move (folder);
}

void AutoMixEngine::setPlanOptions (const automixplan::Options& options) { planOptions = options; }

void AutoMixEngine::setTargetBpm (double bpm)
{
    targetBpm = juce::jlimit (60.0, 200.0, std::isfinite (bpm) ? bpm : 126.0);
    if (enabled && state != Idle)
        pitchToTarget (masterDeck);
    notifyStateChanged();
}

void AutoMixEngine::notifyStateChanged()
{
    if (onStateChanged)
        onStateChanged();
}

//==============================================================================
void AutoMixEngine::timerCallback()
{
    if (! enabled)
    {
        stopTimer();
        return;
    }
    releaseOldMaster (false);
    switch (state)
    {
        case Playing: tickPlaying(); break;
        case Mixing: runTransition(); break;
        case LoadingFirst: tickLoadingFirst(); break;
        default: break;
    }
}

void AutoMixEngine::tickLoadingFirst()
{
    auto& master = audioEngine.getDeck (masterDeck);
    // Only the track asked for starts the set: a track the deck held before (restored from the
    // last session, or loaded by hand) would be started and then replaced by the load.
    const bool asked = nextRequestMs > -1e9 && requestDeck == masterDeck;
    if (! asked || master.getLoadGeneration() <= requestGeneration || ! deckReady (master))
    {
        // A first track whose load failed, or that never became ready, gives way to the next.
        if (asked && loadHasFailed (master))
            firstTrackFailed();
        return;
    }

    makeMaster (masterDeck);
    const double length = master.lengthSeconds.load();
    if (length > 0.0)
        master.seekToProportion (juce::jlimit (0.0, 1.0, mixInSeconds (master) / length));
    if (master.getState() != Deck::State::Playing)
        master.pushCommand ({ Deck::Command::play, 1.0 });
    ensureStemsForDeck (masterDeck);
    failedFirstTracks = 0;
    nextRequestMs = -1e9;
    state = Playing;
    notifyStateChanged();
}

void AutoMixEngine::tickPlaying()
{
    auto& m = audioEngine.getDeck (masterDeck);
    auto& in = audioEngine.getDeck (incomingDeck);

    const double len = m.lengthSeconds.load();
    const double pos = m.positionSeconds.load();
    const double tempo = m.trackBpm.load();
    const double bar = tempo > 0.0 ? 240.0 / tempo : 0.0;
    const bool masterPlaying = len > 0.0 && m.getState() == Deck::State::Playing;

    // The user started the other deck by hand and the master has stopped: the set goes on
    // from the deck that plays, as when the engine is switched on beside a playing deck.
    if (! masterPlaying && ! incomingReady && in.getState() == Deck::State::Playing)
    {
        adoptPlayingIncoming();
        return;
    }

    // A master that ended or stopped with nothing prepared asks for the next track at once.
    if (! nextRequested && (! masterPlaying || pos >= std::min (0.25 * len, 15.0)) && now() - lastPrepareMs > 3000.0)
        prepareNext();
    if (! enabled)
        return;

    if (incomingReady && in.getLoadGeneration() != incomingGeneration)
    {
        // The user loaded a track onto the prepared deck: it is taken up as a load that
        // landed after the request, and becomes the incoming track once ready.
        incomingReady = false;
        nextRequested = true;
        requestDeck = incomingDeck;
        requestGeneration = incomingGeneration;
        nextRequestMs = now();
        loadStage = 0;
        loadStageMs = nextRequestMs;
    }

    if (nextRequested && ! incomingReady)
    {
        const auto track = in.getLoadedTrack();
        // A load that reached the deck after the request and brought another track than the
        // one asked for came from the user: that track becomes the incoming track.
        const bool landed = in.getLoadGeneration() > requestGeneration;
        if (landed && track != nullptr && track->info.trackId != incomingTrackId && deckReady (in))
            incomingTrackId = track->info.trackId;
        if (landed && track != nullptr && track->info.trackId == incomingTrackId && deckReady (in))
        {
            if (in.lengthSeconds.load() < shortestTrackSeconds)
            {
                dropIncoming ("zu kurz");
                prepareNext();
            }
            else
                configureIncoming();
        }
        else if (loadHasFailed (in))
        {
            dropIncoming ("nicht ladbar");
            prepareNext();
        }
    }
    if (! incomingReady)
        return;
    if (len <= 0.0)
    {
        // No master track to mix from: the incoming one is started at once.
        startMixing (32);
        return;
    }

    if (now() - lastStemCheckMs > 2000.0)
    {
        lastStemCheckMs = now();
        for (const int d : { masterDeck, incomingDeck })
            if (! stemsReady[d].load())
                ensureStemsForDeck (d);
    }

    const auto masterId = trackIdOf (m);
    if (outroTrackId != masterId)
    {
        const auto r = trackstructure::analyze (m.getWaveform().get(), tempo, m.gridAnchorSeconds.load(),
                                                m.downbeatSeconds.load(), len);
        if (r.valid)
        {
            outroTrackId = masterId;
            masterOutroStart = r.outroStartSec;
        }
    }

    if (selectionTrackId != incomingTrackId)
    {
        selectionTrackId = incomingTrackId;
        const auto outgoingCtx = buildTrackCtx (m, true);
        const auto incomingCtx = buildTrackCtx (in, false);
        const bool stemsBoth = stemsReady[0].load() && stemsReady[1].load() && m.stemsReady.load() && in.stemsReady.load();
        loadOutcomes();
        selection = transelect::select (outgoingCtx, incomingCtx, { 16, 32, 64 }, 0.06, stemsBoth, calibratedGate());
        juce::Logger::writeToLog ("[AutoMix] SELECT valid=" + juce::String (selection.valid ? 1 : 0) + " type="
                                  + archetypes::describe ((transcand::Type) selection.type).name
                                  + " len=" + juce::String (selection.lengthBars) + " cueOutA=" + fixed (selection.cueOutA, 1)
                                  + " cueInB=" + fixed (selection.cueInB, 1) + " final=" + fixed (selection.finalScore, 2)
                                  + " (" + selection.reason + ")");
    }

    const double x = incomingIntroBars;
    const int fallbackBars = x >= 80.0 ? 96 : x >= 48.0 ? 64 : x >= 12.0 ? 32 : 16;

    if (bar <= 0.0)
    {
        if (len - pos <= 12.0)
            startMixing (32);
        else if (! masterPlaying)
            startMixing (fallbackBars);
        return;
    }

    const double downbeat = m.downbeatSeconds.load(), gridAnchor = m.gridAnchorSeconds.load();
    MixPoint point;
    point.position = pos;
    point.length = len;
    point.bar = bar;
    point.anchor = downbeat >= 0.0 ? downbeat : gridAnchor >= 0.0 ? gridAnchor : 0.0;
    point.outroStart = masterOutroStart;
    point.bars = selection.valid && selection.lengthBars >= 1 ? selection.lengthBars : fallbackBars;
    point.fallbackBars = fallbackBars;
    point.masterPlaying = masterPlaying;
    point.loopAssist = automixopts::loopAssist.load();
    if (const int bars = mixStartBars (point); bars > 0)
        startMixing (bars);
}

int AutoMixEngine::mixStartBars (const MixPoint& p)
{
    const double bar = p.bar, pos = p.position, len = p.length, anchor = p.anchor, phrase = 16.0 * bar;
    if (! (bar > 0.0))
        return 0;
    int bars = p.bars;
    double end = len - bar;
    if (p.outroStart > pos + bar)
        end = std::min (p.outroStart, len - bar);
    // A phrase start the position passed less than a tick ago still counts as the next one:
    // the tick sees the position only every 33 ms (more at a raised pitch), and the mix must
    // not depend on landing a tick in the 20 ms before the phrase starts.
    constexpr double tickSlackSec = 0.1;
    const double next = pos > anchor ? anchor + std::max (0.0, std::ceil ((pos - tickSlackSec - anchor) / phrase)) * phrase : anchor;
    const double room = (end - next) / bar;

    if (bars > 8 && bars > room)
    {
        int shortened = 8;
        for (const int candidate : { 32, 16 })
            if (bars > candidate && candidate <= room)
            {
                shortened = candidate;
                break;
            }
        bars = shortened;
    }

    double start = next;
    if (end - bars * bar > next)
        start = std::max (next, anchor + std::max (0.0, std::floor ((end - bars * bar - anchor) / phrase)) * phrase);

    if (pos >= start - 0.02 && room >= 7.99)
        return bars;
    if (len - pos <= 0.3 || ! p.masterPlaying)
        return p.fallbackBars;
    if (room < 7.99 && p.loopAssist)
    {
        // No room for a mix before the end: with the loop assist the mix starts on the last bar
        // from which the assist loop (and half a bar) still fits, so that the loop holds the
        // outgoing track for the whole transition. Waiting for the track's last 0.3 s would leave
        // no track to loop.
        const double loopStart = anchor + std::floor ((len - assistLoopRoom (bar) - anchor) / bar) * bar;
        if (loopStart >= anchor && pos >= loopStart - 0.02)
            return p.fallbackBars;
    }
    return 0;
}

bool AutoMixEngine::loadHasFailed (const Deck& deck)
{
    if (nextRequestMs <= -1e9)
        return false;
    const bool landed = deck.getLoadGeneration() > requestGeneration;
    if (landed && deck.getState() == Deck::State::LoadFailed)
        return true;
    const int stage = ! landed ? 0 : deck.getState() == Deck::State::Loading ? 1 : 2;
    if (stage != loadStage)
    {
        loadStage = stage;
        loadStageMs = now();
    }
    return now() - loadStageMs > loadPatienceMs[loadStage];
}

void AutoMixEngine::dropIncoming (const char* why)
{
    if (incomingTrackId != 0)
        unplayable.push_back (incomingTrackId);
    juce::Logger::writeToLog ("[AutoMix] Eingehender Track " + juce::String (why) + " (ID " + juce::String (incomingTrackId)
                              + ") -> naechster Track");
    nextRequested = false;
    incomingTrackId = 0;
    nextRequestMs = -1e9;
    lastPrepareMs = -1e9;
}

void AutoMixEngine::configureIncoming()
{
    releaseOldMaster (true);
    auto& m = audioEngine.getDeck (masterDeck);
    auto& in = audioEngine.getDeck (incomingDeck);
    in.keyLockEnabled = true;
    in.masterDeck = &m;
    syncIncomingAtItsOwnSpeed();

    const double length = in.lengthSeconds.load();
    if (length > 0.0)
        in.seekToProportion (juce::jlimit (0.0, 1.0, mixInSeconds (in) / length));

    const auto r = trackstructure::analyze (in.getWaveform().get(), in.trackBpm.load(), in.gridAnchorSeconds.load(),
                                            in.downbeatSeconds.load(), length);
    incomingIntroBars = r.valid ? r.introBars : 32.0;

    auto& strip = audioEngine.getChannelStrip (incomingDeck);
    strip.fader = 0.0f;
    strip.lowGain = 0.0f;
    strip.midGain = 1.0f;
    strip.highGain = 1.0f;
    strip.lowOn = true;
    strip.midOn = true;
    strip.highOn = true;
    strip.filterKnob = 0.0f;
    strip.filterOn = true;

    ensureStemsForDeck (incomingDeck);
    nextRequestMs = -1e9;
    incomingGeneration = in.getLoadGeneration();
    incomingReady = true;
    notifyStateChanged();
}

void AutoMixEngine::finalizeSwap (bool immediate)
{
    auto& m = audioEngine.getDeck (masterDeck);
    auto& in = audioEngine.getDeck (incomingDeck);
    // Only a hand-over to a track that plays counts as done; one that ends in silence does not.
    // A switch at once says nothing about the transition chosen, so it teaches the gate nothing.
    if (immediate)
        juce::Logger::writeToLog (juce::String::fromUTF8 ("[AutoMix] OUTCOME SOFORTWECHSEL: Master stand -> eingehender Track "
                                                          "übernommen (nicht gezählt)"));
    else
        recordOutcome (in.getState() == Deck::State::Playing);

    // The new master goes over from its stems to its track (the deck crossfades the two); the
    // old one is silenced and paused, and its channel and stems are reset once it is silent.
    releaseOldMaster (true);
    for (int k = 0; k < 4; ++k)
    {
        in.stemGain[k] = 1.0f;
        in.stemPan[k] = 0.0f;
    }
    in.stemPlaybackEnabled = false;
    if (m.loopActive.load())
        m.loopToggle();
    m.collectRetiredStems();
    assistLoopActive = false;
    transitionUsesStems = false;
    assistLoopPhase = 0;
    audioEngine.getChannelStrip (masterDeck).fader = 0.0f;
    if (m.getState() == Deck::State::Playing)
    {
        m.pushCommand ({ Deck::Command::pause });
        ownPauseDeck = masterDeck;
        ownPauseMs = now();
    }
    oldMasterDeck = masterDeck;
    oldMasterSinceMs = now();
    m.syncEnabled = false;
    m.syncOctave = 0.0;
    m.masterDeck = &m;
    makeMaster (incomingDeck);

    auto& strip = audioEngine.getChannelStrip (incomingDeck);
    strip.fader = 1.0f;
    strip.lowGain = 1.0f;
    strip.midGain = 1.0f;
    strip.highGain = 1.0f;
    strip.lowOn = true;
    strip.midOn = true;
    strip.highOn = true;

    history.push_back (trackIdOf (in));
    if (history.size() > 300)
        history.erase (history.begin());

    incomingTrackId = 0;
    state = Playing;
    std::swap (masterDeck, incomingDeck);
    nextRequested = false;
    incomingReady = false;
    nextRequestMs = -1e9;
    notifyStateChanged();
}

void AutoMixEngine::releaseOldMaster (bool force)
{
    if (oldMasterDeck < 0)
        return;
    auto& deck = audioEngine.getDeck (oldMasterDeck);
    if (! force && (deck.getState() == Deck::State::Playing || now() - oldMasterSinceMs < oldMasterQuietMs))
        return;
    deck.stemPlaybackEnabled = false;
    for (int k = 0; k < 4; ++k)
    {
        deck.stemGain[k] = 1.0f;
        deck.stemPan[k] = 0.0f;
    }
    resetChannel (oldMasterDeck);
    oldMasterDeck = -1;
}

void AutoMixEngine::adoptPlayingIncoming()
{
    releaseOldMaster (true);
    std::swap (masterDeck, incomingDeck);
    makeMaster (masterDeck);
    history.push_back (trackIdOf (audioEngine.getDeck (masterDeck)));
    if (history.size() > 300)
        history.erase (history.begin());
    ensureStemsForDeck (masterDeck);
    incomingTrackId = 0;
    nextRequested = false;
    incomingReady = false;
    nextRequestMs = -1e9;
    lastPrepareMs = -1e9;
    waitingForHandPlayedDeck = false;
    juce::Logger::writeToLog ("[AutoMix] Deck " + juce::String::charToString ((juce::juce_wchar) ('A' + masterDeck))
                              + " spielt von Hand, Master steht -> wird Master");
    notifyStateChanged();
}

//==============================================================================
void AutoMixEngine::makeMaster (int d)
{
    auto& deck = audioEngine.getDeck (d);
    deck.syncEnabled = false;
    deck.syncOctave = 0.0;
    deck.masterDeck = &deck;
    audioEngine.setMasterDeck (d);
    pitchToTarget (d);
}

double AutoMixEngine::targetRatioFor (double trackTempo) const { return juce::jlimit (0.25, 4.0, targetBpm / trackTempo); }

void AutoMixEngine::syncIncomingAtItsOwnSpeed()
{
    auto& m = audioEngine.getDeck (masterDeck);
    auto& in = audioEngine.getDeck (incomingDeck);
    const double tempoM = m.trackBpm.load(), tempoI = in.trackBpm.load();
    double octave = 0.0;
    if (tempoM > 0.0 && tempoI > 0.0)
    {
        // The master's speed as it plays, or as it was pitched when it is not heard yet.
        const double playing = m.currentBpm.load();
        const double masterSpeed = playing > 1.0 ? playing : tempoM * targetRatioFor (tempoM);
        const double kept = tempoI * targetRatioFor (tempoI);
        octave = std::exp2 (juce::jlimit (-2.0, 2.0, std::round (std::log2 (kept / masterSpeed))));
    }
    in.syncOctave = octave;
    in.syncEnabled = true;
}

void AutoMixEngine::pitchToTarget (int d)
{
    auto& deck = audioEngine.getDeck (d);
    const double tempo = deck.trackBpm.load();
    if (! (tempo > 0.0))
        return;
    deck.keyLockEnabled = true;
    const double ratio = targetRatioFor (tempo);
    deck.setPitchRatio (ratio);
    juce::Logger::writeToLog ("[AutoMix] TEMPO Deck " + juce::String::charToString ((juce::juce_wchar) ('A' + d)) + ": "
                              + juce::String (tempo, 1) + " BPM x " + juce::String (ratio, 3) + " = "
                              + juce::String (tempo * ratio, 1) + " BPM (Ziel " + juce::String (targetBpm, 1) + ")");
}

void AutoMixEngine::resetChannel (int d)
{
    auto& strip = audioEngine.getChannelStrip (d);
    strip.trim = 1.0f;
    strip.fader = 1.0f;
    strip.lowGain = 1.0f;
    strip.midGain = 1.0f;
    strip.highGain = 1.0f;
    strip.lowOn = true;
    strip.midOn = true;
    strip.highOn = true;
    strip.filterKnob = 0.0f;
    strip.filterOn = true;
}

bool AutoMixEngine::deckReady (const Deck& deck)
{
    const auto s = (int) deck.getState();
    return s >= 2 && s <= 5 && deck.lengthSeconds.load() > 0.0 && deck.trackBpm.load() > 0.0;
}

void AutoMixEngine::cleanupStemsAndLoops()
{
    auto& master = audioEngine.getDeck (masterDeck);
    if (assistLoopActive && master.loopActive.load())
        master.loopToggle();
    assistLoopActive = false;
    assistLoopPhase = 0;
}
