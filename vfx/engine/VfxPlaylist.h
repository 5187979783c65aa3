#pragma once

#include "vfx/engine/PlaylistItem.h"

#include <vector>

namespace vfx
{
/** A playlist or show: items in playing order and what happens after the last one. */
struct VfxPlaylist
{
    juce::String id;
    juce::String name { "Playlist" };
    int mode = 1; ///< 0 stop (once), 1 loop, 2 shuffle, 3 random (a random item other than the current)
    std::vector<PlaylistItem> items;

    /** Reads a playlist object; a non-object gives a fresh playlist ("Playlist", loop), an
        object without "mode" plays once. Never fails. */
    static VfxPlaylist fromVar (const juce::var& v);

    /** The playlist as an object with the keys "id", "name", "mode", "items". */
    juce::var toVar() const;
};
} // namespace vfx
