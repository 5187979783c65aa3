/*
 * Turns parsed page blocks into child components and keeps them stacked. setBlocks() makes the
 * components; restack() asks each for its height at the current width, places it and reports a
 * changed sum through onHeightChanged. Text blocks record the areas of their links while laying
 * out, and a click looks them up and passes the target through linkAddress() before it opens. A
 * picture block loads on its own worker, and the result comes back to the message thread, where it
 * changes the block's height and causes another restack. The workers share the LoaderSlots
 * counter, guarded by its mutex.
 */
#include "updates/NewsContent.h"
#include "core/DesktopOpener.h"
#include "core/SafeImage.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "updates/Worker.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kavro::updates
{
namespace
{
    using Type = HtmlBlock::Type;

    // At most two pictures load at a time, whatever the page holds.
    class LoaderSlots
    {
    public:
        static LoaderSlots& get()
        {
            static LoaderSlots slots;
            return slots;
        }

        // Waits for a slot and takes it. True obliges the caller to call release(); false means
        // the token was cancelled and nothing was taken.
        bool acquire (const https::CancelToken& token)
        {
            std::unique_lock<std::mutex> guard (lock);
            while (free == 0)
            {
                if (token.isCancelled())
                    return false;
                // Cancelling a token does not signal this condition, so the wait is cut into
                // pieces of 50 ms to look at the token again. After each wake-up free is tested
                // anew, which also covers spurious ones.
                freed.wait_for (guard, std::chrono::milliseconds (50));
            }
            --free;
            return true;
        }

        void release()
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                ++free;
            }
            freed.notify_one();
        }

    private:
        std::mutex lock;
        std::condition_variable freed;
        int free = 2;
    };

    // Type, runs and page stay as constructed, so the layout depends on the width alone. The link
    // areas and paint() use the same indent, topPad and 18 pixel bullet column; if one side
    // changes alone, clicks no longer meet the drawn text.
    class TextBlockComp : public juce::Component
    {
    public:
        TextBlockComp (Type t, std::vector<TextRun> r, const juce::String& pageAddress) : type (t), runs (std::move (r)), page (pageAddress) {}

        int heightFor (int width)
        {
            buildLayout (width);
            return (int) std::ceil (layout.getHeight()) + topPad + bottomPad;
        }

        void buildLayout (int width)
        {
            // restack() asks for the height and then sets the bounds, which calls resized() with
            // the same width; this test spares the second layout.
            if (width == builtFor)
                return;
            builtFor = width;
            // Both side indents go off, and for list items the bullet column: at width 692 a
            // paragraph gets 680 and a list item 662. The floor of 10 keeps the wrap width
            // positive.
            layoutWidth = std::max (10, width - 2 * indent - (type == Type::ListItem ? 18 : 0));
            topPad = type == Type::Heading1 ? 16 : type == Type::Heading2 ? 14 : type == Type::Heading3 ? 10 : 4;
            bottomPad = 4;

            links.clear();
            std::vector<std::pair<juce::Range<int>, juce::String>> linkRanges;
            std::vector<Piece> pieces;
            int position = 0;
            for (auto& run : runs)
            {
                if (run.text.isEmpty())
                    continue;
                const auto font = fontFor (run);
                const auto colour = run.href.isNotEmpty() ? tokens::accentPrimary : colourFor();
                // The attributed text joins neighbours of one font and colour anyway.
                if (pieces.empty() || pieces.back().font != font || pieces.back().colour != colour)
                    pieces.push_back ({ {}, font, colour });
                pieces.back().text.append (run.text.toRawUTF8(), run.text.getNumBytesAsUTF8());
                // Counted in characters, not in the UTF-8 bytes appended above, because the
                // positions are compared with the glyph runs' stringRange: an umlaut takes two
                // bytes but moves position by one.
                const auto length = run.text.length();
                if (run.href.isNotEmpty())
                    linkRanges.push_back ({ { position, position + length }, run.href });
                position += length;
            }
            auto text = pieces.empty() ? juce::AttributedString() : joined (pieces, 0, pieces.size());
            text.setWordWrap (juce::AttributedString::byWord);
            text.setLineSpacing (1.5f);
            layout.createLayout (text, (float) layoutWidth);

            // The link ranges follow each other in the text, as the glyph runs do.
            const auto left = (float) (indent + (type == Type::ListItem ? 18 : 0));
            for (int i = 0; i < layout.getNumLines(); ++i)
            {
                auto& line = layout.getLine (i);
                const auto lineY = line.getLineBoundsY();
                for (auto* glyphRun : line.runs)
                {
                    const auto runRange = glyphRun->stringRange;
                    // Skips the links that end at or before this glyph run: with links [0, 5) and
                    // [12, 20) and a run [12, 16), the first is passed over as 5 <= 12 and the
                    // second matches as 12 < 16. A link wrapped over two lines gets an area on
                    // each.
                    auto link = std::partition_point (linkRanges.begin(), linkRanges.end(),
                                                      [&] (const auto& l) { return l.first.getEnd() <= runRange.getStart(); });
                    for (; link != linkRanges.end() && link->first.getStart() < runRange.getEnd(); ++link)
                    {
                        const auto x = glyphRun->getRunBoundsX() + line.lineOrigin.x;
                        links.push_back ({ { left + x.getStart(), (float) topPad + lineY.getStart(), x.getLength(), lineY.getLength() }, link->second });
                    }
                }
            }
        }

        void resized() override { buildLayout (getWidth()); }

        void paint (juce::Graphics& g) override
        {
            auto left = (float) indent;
            if (type == Type::ListItem)
            {
                g.setColour (tokens::accentPrimary);
                g.fillEllipse ((float) indent + 4.0f, (float) topPad + 7.0f, 5.0f, 5.0f);
                left += 18.0f;
            }
            layout.draw (g, { left, (float) topPad, (float) layoutWidth, layout.getHeight() });
        }

        const juce::String* linkAt (juce::Point<float> p) const
        {
            for (auto& [area, href] : links)
                if (area.contains (p))
                    return &href;
            return nullptr;
        }

        void mouseMove (const juce::MouseEvent& e) override
        {
            setMouseCursor (linkAt (e.position) != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        }

        void mouseUp (const juce::MouseEvent& e) override
        {
            if (auto* href = linkAt (e.position))
                if (auto address = NewsContent::linkAddress (*href, page); address.isNotEmpty())
                    desktopopen::open (address);
        }

        std::vector<std::pair<juce::Rectangle<float>, juce::String>> links;

    private:
        /** Neighbouring runs of one font and colour, their text built in one buffer. */
        struct Piece
        {
            std::string text;
            juce::Font font;
            juce::Colour colour;
        };

        /** The pieces [begin, end) as one attributed text, joined in halves: the attributed
            text walks all its ranges at every append, so appending piece by piece would take
            time growing with the square of their number. */
        static juce::AttributedString joined (const std::vector<Piece>& pieces, std::size_t begin, std::size_t end)
        {
            // One piece ends the recursion. An empty range would never get here, so callers must
            // pass begin < end, which is why buildLayout() handles the block without pieces
            // itself. Five pieces split into [0, 2) and [2, 5).
            if (end - begin == 1)
            {
                juce::AttributedString one;
                const auto& piece = pieces[begin];
                one.append (juce::String::fromUTF8 (piece.text.data(), (int) piece.text.size()), piece.font, piece.colour);
                return one;
            }
            const auto middle = begin + (end - begin) / 2;
            auto text = joined (pieces, begin, middle);
            text.append (joined (pieces, middle, end));
            return text;
        }

        juce::Font fontFor (const TextRun& run) const
        {
            const auto size = type == Type::Heading1 ? 23.0f : type == Type::Heading2 ? 18.0f : type == Type::Heading3 ? 15.0f : 14.5f;
            const bool heading = type == Type::Heading1 || type == Type::Heading2 || type == Type::Heading3;
            const int style = ((heading || run.bold) ? juce::Font::bold : 0) | (run.italic ? juce::Font::italic : 0);
            return juce::Font (size, style);
        }

        juce::Colour colourFor() const
        {
            if (type == Type::Heading2)
                return tokens::accentPrimary;
            if (type == Type::Heading1 || type == Type::Heading3)
                return tokens::textPrimary;
            return tokens::textPrimary.withAlpha (0.92f);
        }

        Type type;
        std::vector<TextRun> runs;
        juce::String page;
        juce::TextLayout layout;
        int layoutWidth = 10, topPad = 4, bottomPad = 4, builtFor = -1;
        const int indent = 6;
    };

    // loadState is 0 while loading, 1 with a picture to draw and 2 after a failure. It changes in
    // arrived(), on the message thread; the worker touches neither it nor image.
    class ImageBlockComp : public juce::Component
    {
    public:
        explicit ImageBlockComp (const juce::String& address) : src (address)
        {
            // The block may be deleted while the request runs, so the worker gets a SafePointer
            // and its own copy of the address, and looks into the pointer only in the call posted
            // to the message thread.
            juce::Component::SafePointer<ImageBlockComp> self (this);
            worker = std::make_unique<Worker> ("NewsImg", [self, address] (https::CancelToken& token) {
                juce::Image picture;
                // The address is tested first, so a refused one takes no slot. It leaves picture
                // null, as a failed request or an empty body does, and arrived() then collapses
                // the block.
                if (https::isHttpsAddress (address) && LoaderSlots::get().acquire (token))
                {
                    https::Options options;
                    options.connectTimeoutMs = 15000;
                    options.maxBodyBytes = NewsContent::maxPictureBytes;
                    juce::MemoryBlock bytes;
                    const auto result = https::getBytes (address, options, &token, bytes);
                    // Given back before decoding, so a slow decode does not hold up the next
                    // download.
                    LoaderSlots::get().release();
                    if (result.ok() && bytes.getSize() > 0)
                        picture = safeimage::decode (bytes.getData(), bytes.getSize(), NewsContent::maxPicturePixels);
                }
                if (token.isCancelled())
                    return;
                juce::MessageManager::callAsync ([self, picture] {
                    if (auto* block = self.getComponent())
                        block->arrived (picture);
                });
            });
            worker->start();
        }

        std::function<void()> onLoaded;

        int heightFor (int width) const
        {
            if (loadState == 1)
                return drawnBounds (width).getHeight() + 12;
            return loadState == 0 ? 96 : 0;
        }

        juce::Rectangle<int> drawnBounds (int width) const
        {
            // A 1200 x 600 picture at width 692 gets w = 680 and h = 0.5 * 680 = 340 at x = 6, and
            // heightFor() returns 352. A picture narrower than the block keeps its width and is
            // centred. The divisor of at least 1 covers an image without width.
            const auto aspect = (float) image.getHeight() / (float) std::max (1, image.getWidth());
            const auto w = std::max (0, std::min (image.getWidth(), width - 12));
            const auto h = juce::jlimit (24, 640, juce::roundToInt (aspect * (float) w));
            return { (width - w) / 2, 6, w, h };
        }

        void paint (juce::Graphics& g) override
        {
            if (loadState == 1)
            {
                g.drawImage (image, drawnBounds (getWidth()).toFloat(), juce::RectanglePlacement::stretchToFit);
                return;
            }
            if (loadState != 0)
                return;
            const auto box = getLocalBounds().reduced (6).toFloat();
            g.setColour (tokens::backgroundPanel);
            g.fillRoundedRectangle (box.withWidth (std::max (0.0f, box.getWidth())).withHeight (std::max (0.0f, box.getHeight())), 4.0f);
            g.setColour (tokens::textSecondary);
            g.setFont (juce::Font (12.0f));
            g.drawText (i18n::Localization::get().translate ("Bild wird geladen..."), getLocalBounds(), juce::Justification::centred, true);
        }

    private:
        void arrived (const juce::Image& picture)
        {
            image = picture;
            // Must be set before onLoaded(), because the restack asks heightFor() for the new
            // height. The callback must not delete this block, as repaint() still follows.
            loadState = picture.isValid() ? 1 : 2;
            if (onLoaded)
                onLoaded();
            repaint();
        }

        juce::String src;
        juce::Image image;
        int loadState = 0;
        std::unique_ptr<Worker> worker; // last: stopped before the rest goes
    };

    class RuleComp : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            g.setColour (tokens::borderSubtle);
            g.fillRect (6, getHeight() / 2, std::max (0, getWidth() - 12), 1);
        }
    };

    bool startsWithWebScheme (const juce::String& s) { return s.startsWithIgnoreCase ("https://") || s.startsWithIgnoreCase ("http://"); }
} // namespace

