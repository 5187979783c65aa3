#pragma once

#include "audio/TimeStretcher.h"
#include "core/CommandQueue.h"
#include "core/DeckLoadInfo.h"
#include "core/LoadedTrack.h"
#include "core/WaveformData.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TrackLoader;

/** The first downbeat of a track, in seconds, estimated from the low band of its waveform
    on the given beat grid: the first run of 16 beats with a solid low end after the music
    sets in is taken to start on a bar. Returns -1 when no estimate can be made. */
double deriveDownbeatSecondsFromWaveform (const WaveformData* waveform, double bpm,
                                          double gridAnchorSeconds, double lengthSeconds);

/** One playback deck: a track decoded into memory, played at a variable ratio with a main
    cue, 8 hot cues, a loop, a beat grid, sync to a master deck, key lock, key shift and
    optional stems.

    Two threads use a deck. The message thread calls every operation except
    renderNextBlock(), handleCommand() and publishSharedState(); it writes single atomic
    settings, queues commands and hands heavy objects over by atomic pointer. The audio
    thread executes the commands at the start of its next block, renders, and publishes
    its state through atomics; the position, its time stamp and the speed are published
    together under a sequence counter (readPosition()).

    Inside the deck positions are samples of the loaded track; published values are
    seconds; -1 means unset.
*/
class Deck
{
public:
    enum class State : int
    {
        Empty = 0,
        Loading = 1,
        Loaded = 2,
        Playing = 3,
        Paused = 4,
        CueHeld = 5,
        LoadFailed = 6
    };

    /** A transport command from the message thread, executed at the next block. */
    struct Command
    {
        enum Type : int
        {
            play = 0,
            pause = 1,
            rampStop = 2,
            cuePress = 3,
            cueRelease = 4,
            seek = 5,
            hotcuePress = 6,
            hotcueRelease = 7,
            hotcueClear = 8,
            loopIn = 9,
            loopOut = 10,
            loopToggle = 11,
            loopResize = 12,
            autoLoop = 13,
            beatJump = 14,
            setGrid = 15,
            eject = 16
        };

        int type = play;
        double param1 = 0.0, param2 = 0.0, param3 = 0.0;
    };

    /** One consistent copy of the sequence-counted position group. */
    struct Position
    {
        double seconds = 0.0;
        double timeMs = 0.0;
        double speed = 0.0;
    };

    using StemsBuffer = juce::AudioBuffer<float>;

    explicit Deck (int index);
    ~Deck();

    //==============================================================================
    // Message thread

    void prepare (double sampleRate, int blockSize);

    /** Decodes the file on the loader's pool and takes it up unless a newer load started;
        onLoaded (may be empty) then sees the track, on the message thread. */
    void loadTrack (const juce::File& file, TrackLoader& loader, const DeckLoadInfo& info,
                    std::function<void (const LoadedTrack&)> onLoaded = {});
    void finishLoad (int generation, std::shared_ptr<LoadedTrack> track, const juce::String& error);
    void publishTrack (std::shared_ptr<LoadedTrack> track);
    void injectTrackForTesting (std::shared_ptr<LoadedTrack> track);
    void ejectTrack();

    void collectRetiredTracks();
    void collectRetiredStems();

    /** Queues one command; a full queue drops it. Returns whether it was queued. */
    bool pushCommand (const Command& command);
    void seekToProportion (double proportion);
    /** Sets the manual playback ratio (used while sync is off), limited to 0.25..4, and counts
        the setting in pitchSetCount. Message thread, or the MIDI input thread. */
    void setPitchRatio (double ratio);

    void togglePlay();
    void cuePressed();
    void cueReleased();
    void hotcuePressed (int index);
    void hotcueReleased (int index);
    void hotcueCleared (int index);
    void loopIn();
    void loopOut();
    void loopToggle();
    void loopHalve();
    void loopDouble();
    void autoLoop (double beats);
    void beatJump (double beats);

    void applyBeatgrid (double bpm, double anchorSeconds);
    void applyBeatgrid (double bpm, double anchorSeconds, double downbeatSeconds);
    void installStems (std::shared_ptr<StemsBuffer> stems);
    void clearStems();
    /** The stems buffer the deck has taken up and plays from, whoever installed it; null
        while it holds none. */
    std::shared_ptr<StemsBuffer> getInstalledStems() const;

