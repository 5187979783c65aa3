#pragma once

#include "gif/GifDecoder.h"
#include "gif/KlipyClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class KlipyGifBrowser;

/** One hit in the GIF browser's grid: its animated (or still) thumbnail above its title.
    A click picks the hit. Message thread only. */
class KlipyGifTile : public juce::Component, public juce::SettableTooltipClient
{
public:
    KlipyGifTile (KlipyGifBrowser& owner, klipy::GifItem hit);
    ~KlipyGifTile() override;

    const klipy::GifItem& getItem() const noexcept { return item; }

    /** Takes the answer of the thumbnail job: the frames of the animated preview, or when
        there are none the still picture (possibly invalid, then "—" is shown). */
    void showThumbnail (std::vector<media::Frame> thumbnailFrames, juce::Image stillPicture);

    /** Lets `ms` of time pass on an animated thumbnail: frames whose hold time (their delay,
        at least 20 ms) has run out are stepped over, at most 6 at a time, and what is left
        carries over. Repaints and returns true when the frame changed. */
    bool advance (double ms);

    const std::vector<media::Frame>& getFrames() const noexcept { return frames; }
    int getFrameIndex() const noexcept { return frameIndex; }
    bool isLoaded() const noexcept { return loaded; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    KlipyGifBrowser& browser;
    klipy::GifItem item;
    juce::Image still;
    std::vector<media::Frame> frames;
    int frameIndex = 0;
    double elapsedMs = 0;
    bool loaded = false;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE (KlipyGifTile)
};
