#pragma once

#include "audio/AudioEngine.h"
#include "core/WaveformData.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The rig for tests of views that follow the audio engine (waveforms, jog wheel, LCD,
    deck panel, mixer, beat-match strip, pad and stem views).

    - ViewRig: a real AudioEngine on the TestAudioDevice (48 kHz, 512-frame blocks unless
      asked otherwise), tracks from WAV files the test writes into a temporary folder,
      loaded through the engine's own track loader; deck commands queued by a view are
      carried out by pumping the real audio callback (pumpBlocks, pumpSeconds). Building
      a rig puts every option store and design token back to its factory value.
    - FrozenClock: freezes the one clock views animate by (viewclock::nowMs), so blinks,
      pulses, tints, turning texts, loading runners and the frame clock paint the same
      on every run; no test sleeps.
    - paint / writeScreen / ContactSheet: a component painted into a juce::Image (no
      window needed), probed by pixel, and written to build/screens/<name>.png for a person
      to look at.
    - press / drag / release / wheel: synthesised mouse events delivered straight to a
      component's handlers, with modifier keys.

    Message thread only (every test runs on it).
*/
namespace viewtest
{
//==============================================================================
class ViewRig
{
public:
    explicit ViewRig (double sampleRate = 48000.0, int blockSize = 512);
    ~ViewRig();

    AudioEngine engine { nullptr };
    TestAudioDevice* device = nullptr;

    Deck& deck (int index) { return engine.getDeck (index); }
    juce::AudioFormatManager& formats() { return engine.trackLoader.getFormatManager(); }

    /** A 16-bit WAV of the buffer at the device rate, in the rig's temporary folder. */
    juce::File writeTrack (const juce::String& name, const juce::AudioBuffer<float>& audio);

    /** A 16-bit stereo WAV of clicks at the tempo (first beat at 0 s) at the device rate,
        in the rig's temporary folder. */
    juce::File writeClickTrack (const juce::String& name, double seconds, double bpm = 120.0);

    /** Any file in the rig's temporary folder (for pictures, broken files and the like). */
    juce::File file (const juce::String& name) const { return folder.file (name); }

    /** Loads the file onto the deck through the engine's loader with the given library data,
        waits until the deck holds it and pumps one block so the audio thread takes it over.
        Returns false when the load failed or took longer than 20 s. */
    bool load (int deck, const juce::File& file, const DeckLoadInfo& info = {});

    /** Presses play (or pause) and pumps one block, so the state has changed on return. */
    void togglePlay (int deck);

    void pumpBlocks (int numBlocks);
    /** Pumps whole blocks covering at least the given device time. */
    void pumpSeconds (double seconds);

    /** Seconds of track time one block advances at ratio 1 (track rate = device rate). */
    double blockSeconds() const;

private:
    TempFolder folder;
};

/** A waveform of the given length, beats of rising level at the tempo with a low band on
    the beat and a high band between beats, points per second as asked. */
std::shared_ptr<WaveformData> makeWaveform (double seconds, double bpm = 120.0, double pointsPerSecond = 150.0);

/** Library data for a deck load: tempo, grid anchor and downbeat at 0, key, waveform. */
DeckLoadInfo loadInfo (double bpm, std::shared_ptr<const WaveformData> waveform = {}, const juce::String& key = {});

//==============================================================================
/** Freezes viewclock::nowMs at a time for its lifetime. */
class FrozenClock
{
public:
    explicit FrozenClock (double ms = 10000.0);
    ~FrozenClock();

    void set (double ms);
    void advance (double ms);
    double now() const;

private:
    double previous;
};

//==============================================================================
/** Paints the component (with its children) at its current size into a new ARGB image,
    over `background` (transparent by default). */
juce::Image paint (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack);

/** Sizes the component first. */
juce::Image paint (juce::Component& component, int width, int height,
                   juce::Colour background = juce::Colours::transparentBlack);

/** The colour of one pixel (unpremultiplied). */
juce::Colour pixel (const juce::Image& image, int x, int y);

/** Whether two colours differ by at most `tolerance` in each of R, G, B (and alpha). */
bool near (juce::Colour a, juce::Colour b, int tolerance = 12);

/** How many pixels of the area satisfy the predicate. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& predicate);

/** Whether two images have the same size and pixels. */
bool sameImage (const juce::Image& a, const juce::Image& b);

/** The folder of the screenshots: build/screens. */
juce::File screensFolder();

/** Writes the image to build/screens/<name>.png and returns the file. */
juce::File writeScreen (const juce::Image& image, const juce::String& name);

/** Several pictures in a grid with a caption above each, written as one screenshot. */
class ContactSheet
{
public:
    explicit ContactSheet (int columns, juce::Colour background = juce::Colour (0xff202329));

    void add (const juce::Image& image, const juce::String& caption);
    juce::Image render() const;
    juce::File write (const juce::String& name) const { return writeScreen (render(), name); }

private:
    int columns;
    juce::Colour background;
    std::vector<std::pair<juce::Image, juce::String>> cells;
};

//==============================================================================
// Mouse: events go straight to the component's handlers, positions are local.

inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                             juce::Point<float> downPosition, bool dragged = false);

void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = left);
/** A drag event from the press position `from` to `to`. */
void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left);
void release (juce::Component& c, juce::Point<float> from, juce::Point<float> at, juce::ModifierKeys mods = left);
void wheel (juce::Component& c, juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {});
} // namespace viewtest