    StoredDeckState getPersistableState() const;
    double getHotcueSeconds (int index) const;

    /** The published position group, read without tearing. Any thread. */
    Position readPosition() const noexcept;

    /** The position the views draw at: the published position extrapolated by the
        published speed for at most 25 ms, never stepping back by more than 4 ms a read
        while it plays, started afresh after a jump of 0.25 s or more. nowMs is the time
        on the high-resolution millisecond clock. Each read advances the smoothing state
        (viewSmoothedPosition, viewLastPosition), which every view of this deck shares.
        Message thread. */
    double getDisplayPositionSeconds (double nowMs = juce::Time::getMillisecondCounterHiRes());

    State getState() const noexcept { return state.load(); }
    std::shared_ptr<LoadedTrack> getLoadedTrack() const { return loadedTrack; }
    std::shared_ptr<const WaveformData> getWaveform() const { return waveform; }
    /** Replaces the waveform of the loaded track, as when its analysis arrives. Message thread. */
    void setWaveform (std::shared_ptr<const WaveformData> newWaveform) { waveform = std::move (newWaveform); }
    const juce::String& getLoadError() const noexcept { return loadError; }
    /** The file of the last load asked for, also when it failed (a file on a drive that is
        not mounted); empty after an eject. Message thread. */
    const juce::File& getRequestedFile() const noexcept { return requestedFile; }
    int getLoadGeneration() const noexcept { return loadGeneration; }
    size_t getNumRetiredTracks() const noexcept { return retiredTracks.size(); }
    size_t getNumRetiredStems() const noexcept { return retiredStems.size(); }

    /** The stretcher's engine, applied at the next prepare(). */
    void setStretchEngine (TimeStretcher::Engine engine) noexcept { stretcher.setEngine (engine); }

    //==============================================================================
    // Audio thread

    void renderNextBlock (float* left, float* right, int numSamples) noexcept;
    void handleCommand (const Command& command) noexcept;
    void publishSharedState() noexcept;
    static float readInterpolated (const float* samples, long long numSamples, double position) noexcept;

    double trackEndSamples() const noexcept;
    double audiblePlayhead() const noexcept;
    double snapToGrid (double x) const noexcept;
    double minLoopSamples() const noexcept;
    double computeAppliedRatio (State currentState) noexcept;
    double currentBeatPhase (double position) const noexcept;
    double currentBarPhase (double position) const noexcept;
    double masterPhaseAtMyBlockStart (const Deck& master) const noexcept;
    double masterBarPhaseAtMyBlockStart (const Deck& master) const noexcept;

    //==============================================================================
    // Settings written by other parts, read by the audio thread

