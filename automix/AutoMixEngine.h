#pragma once

#include "automix/MixDecision.h"
#include "automix/NextTrackChoice.h"
#include "automix/TrackCompat.h"
#include "automix/TrackContext.h"
#include "automix/TransitionPlan.h"
#include "automix/TransitionSelection.h"
#include "library/TrackList.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioEngine;
class Deck;
class LibraryService;
struct LoadedTrack;

/** The set-plan options of the automatic DJ, filled by the main component's dialog. */
namespace automixplan
{
struct Options
{
    bool plan = false;         ///< planned-set mode on
    int dramaturgy = 0;        ///< energy curve 0..4 of the set planner
    int variant = 1;           ///< 0 "Sicher", 1 "Ausgewogen", 2 "Kreativ"
    double bpmMin = 0.0;       ///< 0 = no bound
    double bpmMax = 0.0;       ///< 0 = no bound
    double preferredBpm = 0.0; ///< carried; planning takes its tempo from the target tempo
    double minutes = 180.0;    ///< wanted set length
};
} // namespace automixplan

/** The automatic DJ: plays a continuous set on decks A and B of the audio engine. One deck is
    the master (the current track, the engine's sync master, pitched to the target tempo), the
    other the incoming deck, which receives the next track, is beat-matched and mixed in; the
    roles swap after every transition. Decks C and D are never touched.

    A 30 Hz timer moves the set on: it starts the first track, asks the library for the next
    one, prepares it, chooses the transition, starts and runs it on faders, EQ and stems, and
    finishes the swap. Library answers and stem results arrive on the message thread and are
    dropped once the engine has been switched off since they were asked for.

    Everything runs on the message thread. The values the audio thread reads are written by
    atomic exchange, transport changes go through the decks' command queues; no lock is taken.
*/
class AutoMixEngine : private juce::Timer
{
public:
    enum State
    {
        Idle = 0,         ///< off
        LoadingFirst = 1, ///< the first track is chosen and loaded onto the master deck
        Playing = 2,      ///< the master plays; the next track is prepared
        Mixing = 3        ///< a transition runs
    };

    /** One entry of a planned set. */
    struct PlannedTrack
    {
        std::int64_t trackId = 0;
        juce::String filePath;
    };

    /** Builds the engine switched off with the target tempo 126; the timer does not run. */
    AutoMixEngine (AudioEngine& audioEngine, LibraryService& library);

    /** Stops the timer and drops every answer still in flight. Touches neither the library
        service nor anything reached through it: the owner may have deleted the service first. */
    ~AutoMixEngine() override;

    //==============================================================================
    // What the main component calls and reads.

    /** Called after every change the user interface shows: switched on or off, target tempo,
        next track loaded, incoming deck prepared, transition started or finished. */
    std::function<void()> onStateChanged;

    /** Switches automatic mixing on (centres the crossfader, adopts a playing deck or starts a
        first track or planned set, runs the 30 Hz timer) or off (the timer stops, answers in
        flight are dropped; decks, faders and EQ stay where they are). Same value: nothing. */
    void setEnabled (bool on);

    /** Where tracks come from: a playlist or collection id (negative = 0 = the whole library),
        or a folder, which wins when not empty. Takes effect at the next pool query. */
    void setSource (std::int64_t playlistId, juce::String folder);

    /** Stores the plan options for the next switch-on or plan. */
    void setPlanOptions (const automixplan::Options& options);

    /** Stores the target tempo clamped to 60..200 and re-pitches the master while running. */
    void setTargetBpm (double bpm);

    bool enabled = false;             ///< automatic mixing is on
    double targetBpm = 126.0;         ///< the set's tempo; the master deck is pitched to it
    bool transitionUsesStems = false; ///< the running transition mixes stems

    //==============================================================================
    // State for views and tests, read only.

    int getState() const noexcept { return state; }
    int getMasterDeck() const noexcept { return masterDeck; }
    int getIncomingDeck() const noexcept { return incomingDeck; }
    std::int64_t getIncomingTrackId() const noexcept { return incomingTrackId; }
    const std::vector<std::int64_t>& getHistory() const noexcept { return history; }
    const std::vector<PlannedTrack>& getPlan() const noexcept { return plan; }
    int getPlanSeed() const noexcept { return planSeed; }
    const transelect::Selection& getSelection() const noexcept { return selection; }
    const automix::TransitionPlan& getTransition() const noexcept { return transition; }
    int getMixBars() const noexcept { return mixBars; }
    bool isStemsReady (int deck) const noexcept { return deck == 0 || deck == 1 ? stemsReady[deck].load() : false; }
    bool isAssistLoopActive() const noexcept { return assistLoopActive; }
    int getAssistLoopPhase() const noexcept { return assistLoopPhase; }

