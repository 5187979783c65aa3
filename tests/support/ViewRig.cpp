/*
 * Drives a real audio engine block by block for view tests, and turns what components paint into
 * images that can be probed or saved. A test writes a track at the device's rate, loads it onto a
 * deck and then pumps blocks to move time on. Loading and play commands end with one pumped block,
 * so the audio callback has run before the test looks at the deck. The painting, pixel and mouse
 * helpers need no rig: they work on the component or image they are given. The frozen clock
 * changes a value shared by the whole process and puts it back at its end.
 */
#include "tests/support/ViewRig.h"

#include "core/ViewClock.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Signals.h"

#include <cmath>

namespace viewtest
{
//==============================================================================
ViewRig::ViewRig (double sampleRate, int blockSize)
{
    resetStoresAndTokens();
    device = testdevice::open (engine.deviceManager, 2, sampleRate, blockSize);
    jassert (device != nullptr);
}

// Resets the stores once more so that options changed by one test do not reach the next. The
// engine still exists here, as members are destroyed after this body.
ViewRig::~ViewRig()
{
    resetStoresAndTokens();
}

juce::File ViewRig::writeTrack (const juce::String& name, const juce::AudioBuffer<float>& audio)
{
    const auto f = folder.file (name);
    signals::writeFile (f, audio, device->getCurrentSampleRate());
    return f;
}

// The frame count is rounded up, so the track is never shorter than asked.
juce::File ViewRig::writeClickTrack (const juce::String& name, double seconds, double bpm)
{
    const double rate = device->getCurrentSampleRate();
    return writeTrack (name, signals::clicks (bpm, rate, (int) std::ceil (seconds * rate)));
}

bool ViewRig::load (int index, const juce::File& f, const DeckLoadInfo& info)
{
    auto& d = deck (index);
    d.loadTrack (f, engine.trackLoader, info);
    // Waits for the end of Loading rather than for Loaded, so a failed load returns false at once
    // instead of using up the 20 seconds. Messages have to be pumped meanwhile, since the test
    // itself occupies the message thread.
    const bool done = pumpMessagesUntil ([&d] { return d.state.load() != Deck::State::Loading; }, 20000);
    if (! done || d.state.load() != Deck::State::Loaded)
        return false;
    device->pump();
    return true;
}

void ViewRig::togglePlay (int index)
{
    deck (index).togglePlay();
    device->pump();
}

void ViewRig::pumpBlocks (int numBlocks) { device->pumpBlocks (numBlocks); }

// Rounds up to whole blocks: one second at 48000 Hz with 512 frames is 93.75 blocks, so 94 are
// pumped and slightly more than a second passes.
void ViewRig::pumpSeconds (double seconds)
{
    device->pumpBlocks ((int) std::ceil (seconds * device->getCurrentSampleRate() / device->getCurrentBufferSizeSamples()));
}

double ViewRig::blockSeconds() const
{
    return device->getCurrentBufferSizeSamples() / device->getCurrentSampleRate();
}

// Every band is computed from the time of its point alone, so the same arguments give the same
// waveform on each run. At 120 bpm and 150 points per second a beat lasts 0.5 s, or 75 points.
std::shared_ptr<WaveformData> makeWaveform (double seconds, double bpm, double pointsPerSecond)
{
    auto w = std::make_shared<WaveformData>();
    w->pointsPerSecond = pointsPerSecond;
    const auto n = (size_t) std::ceil (seconds * pointsPerSecond);
    w->level.resize (n);
    w->low.resize (n);
    w->mid.resize (n);
    w->high.resize (n);
    const double beat = 60.0 / bpm;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / pointsPerSecond;
        const double inBeat = std::fmod (t, beat) / beat;             // 0 on the beat
        const double bar = std::fmod (t, 4.0 * beat) / (4.0 * beat);  // 0 on the bar
        // A slow swing between 0.1 and 1.0, about 18 s long, that makes distant parts of the track
        // differ in height.
        const double swell = 0.55 + 0.45 * std::sin (t * 0.35);
        // 1 on the beat, then a fast decay: 0.03 halfway to the next beat, where the low band has
        // dropped from about 230 to 7.
        const double kick = std::exp (-inBeat * 7.0);
        const auto byte = [] (double v) { return (std::uint8_t) std::lround (std::clamp (v, 0.0, 1.0) * 255.0); };
        // The first beat of each bar of four gets 0.15 more. At time 0 the sum is 1.0 and the
        // swell 0.55, which gives the byte 140.
        w->level[i] = byte ((0.25 + 0.6 * kick + 0.15 * (bar < 0.25 ? 1.0 : 0.0)) * swell);
        w->low[i] = byte (0.9 * kick);
        w->mid[i] = byte (0.35 + 0.2 * std::sin (t * 3.0));
        w->high[i] = byte (0.6 * (1.0 - kick) * (0.5 + 0.5 * std::sin (t * 11.0)));
    }
    return w;
}

