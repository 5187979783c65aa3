/*
 * Drives a deck from the message thread: button presses become queued commands, finished decodes
 * are handed to the audio thread, and the published position is read back for drawing. A load runs
 * from loadTrack() through the loader's callback to finishLoad() and publishTrack(), which leaves
 * a raw pointer in pendingTrack for the next block. The retire lists own what such pointers refer
 * to until the audio thread has let go of it. prepare() must come before the first block, since it
 * sizes the buffers the rendering uses.
 */
#include "audio/Deck.h"

#include "audio/TrackLoader.h"

#include <algorithm>
#include <cmath>

Deck::Deck (int index)
    : deckIndex (index)
{
}

Deck::~Deck()
{
    // A decode that finishes after this point must find the deck gone.
    masterReference.clear();
}

// Changes audio-thread state without a lock, so it must not overlap renderNextBlock(). A rate of
// zero or less falls back to 44100 Hz, whose ramp lengths are the starting values: 441, 220 and
// 882 samples for 10, 5 and 20 ms.
void Deck::prepare (double sampleRate, int blockSize)
{
    double rate = sampleRate;
    int a = 441, b = 220, c = 882;
    if (sampleRate > 0.0)
    {
        a = (int) std::floor (0.01 * sampleRate);
        b = (int) std::floor (0.005 * sampleRate);
        c = (int) std::floor (0.02 * sampleRate);
    }
    else
    {
        rate = 44100.0;
    }

    speedRamp.reset (a);
    speedRamp.setCurrentAndTargetValue (1.0);
    volumeRamp.reset (a);
    volumeRamp.setCurrentAndTargetValue (1.0f);
    gateRamp.reset (b);
    gateRamp.setCurrentAndTargetValue (0.0f);
    deviceSampleRate = rate;

    for (int j = 0; j < 4; ++j)
    {
        const float g = stemGain[j].load();
        stemLeftRamps[j].reset (c);
        stemLeftRamps[j].setCurrentAndTargetValue (g);
        stemRightRamps[j].reset (c);
        stemRightRamps[j].setCurrentAndTargetValue (g);
    }

    stemBlendRamp.reset (c);
    stemBlendRamp.setCurrentAndTargetValue (0.0f);

    // renderNextBlock() uses the stretcher only for a block that fits stretchInput, so a block
    // longer than this plays without key lock instead of overrunning that buffer.
    const int maxBlock = std::max (blockSize, 256);
    stemFilter.prepare ({ rate, (juce::uint32) maxBlock, 2 });
    stemFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    stemFilter.setCutoffFrequency (600.0f);
    stemFilter.setResonance (0.9f);
    stemFilter.reset();

    const int stretchBlock = (int) (0.08 * rate);
    stretcher.configure (2, stretchBlock, (int) (0.02 * rate), rate, maxBlock);
    stretchLatency = stretcher.blockSamples();

    stretchInput.setSize (2, maxBlock, false, true);
    handOverBuffer.setSize (3, maxBlock, false, true);
    // The copy has the same settings but its own filter memory, so the ghost head's samples do not
    // disturb the main head's filter.
    ghostFilter = stemFilter;
    ghostLeft = stretchFadeLeft = 0;
    ghostToOutput = false;
    stretchActive = false;
    stretchNeedsReset = true;
}

//==============================================================================
// Loading

void Deck::loadTrack (const juce::File& file, TrackLoader& loader, const DeckLoadInfo& info,
                      std::function<void (const LoadedTrack&)> onLoaded)
{
    // Raising the counter outdates a decode still running: if load 6 starts while load 5 is under
    // way, the callback of load 5 finds 6 in loadGeneration and is dropped.
    const int generation = ++loadGeneration;
    loadError.clear();
    requestedFile = file;
    analysisUnreadable = false;
    cuesUnreadable = false;
    pendingLoadInfo = info;
    state = State::Loading;

    juce::Logger::writeToLog ("Deck " + juce::String (deckIndex) + ": lade \"" + file.getFullPathName() + "\"");

    juce::WeakReference<Deck> weak (this);
    loader.loadAsync (file, [weak, generation, onLoaded = std::move (onLoaded)] (std::shared_ptr<LoadedTrack> track, juce::String error)
                      {
                          auto* deck = weak.get();
                          if (deck == nullptr)
                              return;
                          const bool current = generation == deck->loadGeneration;
                          deck->finishLoad (generation, track, error);
                          if (current && track != nullptr && onLoaded)
                              onLoaded (*track);
                      });
}