    //==============================================================================
    // Measurements on the live decks. Message thread; they change nothing.

    /** The point where the deck's track is mixed in, in seconds: its cue, else its first beat
        or first audible point, snapped to the bar (or beat) grid; 0 when nothing is known. */
    double mixInSeconds (Deck& deck) const;

    /** The level 0..1 of a waveform band (0 low, 1 mid, else high) around the deck's position. */
    double bandEnergyNow (const Deck& deck, int band) const;

    /** The outgoing vocal-stem level 0..1 of deck 0 or 1 at a time of its track. */
    double vocalEnergyAt (int deck, double seconds) const;

    /** The deck's track condensed for the transition choice; outgoing: cues to leave it,
        else cues to enter it. */
    transelect::TrackCtx buildTrackCtx (Deck& deck, bool outgoing) const;

    /** Scores a rough mono preview of the plan over the two decks' tracks from the given
        starts: 1 is clean, clipping and level dips lower it. */
    double renderPreviewScore (Deck& outgoing, Deck& incoming, double outStart, double inStart, double seconds,
                               const automix::TransitionPlan& mixPlan) const;

    /** What the blend decision needs to know of the two decks' tracks: can their tempi and
        keys meet, are their beat grids confirmed, how well are their sections known and do
        they clash where they will overlap. Stores the pair check. */
    automixdecide::In analysePair (Deck& master, Deck& incoming);

    /** The learned score gate of the transition selection, from the outcome counts. */
    double calibratedGate() const;

    /** The learned outcome counts: "automix_outcomes.json" in the product folder. */
    static juce::File outcomesFile();

    /** Where the master track stands when the next track is ready, in its own seconds. */
    struct MixPoint
    {
        double position = 0.0, length = 0.0;
        double bar = 0.0;         ///< seconds of one bar; 0 without a beat grid
        double anchor = 0.0;      ///< the first downbeat, else the first beat, else 0
        double outroStart = -1.0; ///< the outro's start, -1 when unknown
        int bars = 32;            ///< the length the selection asks for
        int fallbackBars = 32;    ///< the length from the incoming intro, for a mix forced by the end
        bool masterPlaying = true;
        bool loopAssist = true;   ///< a mix without room may stretch the master with a loop
    };

    /** With a beat grid: the bars to start the mix with now, or 0 to wait. The mix starts on
        the last phrase that leaves its length before the outro, shortened to the room there is;
        without room for 8 bars it waits for the assist loop's last bar, or else for the
        track's last 0.3 s. */
    static int mixStartBars (const MixPoint& point);

    /** Below this grid confidence the analysis marks a grid as weak; such a grid is never
        confirmed for a beat-synced mix. */
    static constexpr double weakGridConfidence = 0.6;

    /** Tracks shorter than this are never chosen: a mix into them ends in silence. */
    static constexpr double shortestTrackSeconds = 30.0;

    /** With nothing else to follow, the master's own track is asked for this long before its end. */
    static constexpr double replayBeforeEndSeconds = 60.0;

    /** What a transition leaves of the incoming track after it, in its own seconds. */
    static constexpr double afterMixSeconds = 15.0;

    /** A transition laid onto what the two tracks have left. */
    struct Fit
    {
        double cueInSeconds = 0.0;  ///< where the incoming track enters
        int bars = 0;               ///< the beat-synced length in bars
        double timedSeconds = 12.0; ///< the length of a timed crossfade
    };

    /** Fits a transition of `bars` bars, or a timed crossfade, to the tracks. The incoming
        track (lengthI seconds, one bar barI seconds, 0 without a tempo, its bars counted from
        anchorI) must leave afterMixSeconds to play after the mix: a short one is entered
        earlier, on a bar, and the mix is shortened to 64, 32, 16 or 8 bars, or fewer, to fit
        it. A timed crossfade lasts 12 s at most, no longer than the incoming track leaves room
        for (2 s at least) nor than the outgoing track has left to play (masterLeftSeconds of
        listening time). */
    static Fit fitTransition (double lengthI, double cueInWanted, double barI, double anchorI, int bars, double masterLeftSeconds);

    /** The score bucket 0..4 of an outcome. */
    static int outcomeBucket (double score);

    /** The gate that counts of completed (ok) and all (total) transitions per bucket give. */
    static double gateFor (const int (&total)[5], const int (&ok)[5]);

    /** The highest count of a bucket: five of them still add up inside an int. */
    static constexpr int maxOutcomeCount = 400'000'000;

