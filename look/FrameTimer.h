#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/** A timer for a view that moves (waveforms, meters, play heads, jog wheels, clocks, pulses),
    used like juce::Timer: all of them run on one shared beat of 60 ticks a second.

    With a timer of its own each view asked for its frame at its own moment, so the window was
    drawn once for every view that moved; on the shared beat every view that is due runs in
    the same tick, and all a tick changes is drawn in one frame. Rates are kept as whole
    numbers of ticks, counted from the same tick, so that a 30 Hz view always runs together
    with the 60 Hz ones and a 10 Hz view with both.

    A view that is not showing (a hidden page, a collapsed panel, a minimised window) is not
    called; it catches up on the first tick after it shows again. A view whose timer also does
    work besides drawing asks to be called while hidden. The class that derives from this one
    must be a juce::Component. Message thread only.
*/
class FrameTimer
{
public:
    FrameTimer() = default;
    virtual ~FrameTimer();

    /** Called on the shared beat, about as often as asked for. */
    virtual void timerCallback() = 0;

    /** Starts (or restarts) the calls at about this rate, at most the beat's 60 a second. */
    void startTimerHz (int timesPerSecond);
    /** Starts (or restarts) the calls about every intervalMs milliseconds. */
    void startTimer (int intervalMs);
    void stopTimer() noexcept;
    bool isTimerRunning() const noexcept { return periodTicks > 0; }
    /** The interval the calls run at, in milliseconds; 0 when stopped. */
    int getTimerInterval() const noexcept;

    /** Calls also while the component is not showing; off by default. */
    void setCalledWhileHidden (bool shouldBeCalled) noexcept { calledWhileHidden = shouldBeCalled; }

    /** The beat's rate. */
    static constexpr int ticksPerSecond = 60;

    /** Lets the beat run at 30 ticks a second instead of 60 (any other value counts as 60):
        a view asking for more then runs at 30 Hz, slower ones keep their rates on average.
        For a renderer whose every frame costs the CPU. */
    static void setBeatRate (int ticksPerSecondWanted);
    static int getBeatRate() noexcept;

    /** Draws the component from a picture of its own, as setBufferedToImage does, and holds
        back the repaints its views ask for during a tick of the beat: when the tick ends, its
        parent is asked for all the areas the tick changed in such components, one after the
        other. A renderer that starts a frame at the first repaint it is told of (an OpenGL
        context) is then told of a tick's changes in one burst rather than spread over the
        tick, so that it mostly draws them in one frame, not in one frame and an empty one for
        the repaints that came after it had started. (One box around all of them would always
        make one frame, but fills far more pixels than the empty frame costs.) Repaints outside
        a tick pass at once. Painted by an OpenGL context, the areas that changed are copied
        straight into the context's picture of the window (see openglframe), not drawn from
        the picture as a texture. Off drops the picture. */
    static void setBufferedOnBeat (juce::Component& component, bool shouldBuffer);

private:
    friend class FrameBeat;
    void start (int ticks);

    int periodTicks = 0;
    std::uint64_t nextTick = 0;
    bool calledWhileHidden = false;
    juce::Component* owner = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FrameTimer)
};
