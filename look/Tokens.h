#pragma once

#include <juce_graphics/juce_graphics.h>

/** The design tokens every view paints with: colours, sizes, the render style and the
    compact-layout mode. They are plain globals, read directly at paint time on the message
    thread and written there only (by ThemeManager, the theme rows and the style setters).
*/
namespace tokens
{
// Basis
inline juce::Colour backgroundPrimary{0xff0a0b0e};
inline juce::Colour backgroundPanel{0xff121419};
inline juce::Colour backgroundPanelActive{0xff1a1d24};
inline juce::Colour borderSubtle{0xff262c36};
inline juce::Colour footerBackground{0xff0c0e12};

// Panels & buttons
inline juce::Colour buttonIdle{0xff171a21};
inline juce::Colour insetBox{0xff0d0f14};
inline juce::Colour knobBodyTop{0xff2b303b};
inline juce::Colour knobBodyBottom{0xff131519};
inline juce::Colour knobRim{0xff343b48};
inline juce::Colour faderRail{0xff07080b};
inline juce::Colour faderCapTop{0xff6a7180};
inline juce::Colour faderCapBottom{0xff363d48};
inline juce::Colour faderCapGroove{0xff1b1e24};
inline juce::Colour panelGradientTop{0xff161920};
inline juce::Colour panelGradientBottom{0xff0e1014};
inline juce::Colour tileIdle{0xff161a21};
inline juce::Colour tabBarBackground{0xff0d0f14};
inline juce::Colour tabSeparator{0xff232833};

// Text & accents
inline juce::Colour textPrimary{0xffe9edf3};
inline juce::Colour textSecondary{0xff8a94a6};
inline juce::Colour accentPrimary{0xff35c8d6};
inline juce::Colour accentWarning{0xffffb020};
inline juce::Colour accentDanger{0xffff4b5c};
inline juce::Colour statusReady{0xff3ddc84};
inline juce::Colour boostActive{0xffff9f2e};
inline juce::Colour timeRemainWarm{0xffffd0a0};

// Decks & hot cues
inline juce::Colour deckA{0xff3fa9f5};
inline juce::Colour deckB{0xffff8a3d};
inline juce::Colour deckC{0xff3ddc84};
inline juce::Colour deckD{0xffb07cff};
inline juce::Colour hotcueColours[8]{juce::Colour (0xffff4b5c), juce::Colour (0xffff8a3d), juce::Colour (0xffffc53d),
                                     juce::Colour (0xff3ddc84), juce::Colour (0xff35c8d6), juce::Colour (0xff3fa9f5),
                                     juce::Colour (0xffb07cff), juce::Colour (0xffff6bd6)};
inline juce::Colour ringBezelDark{0xff14161b};
inline juce::Colour ringTick{0xff3a4150};
inline juce::Colour discCentre{0xff1a1d24};
inline juce::Colour discEdge{0xff0b0d11};
inline juce::Colour discRim{0xff495161};

// Waveforms
inline juce::Colour waveformLow{0xffff7a3d};
inline juce::Colour waveformMid{0xff3fa9f5};
inline juce::Colour waveformHigh{0xffe8f4ff};
inline juce::Colour waveBackground{0xff04060a};
inline juce::Colour waveRowSeparator{0xff14181f};
inline juce::Colour waveCoreTint{0xfff6fbff};
inline juce::Colour wavePlayhead{0xfff4f8ff};
inline juce::Colour wavePlayheadGlow{0x5c35c8d6};
inline juce::Colour gridBeatLine{0x73e9edf3};
inline juce::Colour gridDownbeatLine{0xebe9edf3};
inline juce::Colour gridDownbeatHead{0xffff4b5c};
inline juce::Colour gridKickMarker{0xc8ffd24b};
inline juce::Colour stripGridMajor{0x8ce9edf3};
inline juce::Colour stripGridMinor{0x47e9edf3};

// Mixer & meters
inline juce::Colour meterLow{0xff3ddc84};
inline juce::Colour meterMid{0xffffc53d};
inline juce::Colour meterHigh{0xffff4b5c};
inline juce::Colour meterOff{0xff0b0d11};
inline juce::Colour meterFrame{0xff1a1f27};
inline juce::Colour faderTrack{0xff060709};

// Library
inline juce::Colour tableHeaderBackground{0xff0c0e12};
inline juce::Colour tableZebra{0xff161920};
inline juce::Colour tableSelection{0xff14545e};
inline juce::Colour ratingStarOn{0xfff2b632};
inline juce::Colour ratingStarOff{0xff31363f};
inline juce::Colour coverPlaceholder{0xff1a1d24};
inline juce::Colour searchFieldBackground{0xff0c0e12};
inline juce::Colour stripeBackground{0xff0a0c10};
inline juce::Colour stripeLow{0xff34cf62};
inline juce::Colour stripeMid{0xff3467e0};
inline juce::Colour stripeHigh{0xffeef3ff};

// Sizes: the two radii in pixels, the waveform values as fractions.
inline float cornerRadius = 6.0f;
inline float buttonCornerRadius = 5.0f;
inline float waveCoreHeight = 0.42f;
inline float waveCoreMix = 0.55f;
inline float waveSatBase = 0.88f;
inline float waveBriBase = 0.48f;
inline float waveHueDrift = 0.16f;

/** Widget drawing style 0..5: 0 Modern, 1 retro 3D, 2 flat, 3 hardware console, 4 LCD,
    5 minimal for weak computers. Painters draw any other value as 0. */
inline int renderStyle = 0;

/** 0 each view decides by its size, 1 always compact, 2 never compact. */
inline int compactLayoutMode = 0;

/** The display name of a deck ("1".."4"), indexed by deck AND 3. */
juce::String deckLetter (int deck);

/** The Camelot code of a key text ("Am" gives "8A"); empty when the text is not a key. */
juce::String camelotName (const juce::String& key);

/** A colour for a key text, related keys close in hue; textSecondary when not a key. */
juce::Colour keyColour (const juce::String& key);
} // namespace tokens