    /** The counts of a parsed outcome file: a count that is no number in 0..maxOutcomeCount
        reads as 0 (a fraction is cut off), and an ok count never exceeds its total. */
    static void readOutcomes (const juce::var& parsed, int (&total)[5], int (&ok)[5]);

    /** Counts one outcome in its bucket; a full bucket stays full. */
    static void countOutcome (int (&total)[5], int (&ok)[5], int bucket, bool completed);

    //==============================================================================
    /** From now on the engine reads the time in milliseconds from nowMs and runs no timer of
        its own: the caller calls timerCallback() once per 1/30 s of that time. This lets a
        test drive the engine from the audio it pumps, faster than real time. */
    void useExternalClock (std::function<double()> nowMs);

    /** From now on the engine reads the audio callback's load (0..1) from `load` instead of
        the device manager. Audio pumped faster than real time has no load worth the name. */
    void useLoadProbe (std::function<double()> load);

    /** One step of the set (the 30 Hz timer). */
    void timerCallback() override;

    /** True while a library query, a deck load or a stem request the engine made has not come
        back yet. */
    bool isWaitingForAnswers() const;

    /** Seeds the engine's random choices, so that a set can be repeated. */
    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }

private:
    //==============================================================================
    // Lifecycle and the Playing phase
    void tickPlaying();
    void tickLoadingFirst();
    void configureIncoming();
    /** Hands over to the incoming deck. `immediate`: not a finished transition but a switch
        at once because the master stopped; it is logged as such and not counted as an outcome. */
    void finalizeSwap (bool immediate = false);
    void adoptPlayingIncoming();
    void makeMaster (int deck);
    void pitchToTarget (int deck);
    /** The ratio pitchToTarget gives a track of this tempo. */
    double targetRatioFor (double trackTempo) const;
    /** Syncs the incoming deck to the master at the speed it keeps once it is master: the
        octave (a power of two) of the two tempi's ratio is chosen here for the pair, not
        folded by the deck into 0.75..1.5, so the hand-over brings no step in speed. */
    void syncIncomingAtItsOwnSpeed();
    void resetChannel (int deck);
    /** Puts the deck the last swap paused back to a neutral channel with its stems off, once
        it is silent (`force`: at once). Until then its fader stays down and its stems as the
        transition left them: the pause fades over a few milliseconds and a key-locked deck
        still sounds its stretcher's delay, and a channel or stem switch heard there clicks. */
    void releaseOldMaster (bool force);
    static bool deckReady (const Deck& deck);
    void cleanupStemsAndLoops();
    void notifyStateChanged();
    double now() const;
    double callbackLoad() const;
    void dropIncoming (const char* why);
    bool loadHasFailed (const Deck& deck);
    void nothingCanFollow();

    // Track pool and plans
    std::vector<automix::Candidate> candidatesOf (const TrackList& rows) const;
    void queryPool (std::function<void (const TrackList&)> onRows);
    void beginFirstTrack();
    void loadFirstTrack (std::int64_t id, const juce::String& file);
    void firstTrackFailed();
    void prepareNext();
    void chooseFreely (std::int64_t currentId);
    bool loadNextPlanned (std::int64_t currentId);
    void loadNextTrack (std::int64_t id, const juce::String& file);
    void buildPlan (bool startFirst);
    void startPlannedFirstTrack();

    // Outcomes
    void loadOutcomes();
    void recordOutcome (bool completed);

    // Mixing
    void startMixing (int bars);
    void runTransition();
    /** Breaks the transition off and keeps the master. `failed`: the incoming deck could not
        play its track, which is then never offered again; otherwise the user stopped it. */
    void abortTransition (bool failed);
    /** Whether the deck's beat grid meets an independent estimate of the beats from its
        waveform, measured where the track will be heard (from..to, its own seconds). */
    bool beatsConfirmed (const Deck& deck, double from, double to) const;
    double mixPointHarmony (Deck& master, Deck& incoming) const;
    void applyStemCurves (double p, Deck& master, Deck& incoming);
    void applyEqCurves (double p, Deck& master, Deck& incoming);
    bool runTail (Deck& master, Deck& incoming);
    /** Track seconds the assist loop of `loopBeats` beats needs before the end: the loop and
        half a bar. */
    static double assistLoopRoom (double barSeconds, double loopBeats = 16.0) { return (0.25 * loopBeats + 0.5) * barSeconds; }
    void watchdog (Deck& master, Deck& incoming);

    // Stems
    void ensureStemsForDeck (int deck);
    void stemsArrived (int deck, std::shared_ptr<const LoadedTrack> requested, std::shared_ptr<juce::AudioBuffer<float>> stems);

    //==============================================================================
    AudioEngine& audioEngine;
    LibraryService& library;

    int state = Idle;
    int masterDeck = 0;
    int incomingDeck = 1;
    std::int64_t sourcePlaylistId = 0;
    juce::String sourceFolder;
    automixplan::Options planOptions;
    std::vector<PlannedTrack> plan;
    int planCursor = 0;
    int planSeed = 1;
    bool planBuilding = false;
    /** The plan was built since an entry was last taken from it: when such a plan has nothing
        left to give, the free choice steps in instead of yet another plan. */
    bool planFresh = false;
    /** The incoming deck plays by the user's hand, and the set waits for it (logged once). */
    bool waitingForHandPlayedDeck = false;
    /** The deck the set paused itself at the last swap, and when. Until the pause reaches the
        audio thread (a block later, longer on a card with long blocks) that deck still
        reports that it plays, which is no hand of the user's. */
    int ownPauseDeck = -1;
    double ownPauseMs = -1e9;
    /** How long a pause the set sent is taken to be on its way. */
    static constexpr double ownPauseGraceMs = 1000.0;
    /** The deck paused at the last swap whose channel is still to be reset (-1 none), and how
        long after its pause it is silent for sure: a block of a long device buffer, the
        gate's fade and the stretcher's 80 ms. */
    int oldMasterDeck = -1;
    double oldMasterSinceMs = -1e9;
    static constexpr double oldMasterQuietMs = 300.0;
    bool nextRequested = false;
    bool incomingReady = false;
    std::int64_t incomingTrackId = 0;
    double incomingIntroBars = 32.0;
    double masterOutroStart = -1.0;
    std::int64_t outroTrackId = 0;

    // The transition in flight
    double mixStartMs = 0.0;
    /** The master did not play at the mix start: the incoming track comes in at once. */
    bool immediateSwitch = false;
    double mixStartPos = 0.0;
    double barSeconds = 0.0;
    int mixBars = 32;
    double mixSeconds = 0.0;
    /** A timed crossfade whose grids cannot be trusted is kept short and waits this long after
        the mix start, so that it falls between two of the master's beats. */
    double fadeDelayMs = 0.0;
    std::atomic<bool> beatSync { true };
    automix::TransitionPlan transition;
    trackcompat::Result pairCheck;
    automixdecide::Decision decision;
    std::atomic<bool> forceEq { false };
    double lastWatchdogLogMs = -1e9;

    double lastStemCheckMs = -1e9;
    transelect::Selection selection;
    std::int64_t selectionTrackId = 0;
    juce::Random random;
    int outcomeTotal[5] {};
    int outcomeOk[5] {};
    bool outcomesLoaded = false;
    double lastPrepareMs = -1e9;
    std::atomic<bool> stemsReady[2] { false, false };
    // Stem requests are keyed on the decoded track itself: library ids are 0 for files from
    // outside the library, and such a track must neither be asked for again and again nor
    // receive stems meant for another one.
    std::weak_ptr<const LoadedTrack> stemsRequestedFor[2];
    std::vector<float> vocalEnvelope[2];
    double vocalEnvelopeRate[2] { 0.0, 0.0 };

    /** The stem curves of a stem blend, per stem (0 vocals, 1 drums, 2 bass, 3 other). */
    struct StemCurves
    {
        double inStart[4] {}, inEnd[4] {}, outStart[4] {}, outEnd[4] {};
        bool sineCurve[4] {};
    } stemCurves;

    bool assistLoopActive = false;
    int assistLoopPhase = 0;
    std::vector<std::int64_t> history;
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    // A bad incoming or first track must not stall the set: when it was asked for, and how
    // many first tracks failed in a row.
    double nextRequestMs = -1e9;
    int requestDeck = 0;       ///< the deck asked to load
    int requestGeneration = 0; ///< its load generation at the request
    int incomingGeneration = 0; ///< the incoming deck's load generation when it was prepared
    int queriesInFlight = 0;
    /** How far the requested load has come (0 asked, 1 decoding, 2 decoded, not yet ready) and
        since when: each stage has its own patience, so a busy library thread that starts a
        load late does not cost the track. */
    int loadStage = 0;
    double loadStageMs = -1e9;
    /** Tracks that failed to load or to play since the engine was switched on: never offered
        again while it stays on. */
    std::vector<std::int64_t> unplayable;
    bool stemRequestPending[2] { false, false };
    int failedFirstTracks = 0;
    /** First tracks that may fail in a row before the engine switches itself off. */
    static constexpr int maxFailedFirstTracks = 3;

    std::function<double()> clock;
    std::function<double()> loadProbe;
    bool ownTimer = true;

    JUCE_DECLARE_NON_COPYABLE (AutoMixEngine)
};
