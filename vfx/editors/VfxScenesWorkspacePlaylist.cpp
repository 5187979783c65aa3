// Playlist playback: items held for seconds, beats, bars or phrases of the analysis clock.
#include "vfx/editors/VfxScenesWorkspace.h"

namespace vfx
{
// Plays the playlist as a state machine advanced by stepPlaylist. Start and next only leave
// requests in flags, and the following step carries them out. A restart marks where the run begins
// in seconds, beats and bars and activates the item's scene. Later steps measure the distance from
// those marks, and when a run ends they either repeat the item or pick the next one by the
// playlist's mode.
void VfxScenesWorkspace::playlistStart()
{
    if (playlist.items.empty())
    {
        playlistPlaying = false;
    }
    else
    {
        playlistRestart = playlistPlaying = true;
        playlistIndex = playlistRepeat = 0;
    }
    livePanel.setPlaying (playlistPlaying);
}

void VfxScenesWorkspace::playlistStop()
{
    playlistPlaying = false;
    livePanel.setPlaying (false);
}

void VfxScenesWorkspace::playlistNext()
{
    if (playlistPlaying && ! playlist.items.empty())
        playlistAdvance = true;
}

void VfxScenesWorkspace::stepPlaylist (double dt)
{
    const auto snapshot = snapshotProvider();
    const auto beat = snapshot.beatCount, bar = snapshot.barCount;
    const auto n = (int) playlist.items.size();
    // All three marks are reset together, so whichever unit the item uses counts from the same
    // moment.
    const auto startRun = [&]
    {
        playlistElapsed = 0.0;
        itemStartBeat = beat;
        itemStartBar = bar;
    };

    // The item count is read anew at each step, so an index beyond a shortened list is not used.
    if (n > 0 && playlistIndex < n)
    {
        if (playlistRestart)
        {
            playlistRestart = false;
            playlistRepeat = 0;
            startRun();
            activateCueToProgram (playlist.items[(size_t) playlistIndex].sceneId);
        }
        else
        {
            // A negative time step counts as zero, so elapsed time never runs backwards.
            playlistElapsed += std::max (0.0, dt);
            // Taken before lastBeat is overwritten; the quantize test needs the beat of the step
            // before.
            const auto previousBeat = lastBeat;
            lastBeat = beat;
            const auto& item = playlist.items[(size_t) playlistIndex];
            bool ends = playlistAdvance;
            if (! ends)
            {
                // Unsigned, so that a counter that went back ends the run at once.
                const auto beats = (std::uint64_t) (beat - itemStartBeat), bars = (std::uint64_t) (bar - itemStartBar);
                // Unit 3 counts phrases of four bars, so a duration of 2 ends after 8 bars. An
                // item with any other unit runs until a skip is requested.
                switch (item.unit)
                {
                    case 0: ends = playlistElapsed >= item.duration; break;
                    case 1: ends = (double) beats >= item.duration; break;
                    case 2: ends = (double) bars >= item.duration; break;
                    case 3: ends = (double) bars >= 4.0 * item.duration; break;
                    default: break;
                }
                // A quantized run that is due waits for a step in which the beat count changed: 10
                // seconds reached mid-beat end on the next beat. Skip requests bypass this wait.
                if (ends && item.quantize && beat == previousBeat)
                    ends = false;
            }
            if (ends)
            {
                playlistAdvance = false;
                ++playlistRepeat;
                // With repeats at 3 the counter restarts the run at 1 and 2 and moves on at 3;
                // values below 1 count as 1. A repeat does not activate the scene again.
                if (playlistRepeat < std::max (1, item.repeats))
                {
                    startRun();
                }
                else
                {
                    playlistRepeat = 0;
                    int next = 0;
                    if (playlist.mode == 0)
                        next = playlistIndex + 1;
                    else if (playlist.mode == 2 || playlist.mode == 3)
                    {
                        // Draws again until the item differs from the current one. A single item
                        // is excluded because that loop would never end; next then stays 0 and the
                        // item plays again.
                        if (n > 1)
                            do
                                next = random.nextInt (n);
                            while (next == playlistIndex);
                    }
                    else
                        next = (playlistIndex + 1) % n;

                    // Only mode 0 can get here, after the last item; the other modes stay below n.
                    // The index is left on the item that played last.
                    if (next >= n)
                    {
                        playlistPlaying = false;
                    }
                    else
                    {
                        playlistIndex = next;
                        startRun();
                        activateCueToProgram (playlist.items[(size_t) playlistIndex].sceneId);
                    }
                }
            }
        }
    }
    livePanel.setCurrentItem (playlistIndex);
    livePanel.setPlaying (playlistPlaying);
}
} // namespace vfx