void Deck::finishLoad (int generation, std::shared_ptr<LoadedTrack> track, const juce::String& error)
{
    // This has to come before pendingLoadInfo is used: it belongs to the newest load, and an older
    // decode would otherwise be given another track's tempo and cues.
    if (generation != loadGeneration)
        return;

    if (track != nullptr)
    {
        track->info = pendingLoadInfo;
        if (track->info.downbeatSeconds < 0.0 && track->info.bpm > 0.0)
            track->info.downbeatSeconds = deriveDownbeatSecondsFromWaveform (track->info.waveform.get(), track->info.bpm,
                                                                             track->info.gridAnchorSeconds, track->lengthSeconds);
        // The counterpart of the line a load starts with: a log that shows a load begun and
        // never finished points at the file that hung it.
        juce::Logger::writeToLog ("Deck " + juce::String (deckIndex) + ": geladen \"" + track->file.getFullPathName() + "\"");
        publishTrack (std::move (track));
        return;
    }

    loadError = error;
    // Letting go of the previous track frees nothing the audio thread still reads, because
    // retiredTracks shares ownership while adoptedTrack points to it.
    loadedTrack.reset();
    waveform.reset();
    lengthSeconds = 0.0;
    positionSeconds = 0.0;
    cueSeconds = 0.0;
    state = State::LoadFailed;
}

void Deck::publishTrack (std::shared_ptr<LoadedTrack> track)
{
    if (track == nullptr)
        return;

    // The list takes its share before the raw pointer goes out below, so the pointer has an owner
    // from the start, even if a newer load replaces it before a block takes it.
    retiredTracks.push_back (track);
    loadedTrack = track;
    waveform = track->info.waveform;
    keyText = track->info.key;

    lengthSeconds = track->lengthSeconds;
    positionSeconds = 0.0;
    cueSeconds = track->info.cueSeconds;
    trackBpm = track->info.bpm;
    gridAnchorSeconds = track->info.gridAnchorSeconds;
    downbeatSeconds = track->info.downbeatSeconds;

    pendingTrack.exchange (track.get());
    state = State::Loaded;
}

void Deck::injectTrackForTesting (std::shared_ptr<LoadedTrack> track)
{
    publishTrack (std::move (track));
}

void Deck::ejectTrack()
{
    // This outdates a decode still running, so it cannot load a track into the emptied deck.
    ++loadGeneration;
    pushCommand ({ Command::eject });
    loadedTrack.reset();
    waveform.reset();
    keyText.clear();
    loadError.clear();
    requestedFile = juce::File();
    analysisPending = false;
    analysisUnreadable = false;
    cuesUnreadable = false;

    lengthSeconds = 0.0;
    positionSeconds = 0.0;
    positionSpeed = 0.0;
    cueSeconds = 0.0;
    trackBpm = 0.0;
    gridAnchorSeconds = 0.0;
    currentBpm = 0.0;
    downbeatSeconds = -1.0;
    beatPhase = -1.0;
    barPhase = -1.0;
    for (auto& h : hotcueSeconds)
        h = -1.0;
    loopInSeconds = -1.0;
    loopOutSeconds = -1.0;
    slipPositionSeconds = -1.0;
    loopActive = false;
    state = State::Empty;
    ++cueChangeCount;
}

//==============================================================================
// Retire lists

// The last entry is released too once neither thread uses it: an ejected track, or stems the
// deck no longer plays, would otherwise hold their buffers (hundreds of megabytes over a set)
// until the deck's next load.
void Deck::collectRetiredTracks()
{
    // Pending is read before adopted: the audio thread stores a track into adopted before
    // it clears pending, so a track it has taken is always seen in one of the two.
    const auto* pending = pendingTrack.load();
    // Loaded in the other order, a take-over between the two reads could show the old adopted
    // track and an already empty pending field, and the track now playing would be missing from
    // both.
    const auto* adopted = adoptedTrack.load();
    const auto* current = loadedTrack.get();
    std::erase_if (retiredTracks, [&] (const std::shared_ptr<LoadedTrack>& t)
                   { return t.get() != pending && t.get() != adopted && t.get() != current; });
}

void Deck::collectRetiredStems()
{
    const auto* pending = pendingStems.load();
    const auto* adopted = adoptedStems.load();
    std::erase_if (retiredStems, [&] (const std::shared_ptr<StemsBuffer>& s)
                   { return s.get() != pending && s.get() != adopted; });
}

//==============================================================================
// Commands from the message thread

bool Deck::pushCommand (const Command& command)
{
    return commandQueue.push (command);
}

void Deck::seekToProportion (double proportion)
{
    pushCommand ({ Command::seek, juce::jlimit (0.0, 1.0, proportion) });
}

void Deck::setPitchRatio (double ratio)
{
    // The ratio is stored before the count, so a thread that sees the count move also finds the
    // new ratio.
    pitchRatio = juce::jlimit (0.25, 4.0, ratio);
    ++pitchSetCount;
}