DeckLoadInfo loadInfo (double bpm, std::shared_ptr<const WaveformData> waveform, const juce::String& key)
{
    DeckLoadInfo info;
    info.bpm = bpm;
    info.gridAnchorSeconds = 0.0;
    // Without a tempo there is no beat to count from, so the downbeat becomes -1 instead of the
    // track's start; the anchor stays at 0 either way.
    info.downbeatSeconds = bpm > 0.0 ? 0.0 : -1.0;
    info.key = key;
    info.waveform = std::move (waveform);
    return info;
}

//==============================================================================
FrozenClock::FrozenClock (double ms) : previous (viewclock::frozenMs) { viewclock::frozenMs = ms; }
// Puts back the value found at construction, whatever set() and advance() did in between; nested
// clocks therefore restore correctly when they end in reverse order.
FrozenClock::~FrozenClock() { viewclock::frozenMs = previous; }
void FrozenClock::set (double ms) { viewclock::frozenMs = ms; }
void FrozenClock::advance (double ms) { viewclock::frozenMs += ms; }
double FrozenClock::now() const { return viewclock::frozenMs; }

//==============================================================================
juce::Image paint (juce::Component& component, juce::Colour background)
{
    return paintToImage (component, background);
}

juce::Image paint (juce::Component& component, int width, int height, juce::Colour background)
{
    // The component keeps this size after painting, so a later paint without a size uses it too.
    component.setSize (width, height);
    return paint (component, background);
}

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

// The tolerance is inclusive and applies to each channel separately: with 12, a red of 100 matches
// 112 but not 113. Alpha must match as well, so a transparent pixel is not near an opaque one of
// the same colour.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
           && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;
    // Clipped to the image because reading outside it yields transparent pixels, which a predicate
    // could count.
    const auto a = area.getIntersection (image.getBounds());
    for (int y = a.getY(); y < a.getBottom(); ++y)
        for (int x = a.getX(); x < a.getRight(); ++x)
            count += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Checked first so that the loops can read both images at the same coordinates.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

juce::File screensFolder()
{
    return juce::File (KAVRO_BINARY_DIR).getChildFile ("screens");
}

juce::File writeScreen (const juce::Image& image, const juce::String& name)
{
    return writeScreenshot (image, name);
}

//==============================================================================
ContactSheet::ContactSheet (int numColumns, juce::Colour bg) : columns (std::max (1, numColumns)), background (bg) {}

void ContactSheet::add (const juce::Image& image, const juce::String& caption) { cells.emplace_back (image, caption); }

// Every cell is as large as the widest and the tallest picture, so pictures of mixed sizes stay
// aligned. With no pictures the result is still a valid image, 21 by 10 pixels of background.
juce::Image ContactSheet::render() const
{
    constexpr int gap = 10, captionHeight = 18;
    int cellW = 1, cellH = 1;
    for (auto& [image, caption] : cells)
    {
        cellW = std::max (cellW, image.getWidth());
        cellH = std::max (cellH, image.getHeight());
    }
    // Rounds up: five pictures in three columns need (5 + 2) / 3 = 2 rows. The column count kept
    // at 1 or more by the constructor makes this division possible.
    const int rows = ((int) cells.size() + columns - 1) / columns;
    // A sheet with fewer pictures than columns is only as wide as its pictures need.
    const int cols = std::min (columns, std::max (1, (int) cells.size()));
    juce::Image sheet (juce::Image::ARGB, gap + cols * (cellW + gap), gap + rows * (cellH + captionHeight + gap), true,
                       juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (background);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    for (size_t i = 0; i < cells.size(); ++i)
    {
        // Cells fill row by row: with three columns, the fifth picture (i = 4) lands in column 1
        // of row 1.
        const int x = gap + (int) (i % (size_t) columns) * (cellW + gap);
        const int y = gap + (int) (i / (size_t) columns) * (cellH + captionHeight + gap);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawText (cells[i].second, x, y, cellW, captionHeight - 3, juce::Justification::centredLeft, true);
        g.drawImageAt (cells[i].first, x, y + captionHeight);
    }
    return sheet;
}

//==============================================================================
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                             juce::Point<float> downPosition, bool dragged)
{
    // One time serves for both the event and the press, so a handler sees a single click of zero
    // length, however slowly the test runs.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1,
                             dragged);
}

void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    c.mouseDown (mouseEvent (c, at, mods, at));
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    c.mouseDrag (mouseEvent (c, to, mods, from, true));
}

void release (juce::Component& c, juce::Point<float> from, juce::Point<float> at, juce::ModifierKeys mods)
{
    // Counts as the end of a drag only if the position differs from the press. The button stays in
    // the modifiers, so the handler can tell which one was let go.
    c.mouseUp (mouseEvent (c, at, mods, from, from != at));
}

void wheel (juce::Component& c, juce::Point<float> at, float deltaY, juce::ModifierKeys mods)
{
    // All five fields are set, so the handler gets a plain vertical step with nothing left
    // undefined.
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    c.mouseWheelMove (mouseEvent (c, at, mods, at), details);
}
} // namespace viewtest
