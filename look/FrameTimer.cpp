#include "look/FrameTimer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

/** The shared beat: one framework timer that calls every running FrameTimer that is due. It
    exists while any FrameTimer runs. */
class FrameBeat final : private juce::Timer
{
public:
    static void add (FrameTimer& t)
    {
        auto& beat = instance();
        if (beat == nullptr)
            beat.reset (new FrameBeat());
        auto& list = beat->timers;
        if (std::find (list.begin(), list.end(), &t) == list.end())
            list.push_back (&t);
        ++beat->running;
    }

    static void remove (FrameTimer& t)
    {
        auto& beat = instance();
        if (beat == nullptr)
            return;
        auto& list = beat->timers;
        if (auto it = std::find (list.begin(), list.end(), &t); it != list.end())
        {
            // Left as a hole while a tick walks the list, so the walk keeps its place.
            *it = nullptr;
            --beat->running;
        }
        if (beat->running == 0 && ! beat->ticking)
            beat.reset();
    }

    ~FrameBeat() override { stopTimer(); }

    static int& rate()
    {
        static int hz = FrameTimer::ticksPerSecond;
        return hz;
    }

    void restart() { startTimerHz (rate()); }

    static FrameBeat* get() { return instance().get(); }

    /** The first tick after the current one that is a whole multiple of the period. */
    static std::uint64_t nextAligned (int period)
    {
        const auto now = get() != nullptr ? get()->tick : 0;
        return (now / (std::uint64_t) period + 1) * (std::uint64_t) period;
    }

private:
    FrameBeat() { restart(); }

    static std::unique_ptr<FrameBeat>& instance()
    {
        static std::unique_ptr<FrameBeat> beat;
        return beat;
    }

    void timerCallback() override
    {
        // At a slower beat each callback stands for several ticks of the full rate.
        tick += (std::uint64_t) (FrameTimer::ticksPerSecond / rate());
        ticking = true;
        // Timers started by a call are appended and wait for the next tick.
        for (size_t i = 0, n = timers.size(); i < n; ++i)
        {
            auto* t = timers[i];
            if (t == nullptr || t->periodTicks <= 0 || tick < t->nextTick)
                continue;
            // Due on whole multiples of the period, so that views of related rates meet.
            const auto period = (std::uint64_t) t->periodTicks;
            t->nextTick = (tick / period + 1) * period;
            if (! t->calledWhileHidden && t->owner != nullptr && ! t->owner->isShowing())
                continue;
            t->timerCallback();
        }
        ticking = false;
        timers.erase (std::remove (timers.begin(), timers.end(), nullptr), timers.end());
        if (running == 0)
            instance().reset(); // deletes this: nothing may follow
    }

    std::vector<FrameTimer*> timers;
    int running = 0;
    bool ticking = false;
    std::uint64_t tick = 0;
};

FrameTimer::~FrameTimer() { stopTimer(); }

void FrameTimer::startTimerHz (int timesPerSecond)
{
    if (timesPerSecond <= 0)
        stopTimer();
    else
        start (std::max (1, (int) std::lround ((double) ticksPerSecond / timesPerSecond)));
}

void FrameTimer::startTimer (int intervalMs)
{
    if (intervalMs <= 0)
        stopTimer();
    else
        start (std::max (1, (int) std::lround (intervalMs * (double) ticksPerSecond / 1000.0)));
}

void FrameTimer::setBeatRate (int ticksPerSecondWanted)
{
    auto& hz = FrameBeat::rate();
    const int wanted = ticksPerSecondWanted == 30 ? 30 : ticksPerSecond;
    if (hz == wanted)
        return;
    hz = wanted;
    if (auto* beat = FrameBeat::get())
        beat->restart();
}

int FrameTimer::getBeatRate() noexcept { return FrameBeat::rate(); }

void FrameTimer::start (int ticks)
{
    if (owner == nullptr)
        owner = dynamic_cast<juce::Component*> (this);
    jassert (owner != nullptr); // the view deriving from FrameTimer must be a component
    if (periodTicks <= 0)
        FrameBeat::add (*this);
    periodTicks = ticks;
    nextTick = FrameBeat::nextAligned (ticks);
}

void FrameTimer::stopTimer() noexcept
{
    if (periodTicks <= 0)
        return;
    periodTicks = 0;
    FrameBeat::remove (*this);
}

int FrameTimer::getTimerInterval() const noexcept { return periodTicks > 0 ? (int) std::lround (periodTicks * 1000.0 / ticksPerSecond) : 0; }