NewsContent::NewsContent() = default;
NewsContent::~NewsContent() = default;

// Clearing first destroys the old picture blocks together with their workers. page is set before
// the loop because each text block copies it.
void NewsContent::setBlocks (std::vector<HtmlBlock> newBlocks, const juce::String& pageAddress)
{
    blocks.clear();
    page = pageAddress;
    for (auto& block : newBlocks)
    {
        std::unique_ptr<juce::Component> comp;
        if (block.type == Type::Rule)
            comp = std::make_unique<RuleComp>();
        else if (block.type == Type::Image)
        {
            auto picture = std::make_unique<ImageBlockComp> (block.imageSrc);
            // The worker is already running here, but its answer is delivered by the message loop,
            // so it cannot arrive before this method has returned and the block is in place.
            // Capturing this is sound because the content owns the block.
            picture->onLoaded = [this] { restack(); };
            comp = std::move (picture);
        }
        else
            comp = std::make_unique<TextBlockComp> (block.type, std::move (block.runs), page);
        addAndMakeVisible (*comp);
        blocks.push_back (std::move (comp));
    }
    restack();
}

void NewsContent::resized() { restack(); }

void NewsContent::restack()
{
    const auto width = std::max (10, getWidth());
    // Starts below the top margin: a paragraph of 49 and a rule of 21 move y from 8 to 57 to 78,
    // and the total becomes 86.
    int y = 8;
    for (auto& block : blocks)
    {
        int height = 21;
        if (auto* text = dynamic_cast<TextBlockComp*> (block.get()))
            height = text->heightFor (width);
        else if (auto* picture = dynamic_cast<ImageBlockComp*> (block.get()))
            height = picture->heightFor (width);
        block->setBounds (0, y, width, height);
        y += height;
    }
    if (y + 8 != total)
    {
        // Stored before the callback: a listener that resizes this component comes back here
        // through resized(), and that second pass ends only because it finds the total unchanged.
        total = y + 8;
        if (onHeightChanged)
            onHeightChanged();
    }
}

