#pragma once

#include "vfx/engine/VfxPlaylist.h"

#include <cstdint>

namespace vfx
{
/** Times a playing show: one step per workspace tick decides when the node on air has run
    its length (seconds, beats, bars, phrases of four bars, or never) and which node comes
    next. Pure bookkeeping: the clock and the beat and bar counters come in with each step,
    and putting a node on air is left to the caller. Message thread.
*/
class ShowPlayback
{
public:
    explicit ShowPlayback (juce::int64 randomSeed = juce::Random::getSystemRandom().nextInt64()) : random (randomSeed) {}

    /** Starts the show from its first node at the time nowMs (the first step applies it).
        False, and nothing changes, when the show has no nodes. */
    bool start (const VfxPlaylist& show, double nowMs);

    /** Ends playback; the outputs keep what they show. */
    void stop();

    /** Hands an edited copy of the show to the running playback; its position stays. */
    void replaceShow (const VfxPlaylist& show);

    struct Step
    {
        int apply = -1;     ///< the node to put on air now, -1 for none
        bool ended = false; ///< playback ended in this step
    };

    /** One tick: nowMs from the same clock as start, beats and bars the running counters of
        the audio analysis. Does nothing while stopped. */
    Step step (double nowMs, std::uint64_t beats, std::uint64_t bars);

    bool isPlaying() const noexcept { return playing; }
    int getIndex() const noexcept { return index; }
    const VfxPlaylist& getShow() const noexcept { return show; }

private:
    bool timeIsUp (const PlaylistItem& node, std::uint64_t beats, std::uint64_t bars) const;
    int nextIndex (int current) ;
    void restartTiming (std::uint64_t beats, std::uint64_t bars);

    VfxPlaylist show;
    juce::Random random;
    bool playing = false, running = false, startPending = false;
    int index = 0, repeatCount = 0;
    double elapsed = 0.0, lastTickMs = 0.0;
    std::uint64_t startBeat = 0, startBar = 0, lastBeat = 0;
};
} // namespace vfx