// A press during a stop ramp starts the deck again. Otherwise stopMode 0 pauses and other values
// run the stop ramp; a deck that is empty, loading or failed ignores the press.
void Deck::togglePlay()
{
    switch (state.load())
    {
        case State::Loaded:
        case State::Paused:
        case State::CueHeld:
            pushCommand ({ Command::play });
            break;
        case State::Playing:
            if (stopRampActive.load())
                pushCommand ({ Command::play });
            else if (stopMode.load() == 0)
                pushCommand ({ Command::pause });
            else
                pushCommand ({ Command::rampStop });
            break;
        case State::Empty:
        case State::Loading:
        case State::LoadFailed:
            break;
    }
}

void Deck::cuePressed() { pushCommand ({ Command::cuePress }); }
void Deck::cueReleased() { pushCommand ({ Command::cueRelease }); }

void Deck::hotcuePressed (int index)
{
    // handleCommand() clamps the index to 0..7, so without this check index 9 would trigger hot
    // cue 7.
    if (index >= 0 && index < 8)
        pushCommand ({ Command::hotcuePress, (double) index });
}

void Deck::hotcueReleased (int index)
{
    if (index >= 0 && index < 8)
        pushCommand ({ Command::hotcueRelease, (double) index });
}

void Deck::hotcueCleared (int index)
{
    if (index >= 0 && index < 8)
        pushCommand ({ Command::hotcueClear, (double) index });
}

void Deck::loopIn() { pushCommand ({ Command::loopIn }); }
void Deck::loopOut() { pushCommand ({ Command::loopOut }); }
void Deck::loopToggle() { pushCommand ({ Command::loopToggle }); }
void Deck::loopHalve() { pushCommand ({ Command::loopResize, 0.5 }); }
void Deck::loopDouble() { pushCommand ({ Command::loopResize, 2.0 }); }

void Deck::autoLoop (double beats)
{
    if (beats > 0.0)
        pushCommand ({ Command::autoLoop, beats });
}

void Deck::beatJump (double beats)
{
    if (beats != 0.0)
        pushCommand ({ Command::beatJump, beats });
}

// Reads the published values, so a cue or loop edit still waiting in the queue is not in the
// result. Unset points come out as -1.
StoredDeckState Deck::getPersistableState() const
{
    StoredDeckState s;
    s.cueSeconds = cueSeconds.load();
    for (int i = 0; i < 8; ++i)
        s.hotcueSeconds[i] = hotcueSeconds[i].load();
    s.loopInSeconds = loopInSeconds.load();
    s.loopOutSeconds = loopOutSeconds.load();
    return s;
}

double Deck::getHotcueSeconds (int index) const
{
    return index >= 0 && index < 8 ? hotcueSeconds[index].load() : -1.0;
}

// Reads without a lock against publishSharedState(), which makes the count odd while it writes. A
// reader that starts at 6 and then finds 7 or 8 may have mixed two blocks, so it tries again.
Deck::Position Deck::readPosition() const noexcept
{
    for (;;)
    {
        const auto before = publishSequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        Position p;
        p.seconds = positionSeconds.load (std::memory_order_relaxed);
        p.timeMs = positionTimeMs.load (std::memory_order_relaxed);
        p.speed = positionSpeed.load (std::memory_order_relaxed);
        // Keeps the three relaxed loads above from moving past the second look at the counter,
        // which would make that check worthless.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (publishSequence.load (std::memory_order_relaxed) == before)
            return p;
    }
}

double Deck::getDisplayPositionSeconds (double nowMs)
{
    const auto p = readPosition();
    // The negation also treats a speed that is not a number as standing still.
    if (! (p.speed > 0.0))
    {
        viewSmoothedPosition = -1.0;
        viewLastPosition = p.seconds;
        return p.seconds;
    }

    // At speed 1.0, a read 10 ms after a block stamped at 10.000 s gives 10.010 s. The upper limit
    // stops the picture from running on when no blocks arrive; a time before the stamp counts as
    // zero.
    const double elapsedMs = juce::jlimit (0.0, 25.0, nowMs - p.timeMs);
    const double extrapolated = p.seconds + p.speed * elapsedMs / 1000.0;
    if (std::abs (p.seconds - viewLastPosition) >= 0.25)
        viewSmoothedPosition = -1.0;
    viewLastPosition = p.seconds;

    // Ahead of the extrapolation (a block published a little late), the picture eases back
    // by 4 ms a read instead of jumping; otherwise it never runs backwards.
    double result = extrapolated;
    // With 10.020 s drawn last, an extrapolation of 10.010 s gives 10.016 s, while 10.018 s keeps
    // the picture at 10.020 s.
    if (viewSmoothedPosition >= 0.0)
        result = viewSmoothedPosition - 0.004 > extrapolated ? viewSmoothedPosition - 0.004
                                                             : std::max (viewSmoothedPosition, extrapolated);
    viewSmoothedPosition = result;
    return result;
}