std::vector<std::pair<juce::Rectangle<float>, juce::String>> NewsContent::linkAreas (int block) const
{
    if (auto* text = dynamic_cast<TextBlockComp*> (blocks[(size_t) block].get()))
        return text->links;
    return {};
}

juce::String NewsContent::linkAddress (const juce::String& href, const juce::String& pageAddress)
{
    const auto link = href.trim();
    for (auto c : link)
        if (c <= 0x20 || c == 0x7f)
            return {};
    if (link.isEmpty())
        return {};

    const auto firstDelimiter = link.indexOfAnyOf ("/?#");
    const auto colon = link.indexOfChar (':');
    juce::String address;
    // A colon marks a scheme only ahead of the first slash, question mark or hash: mailto:x has
    // one, a/b:c has none, as its slash at 1 precedes the colon at 3.
    if (colon >= 0 && (firstDelimiter < 0 || colon < firstDelimiter))
        address = link; // has a scheme of its own
    else if (startsWithWebScheme (pageAddress))
    {
        const auto scheme = pageAddress.upToFirstOccurrenceOf ("://", false, false);
        const auto afterScheme = pageAddress.fromFirstOccurrenceOf ("://", false, false);
        const auto origin = scheme + "://" + afterScheme.upToFirstOccurrenceOf ("/", false, false);
        const auto base = pageAddress.upToFirstOccurrenceOf ("#", false, false);
        if (link.startsWith ("//"))
            address = scheme + ":" + link;
        else if (link.startsWithChar ('/'))
            address = origin + link;
        else if (link.startsWithChar ('#'))
            address = base + link;
        else if (link.startsWithChar ('?'))
            address = base.upToFirstOccurrenceOf ("?", false, false) + link;
        else
        {
            // Replaces the last part of the page's path: /a/b.html and c.html give /a/c.html. The
            // query is cut first so that a slash inside it does not count. A page address without
            // any path has no slash to cut at and gets one below.
            const auto path = afterScheme.upToFirstOccurrenceOf ("?", false, false).fromFirstOccurrenceOf ("/", true, false);
            address = origin + path.upToLastOccurrenceOf ("/", true, false) + link;
            if (! path.containsChar ('/'))
                address = origin + "/" + link;
        }
    }
    // Refuses links with another scheme of their own, and relative ones when the page address is
    // no web address, since address is then still empty.
    if (! startsWithWebScheme (address))
        return {};
    const auto host = address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    return host.isEmpty() || host.startsWithChar ('@') ? juce::String() : address;
}
} // namespace kavro::updates
