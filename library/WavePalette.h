#pragma once

#include "core/WaveformData.h"
#include "look/WaveProfile.h"

#include <juce_graphics/juce_graphics.h>

/** The colour rule of waveform columns, shared by the library's stripes and the deck
    views, and the renderer of the library's mini waveform stripes. */
namespace wavepalette
{
struct ColumnColours
{
    juce::Colour body;
    juce::Colour core;
};

/** The body and core colours of one waveform column. amplitude, lowShare and highShare
    are limited to 0..1. Reads the profile and the design tokens at the time of the call;
    any thread. */
ColumnColours columnColoursFor (const waveprofile::Profile& profile, juce::Colour base, float amplitude, float lowShare,
                                float highShare);

/** Draws a track's mini waveform stripe with the mini profile: an ARGB image of
    max(1, width) by max(1, height), transparent where there is no audio. */
juce::Image renderStripe (const WaveformData& waveform, int width, int height);
} // namespace wavepalette