    std::atomic<double> autoLoopBeats { 4.0 };      ///< selected auto-loop length; MIDI reads it on its own thread
    std::atomic<double> pitchRangePercent { 10.0 }; ///< tempo fader range; MIDI reads it on its own thread
    std::atomic<int> keyShiftSemitones { 0 };
    std::atomic<double> pitchRatio { 1.0 };
    std::atomic<std::uint32_t> pitchSetCount { 0 }; ///< how often setPitchRatio ran: a view tells a tempo set elsewhere by it
    std::atomic<bool> syncEnabled { false };
    /** The octave sync keeps, set by whoever decided at which speed this deck plays against
        its master: a power of two that the ratio of the two tempi is multiplied by, in place
        of folding that ratio into 0.75..1.5. 0 folds. A new track clears it. */
    std::atomic<double> syncOctave { 0.0 };
    std::atomic<bool> keyLockEnabled { false };
    std::atomic<bool> quantizeEnabled { true };
    std::atomic<bool> slipEnabled { false };
    std::atomic<int> startMode { 0 };
    std::atomic<int> stopMode { 0 };
    std::atomic<double> startRampSeconds { 0.6 };
    std::atomic<double> stopRampSeconds { 1.2 };
    std::atomic<bool> scratchActive { false };
    std::atomic<double> scratchTargetSeconds { 0.0 };
    std::atomic<double> nudgeFactor { 1.0 };
    std::atomic<bool> stemPlaybackEnabled { false };
    std::atomic<float> stemGain[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    std::atomic<float> stemPan[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    std::atomic<int> stemFxTarget { -1 };
    std::atomic<Deck*> masterDeck { nullptr };
    std::atomic<bool> analysisPending { false };
    /** The library could not read the stored analysis (tempo, grid, key, waveform) or the
        stored cues of the loaded track: what it did read came with the load, the rest is
        missing. Cleared by the next load or eject. */
    std::atomic<bool> analysisUnreadable { false };
    std::atomic<bool> cuesUnreadable { false };

    //==============================================================================
    // Published state

    const int deckIndex;
    std::atomic<State> state { State::Empty };
    std::atomic<double> positionSeconds { 0.0 };
    std::atomic<double> positionTimeMs { 0.0 };
    std::atomic<double> positionSpeed { 0.0 };
    std::atomic<std::uint32_t> publishSequence { 0 };
    std::atomic<double> lengthSeconds { 0.0 };
    std::atomic<double> cueSeconds { 0.0 };
    std::atomic<double> hotcueSeconds[8] { -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
    std::atomic<double> loopInSeconds { -1.0 };
    std::atomic<double> loopOutSeconds { -1.0 };
    std::atomic<bool> loopActive { false };
    std::atomic<int> cueChangeCount { 0 };
    std::atomic<bool> stopRampActive { false };
    std::atomic<double> slipPositionSeconds { -1.0 };
    std::atomic<double> appliedRatio { 1.0 };
    std::atomic<double> trackBpm { 0.0 };
    std::atomic<double> gridAnchorSeconds { 0.0 };
    std::atomic<double> downbeatSeconds { -1.0 };
    std::atomic<double> currentBpm { 0.0 };
    std::atomic<double> beatPhase { -1.0 };
    std::atomic<double> barPhase { -1.0 };
    std::atomic<bool> stemsReady { false };
    double viewSmoothedPosition = -1.0; // message thread: getDisplayPositionSeconds()
    double viewLastPosition = -1e18;

    //==============================================================================
    // Hand-over between the threads

    std::atomic<LoadedTrack*> pendingTrack { nullptr };
    std::atomic<LoadedTrack*> adoptedTrack { nullptr };
    std::atomic<StemsBuffer*> pendingStems { nullptr };
    std::atomic<StemsBuffer*> adoptedStems { nullptr };
    std::atomic<bool> stemsClearRequest { false };

    //==============================================================================
    // Message-thread state

    juce::String keyText;

private:
    using FloatRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using DoubleRamp = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    // Audio-thread parts of renderNextBlock
    void takeOverPendingTrack() noexcept;
    void takeOverStems() noexcept;
    void alignToMaster() noexcept;
    void correctPlayhead (double delta, bool allAtOnce) noexcept;
    double heardPosition() const noexcept;
    void mixHandOver (float* left, float* right, int n) noexcept;
    void dropHandOver() noexcept;
    void updateSlip (State currentState) noexcept;
    bool prepareStretchUse (bool used, bool heard) noexcept;
    void completeStopRamp() noexcept;
    template <typename ReadFrame>
    bool runSampleLoop (float* outL, float* outR, int n, double rate, bool scratching, double scratchStep,
                        ReadFrame&& readFrame) noexcept;
    void updateStemRampTargets() noexcept;
    void processStretcher (float* left, float* right, int n) noexcept;
    double trackRate() const noexcept;

    // Command handlers
    void handlePlay (const Command& c) noexcept;
    void handlePause() noexcept;
    void handleRampStop() noexcept;
    void handleCuePress() noexcept;
    void handleCueRelease() noexcept;
    void handleSeek (const Command& c) noexcept;
    void handleHotcuePress (int index) noexcept;
    void handleHotcueRelease() noexcept;
    void handleHotcueClear (int index) noexcept;
    void handleLoopIn() noexcept;
    void handleLoopOut() noexcept;
    void handleLoopToggle() noexcept;
    void handleLoopResize (double factor) noexcept;
    void handleAutoLoop (double beats) noexcept;
    void handleBeatJump (double beats) noexcept;
    void handleSetGrid (const Command& c) noexcept;
    void handleEject() noexcept;

    void publishGrid (double bpm, double anchorSeconds, double downbeatSeconds);

    // Audio-thread state
    LoadedTrack* renderTrack = nullptr;
    double playhead = 0.0;
    double cuePoint = 0.0;
    double hotcues[8] { -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
    double loopInPoint = -1.0, loopOutPoint = -1.0;
    bool loopOn = false;
    double gridBpm = 0.0;
    double gridAnchor = 0.0;
    double beatLength = 0.0;
    double downbeat = -1.0;
    double slipPosition = -1.0;
    double deviceSampleRate = 44100.0;
    double renderRatio = 1.0;
    double syncFold = 1.0; // this deck's beats per master beat while sync folds the ratio: 2, 0.5 ...
    double blockSeconds = 0.0;
    double lastPublishedPosition = -1.0, lastPublishTimeMs = 0.0, smoothedSpeed = 0.0;
    bool syncWasActive = false, alignPending = false;
    int alignBlocksLeft = 0;
    // The ratio sync gave last: it holds once sync lets go unless a tempo was set since sync
    // engaged (pitchSetCount moved), so the beats stay where sync put them.
    double syncedRatio = 0.0;
    std::uint32_t pitchSetsWhileSynced = 0;
    // Track samples of silence still to play before the playhead moves: a start aligned to
    // the master before the track's first sample.
    double leadIn = 0.0;
    // The part of a small sync correction spread over this block's samples, per sample.
    double spreadPerSample = 0.0;
    // A second read head that sounds on while the playhead has jumped or the stretcher comes
    // in, and fades out: the jump is then a crossfade, and key lock switched on is heard
    // without the stretcher's silent start. Its gain is min(1, ghostLeft / ghostFade); it goes
    // into the main stream's buffer, or (ghostToOutput) straight to the outputs, with the
    // stretcher's output weighted against it there.
    double ghostPosition = 0.0;
    int ghostLeft = 0, ghostFade = 0;
    bool ghostToOutput = false;
    int stretchFadeLeft = 0, handOverFade = 0; // key lock off: the stretcher's last output fading out
    juce::AudioBuffer<float> handOverBuffer;   // the ghost's or the fading stretcher's output, and its weight
    juce::dsp::StateVariableTPTFilter<float> ghostFilter;
    FloatRamp gateRamp { 0.0f };
    DoubleRamp speedRamp { 1.0 };
    FloatRamp volumeRamp { 1.0f };
    StemsBuffer* renderStems = nullptr;
    /** How much of the deck's sound comes from its stems rather than the track, 0..1: separated
        stems never sum to the track sample for sample, so switching between them is a crossfade. */
    FloatRamp stemBlendRamp { 0.0f };
    FloatRamp stemLeftRamps[4] { FloatRamp (1.0f), FloatRamp (1.0f), FloatRamp (1.0f), FloatRamp (1.0f) };
    FloatRamp stemRightRamps[4] { FloatRamp (1.0f), FloatRamp (1.0f), FloatRamp (1.0f), FloatRamp (1.0f) };
    juce::dsp::StateVariableTPTFilter<float> stemFilter;
    TimeStretcher stretcher;
    juce::AudioBuffer<float> stretchInput;
    int stretchLatency = 0;
    bool stretchActive = false, stretchNeedsReset = false;
    /** Device samples the stretcher still sounds of what went in before the gate closed: a deck
        paused under key lock goes silent only once that has come out. */
    int stretchTailLeft = 0;

    // Command queue: one reader (the audio thread), writers serialised by a spin lock.
    CommandQueue<Command, 64> commandQueue;

    // Message-thread state
    std::vector<std::shared_ptr<LoadedTrack>> retiredTracks;
    std::vector<std::shared_ptr<StemsBuffer>> retiredStems;
    std::shared_ptr<LoadedTrack> loadedTrack;
    std::shared_ptr<const WaveformData> waveform;
    juce::String loadError;
    juce::File requestedFile;
    int loadGeneration = 0;
    DeckLoadInfo pendingLoadInfo;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Deck)
    JUCE_DECLARE_NON_COPYABLE (Deck)
    JUCE_DECLARE_NON_MOVEABLE (Deck)
};
