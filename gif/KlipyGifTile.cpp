/*
 * Shows one hit and plays its preview: showThumbnail() brings the pictures, the browser's timer
 * drives advance(), and paint() draws the frame at frameIndex. The tile has neither a timer nor a
 * thread of its own. A click hands its item to the browser.
 */
#include "gif/KlipyGifTile.h"

#include "gif/KlipyGifBrowser.h"
#include "look/Tokens.h"

namespace
{
// Frames shorter than this are held this long: browsers treat tiny delays the same way,
// and many GIFs rely on it.
constexpr double minHoldMs = 20.0;
// A tile that fell behind (a stalled message thread) catches up by at most this many
// frames per tick instead of racing through the animation.
constexpr int maxStepsPerTick = 6;

constexpr float cornerRadius = 5.0f;
constexpr int titleHeight = 18;
} // namespace

KlipyGifTile::KlipyGifTile (KlipyGifBrowser& owner, klipy::GifItem hit) : browser (owner), item (std::move (hit))
{
    setTooltip (item.title);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

KlipyGifTile::~KlipyGifTile() = default;

void KlipyGifTile::showThumbnail (std::vector<media::Frame> thumbnailFrames, juce::Image stillPicture)
{
    if (thumbnailFrames.empty())
        still = std::move (stillPicture);
    else
    {
        frames = std::move (thumbnailFrames);
        // Reset together with the frames: paint() and advance() index the vector without a range
        // check of their own.
        frameIndex = 0;
        elapsedMs = 0;
    }
    // Set even when no picture came; paint() then shows "—" instead of "…".
    loaded = true;
    repaint();
}

bool KlipyGifTile::advance (double ms)
{
    if (frames.size() < 2)
        return false;

    elapsedMs += ms;
    int steps = 0;
    // The hold is read anew for each frame. With delays of 10 ms, held for 20, a tick of 33.3 ms
    // steps one frame and leaves 13.3; the next has 46.7, steps two and leaves 6.7.
    for (auto hold = juce::jmax (minHoldMs, (double) frames[(size_t) frameIndex].delayMs);
         elapsedMs >= hold && steps < maxStepsPerTick;
         hold = juce::jmax (minHoldMs, (double) frames[(size_t) frameIndex].delayMs))
    {
        elapsedMs -= hold;
        frameIndex = (frameIndex + 1) % (int) frames.size();
        ++steps;
    }

    if (steps == 0)
        return false;
    repaint();
    return true;
}

void KlipyGifTile::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void KlipyGifTile::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void KlipyGifTile::mouseUp (const juce::MouseEvent& e)
{
    // Nothing may follow pick() here: a cached GIF reaches onPicked and onClose within this call,
    // and the opener may delete the browser and its tiles.
    if (! e.mouseWasDraggedSinceMouseDown() && getLocalBounds().contains (e.getPosition()))
        browser.pick (item);
}

void KlipyGifTile::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (juce::jmin (2.0f, getWidth() / 2.0f), juce::jmin (2.0f, getHeight() / 2.0f));
    g.setColour (tokens::insetBox);
    g.fillRoundedRectangle (area, cornerRadius);

    auto pictureArea = area;
    // The title takes its strip first, so on a very low tile the picture gives way.
    const auto titleArea = pictureArea.removeFromBottom (juce::jmin ((float) titleHeight, pictureArea.getHeight()));
    const auto& picture = frames.empty() ? still : frames[(size_t) frameIndex].image;
    if (picture.isValid())
    {
        g.drawImageWithin (picture, juce::roundToInt (pictureArea.getX()), juce::roundToInt (pictureArea.getY()),
                           juce::roundToInt (pictureArea.getWidth()), juce::roundToInt (pictureArea.getHeight()),
                           juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (tokens::textSecondary.withAlpha (0.6f));
        g.setFont (juce::Font (13.0f));
        g.drawText (juce::String::fromUTF8 (loaded ? "—" : "…"), pictureArea, juce::Justification::centred, false);
    }

    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (11.0f));
    g.drawText (item.title, titleArea.withTrimmedLeft (3.0f).withWidth (juce::jmax (0.0f, titleArea.getWidth() - 6.0f)),
                juce::Justification::centredLeft, true);

    g.setColour (hovered ? tokens::accentPrimary : tokens::borderSubtle);
    g.drawRoundedRectangle (area, cornerRadius, hovered ? 1.6f : 1.0f);
}
