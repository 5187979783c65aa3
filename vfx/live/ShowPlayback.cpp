/*
 * Keeps a show's position and timing as plain counters that move only when step() is called.
 * start() merely marks the first node as pending; the next step reports it, takes the beat and bar
 * counters as its origin, and later steps compare against that origin. When a node is up, it is
 * either timed again for its next repeat or nextIndex() picks the successor, where -1 ends the
 * show.
 */
#include "vfx/live/ShowPlayback.h"

#include <algorithm>

namespace vfx
{
bool ShowPlayback::start (const VfxPlaylist& newShow, double nowMs)
{
    if (newShow.items.empty())
        return false;
    show = newShow;
    running = startPending = playing = true;
    index = repeatCount = 0;
    lastTickMs = nowMs;
    return true;
}

void ShowPlayback::stop()
{
    playing = running = false;
}

void ShowPlayback::replaceShow (const VfxPlaylist& edited)
{
    // The index may now lie past the end; the next step() corrects that before it reads a node.
    show = edited;
}

void ShowPlayback::restartTiming (std::uint64_t beats, std::uint64_t bars)
{
    elapsed = 0.0;
    startBeat = beats;
    startBar = bars;
}

bool ShowPlayback::timeIsUp (const PlaylistItem& node, std::uint64_t beats, std::uint64_t bars) const
{
    switch (node.unit)
    {
        case 0: return elapsed >= node.duration;
        case 1: return (double) (beats - startBeat) >= node.duration;
        case 2: return (double) (bars - startBar) >= node.duration;
        // A phrase is four bars, so a duration of 2 is up after 8 bars.
        case 3: return (double) (bars - startBar) >= 4.0 * node.duration;
        default: return false;
    }
}

int ShowPlayback::nextIndex (int current)
{
    const auto n = (int) show.items.size();
    switch (show.mode)
    {
        // With three nodes and the last one on air (current 2), this mode gives -1 and ends the
        // show, while the default mode wraps round to 0.
        case 0: return current + 1 < n ? current + 1 : -1;
        case 2:
        case 3:
        {
            // A single node has to be caught here, as the loop below draws until it finds a
            // different index and would never finish.
            if (n == 1)
                return 0;
            int next = current;
            while (next == current)
                next = random.nextInt (n);
            return next;
        }
        default: return (current + 1) % n;
    }
}

ShowPlayback::Step ShowPlayback::step (double nowMs, std::uint64_t beats, std::uint64_t bars)
{
    Step result;
    if (! playing)
        return result;

    const double dt = lastTickMs > 0.0 ? (nowMs - lastTickMs) / 1000.0 : 0.0;
    lastTickMs = nowMs;

    // Nodes removed while playing: an emptied show ends, a shortened one goes on at its last node.
    const auto n = (int) show.items.size();
    if (running && n == 0)
        running = false;
    else if (running && index >= n)
    {
        index = n - 1;
        startPending = true;
    }

    if (running)
    {
        if (startPending)
        {
            startPending = false;
            repeatCount = 0;
            restartTiming (beats, bars);
            lastBeat = beats;
            result.apply = index;
        }
        else
        {
            const auto& node = show.items[(size_t) index];
            // A clock that steps back adds nothing instead of shortening the elapsed time.
            elapsed += std::max (dt, 0.0);
            const auto previousBeat = lastBeat;
            lastBeat = beats;

            bool up = timeIsUp (node, beats, bars);
            // A quantized node that is up waits for a tick in which the beat counter has moved, so
            // the change falls on a beat even when the length is in seconds.
            if (up && node.quantize && previousBeat == beats)
                up = false;

            if (up)
            {
                // With repeats at 3 the count reaches 1 and 2, each restarting the timing without
                // a new apply, and the third end moves on. Values below 1 count as one run.
                if (++repeatCount < std::max (node.repeats, 1))
                    restartTiming (beats, bars);
                else
                {
                    repeatCount = 0;
                    const int next = nextIndex (index);
                    if (next < 0)
                        running = false;
                    else
                    {
                        index = next;
                        restartTiming (beats, bars);
                        result.apply = next;
                    }
                }
            }
        }
    }

    if (! running)
    {
        playing = false;
        result.ended = true;
    }
    return result;
}
} // namespace vfx
