#pragma once

#include "audio/AudioEngine.h"
#include "look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/** The small four-segment bar of a deck panel: the bottom row shows the beat of the bar the
    deck is on and how far it is through that beat; the top row shows the same of the sync
    master deck while that plays, so that two decks are seen to line up by beat and bar.
    The bottom row turns warning-coloured when the playing deck is half a beat or more off
    in the bar, danger-coloured when it is more than 0.15 beat off the master's beat.

    Polls the deck's published phases at 30 Hz and repaints only when one of the values it
    shows (quantised to 64ths of a beat) changed. Message thread only.
*/
class BeatPhaseMeter : public juce::Component, public juce::SettableTooltipClient, public FrameTimer
{
public:
    /** What the meter shows. */
    struct State
    {
        bool valid = false;       ///< the deck has a beat grid
        bool noBar = false;       ///< valid, but no downbeat is known
        int beatInBar = -1;       ///< 0..3, -1 without a bar
        int beatFrac64 = 0;       ///< position in the beat, 0..64
        bool masterValid = false; ///< the master row is shown
        int masterBeat = -1;
        int masterFrac64 = 0;
        std::uint8_t alarm = 0;   ///< 0 aligned or not comparable, 1 bar offset, 2 beat offset

        bool operator== (const State&) const = default;
    };

    BeatPhaseMeter (AudioEngine& engine, int deckIndex, juce::Colour colour);

    /** How far two decks are apart, from their beat phases (b, bm) and bar phases (a, am),
        each -1 when unknown: 2 when the beats are more than 0.15 beat apart, else 1 when
        the bars are half a beat or more apart, else 0. `fold` is the deck's beats per master
        beat (2 or 0.5 where sync matched it at double or half tempo): the phases are then
        compared on the finer of the two grids. */
    static std::uint8_t offsetAlarm (double b, double bm, double a, double am, double fold = 1.0);

    /** The deck's beats per master beat from the two tempi in BPM: the power of two nearest
        to their ratio, 1 when either is unknown. */
    static double foldBetween (double deckBpm, double masterBpm);

    /** The state from the deck's and the master's published phases now. */
    State readState() const;

    /** One 30 Hz step: takes the state over and repaints when it changed. Returns whether
        it asked for a repaint. */
    bool tick();

    /** The state the meter paints. */
    const State& getShownState() const noexcept { return shown; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;

private:
    AudioEngine& engine;
    Deck& deck;
    const int deckIndex;
    const juce::Colour colour;
    State shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatPhaseMeter)
};
