#pragma once

#include "updates/HtmlParser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavro::updates
{
/** The rendered news page inside the news view's scrolling viewport: one child component
    per block (text with clickable links, a picture loaded from the web, or a rule), stacked
    from the top at the content's width.

    Pictures load on threads of their own, two at a time, HTTPS only, at most 8 MiB each and
    checked for their size before decoding; a picture that cannot be had collapses its block.
    Links open in the default browser through xdg-open, as absolute http(s) addresses only
    (relative ones are resolved against the page's address). Message thread only.
*/
class NewsContent : public juce::Component
{
public:
    NewsContent();
    ~NewsContent() override;

    /** Called when totalHeight() changes. */
    std::function<void()> onHeightChanged;

    /** Replaces the page; `pageAddress` resolves relative links. */
    void setBlocks (std::vector<HtmlBlock> blocks, const juce::String& pageAddress = {});

    /** The height the blocks need, margins included (16 for an empty page). */
    int totalHeight() const noexcept { return total; }

    /** The clickable areas of the n-th block, in its own coordinates, with their targets. */
    std::vector<std::pair<juce::Rectangle<float>, juce::String>> linkAreas (int block) const;

    /** The address a click on a link with this target opens; empty when it opens nothing. */
    static juce::String linkAddress (const juce::String& href, const juce::String& pageAddress);

    void resized() override;

    /** Stacks the blocks again at the current width (after a picture arrived, or a resize). */
    void restack();

    static constexpr std::int64_t maxPictureBytes = 8 << 20;
    static constexpr std::int64_t maxPicturePixels = 4096 * 4096;

    /** Turns a downloaded picture into an image, on the loader threads: the bounded decoder of
        core/SafeImage.h, refusing more than maxPicturePixels before decoding. Replaceable for
        tests (before any page is shown). */
    static std::function<juce::Image (const void* data, std::size_t size)> pictureDecoder;

private:
    std::vector<std::unique_ptr<juce::Component>> blocks;
    juce::String page;
    int total = 0;
    JUCE_DECLARE_NON_COPYABLE (NewsContent)
};
} // namespace kavro::updates
