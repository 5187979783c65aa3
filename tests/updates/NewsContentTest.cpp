/*
 * Checks how a list of HTML blocks becomes stacked child components, how their pictures are
 * fetched from a stub web server and how their links are resolved and opened. A test sets a width,
 * hands over blocks and then reads child bounds, painted pixels or the address that reached the
 * opener. Child i belongs to block i, so components are found by position. Pictures arrive while
 * the message loop runs, so a test has to pump messages before it looks at a loaded one.
 */
#include "tests/support/RecordingOpener.h"
#include "tests/updates/UpdatesTestSupport.h"
#include "updates/NewsContent.h"
#include "updates/Worker.h"

#include "look/Tokens.h"

#include <gtest/gtest.h>

using kavro::updates::HtmlBlock;
using kavro::updates::NewsContent;
using kavro::updates::TextRun;
using Type = HtmlBlock::Type;

namespace
{
TextRun run (const juce::String& s, bool bold = false, const juce::String& href = {})
{
    TextRun r;
    r.text = s;
    r.bold = bold;
    r.href = href;
    return r;
}

// Text blocks leave the last field, the picture address, empty; picture blocks leave the runs
// empty.
HtmlBlock text (Type type, std::vector<TextRun> runs) { return { type, std::move (runs), {} }; }
HtmlBlock picture (const juce::String& src) { return { Type::Image, {}, src }; }


// The full height has to be set first, because the tests start with a height of 10 and the image
// takes its size from the component. The fill gives pixels that the content leaves unpainted a
// defined colour to compare with.
juce::Image render (NewsContent& c)
{
    c.setSize (c.getWidth(), c.totalHeight()); // as the news view sizes it
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (tokens::backgroundPrimary);
    c.paintEntireComponent (g, false);
    return image;
}

// Calls the mouse handler directly with a hand-made event, so no window or real pointer is needed.
// The point is in c's own coordinates. With up false it sends a move instead, after which the
// cursor can be read.
void clickAt (juce::Component& c, juce::Point<float> p, bool up = true)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent e (source, p, {}, juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &c, &c, now, p, now, 1, false);
    if (up)
        c.mouseUp (e);
    else
        c.mouseMove (e);
}

// Adds up the red, green and blue differences and ignores alpha. For example (255, 0, 0) against
// (250, 3, 3) gives 5 + 3 + 3 = 11 and is near; a sum of 12 is not.
bool near (juce::Colour a, juce::Colour b) { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 12; }
} // namespace

TEST (NewsContent, StacksTextRulesAndPictures)
{
    NewsContent content;
    content.setSize (600, 10);
    content.setBlocks ({});
    // Without blocks just the margins remain, 8 pixels above and 8 below.
    EXPECT_EQ (content.totalHeight(), 16);

    content.setBlocks ({ text (Type::Heading1, { run ("Title") }), text (Type::Paragraph, { run ("Some "), run ("bold", true), run (" text") }),
                         { Type::Rule, {}, {} }, text (Type::ListItem, { run ("item") }) });
    auto* h1 = content.getChildComponent (0);
    auto* p = content.getChildComponent (1);
    auto* rule = content.getChildComponent (2);
    auto* item = content.getChildComponent (3);
    // The height is taken out of the comparison because it depends on the font.
    EXPECT_EQ (h1->getBounds().withHeight (0), juce::Rectangle<int> (0, 8, 600, 0));
    EXPECT_GT (h1->getHeight(), 16 + 4 + 15);
    EXPECT_EQ (p->getY(), h1->getBottom());
    EXPECT_EQ (p->getWidth(), 600);
    EXPECT_EQ (rule->getHeight(), 21);
    EXPECT_EQ (content.totalHeight(), item->getBottom() + 8);

    const auto image = render (content);
    // The rule's block is 21 pixels high, rows 0 to 20, so row 10 is its middle.
    EXPECT_TRUE (near (image.getPixelAt (300, rule->getY() + 10), tokens::borderSubtle));
    EXPECT_TRUE (near (image.getPixelAt (12, item->getY() + 13), tokens::accentPrimary)) << "the bullet at (10, 11)";

    // A list item wraps 18 pixels earlier than a paragraph of the same text.
    const std::vector<TextRun> words { run (juce::String::repeatedString ("wort ", 40).trim()) };
    // Losing 18 pixels does not change the number of lines at every width, so widths are tried
    // until the two heights differ. The first difference ends the test as passed.
    for (int width = 200; width < 600; width += 7)
    {
        content.setSize (width, 10);
        content.setBlocks ({ text (Type::Paragraph, words), text (Type::ListItem, words) });
        if (content.getChildComponent (0)->getHeight() != content.getChildComponent (1)->getHeight())
            return;
    }
    ADD_FAILURE() << "list items and paragraphs wrapped alike at every width";
}

TEST (NewsContent, LoadsPicturesFromTheWeb)
{
    HttpsStub stub;
    const auto red = juce::Colour (0xffff0000);
    auto serve = [&] (const char* path, juce::MemoryBlock body) {
        HttpsStub::Route r;
        r.body = std::move (body);
        stub.serve (path, r);
    };
    serve ("/wide.png", pngBytes (1000, 500, red));
    serve ("/small.png", pngBytes (100, 50, red));
    serve ("/tall.png", pngBytes (10, 1000, red));
    serve ("/text.png", juce::MemoryBlock ("not a picture", 13));
    // One byte above the limit, the smallest size that must be refused.
    serve ("/huge.png", juce::MemoryBlock ((size_t) NewsContent::maxPictureBytes + 1, true));

    NewsContent content;
    content.setSize (600, 10);
    // Three usable pictures, then five that must fail: not served, not an image, too large,
    // relative with no page address given, and plain http.
    content.setBlocks ({ picture (stub.url ("wide.png")), picture (stub.url ("small.png")), picture (stub.url ("tall.png")),
                         picture (stub.url ("missing.png")), picture (stub.url ("text.png")), picture (stub.url ("huge.png")),
                         picture ("relative.png"), picture ("http://127.0.0.1:1/plain.png") });
    for (auto* c : content.getChildren())
        EXPECT_EQ (c->getHeight(), 96) << "placeholder while loading";
    auto placeholder = render (content);
    // The first block starts below the top margin of 8, so this is a point 20 pixels into its
    // placeholder.
    EXPECT_TRUE (near (placeholder.getPixelAt (20, 8 + 20), tokens::backgroundPanel));

    // A block leaves the placeholder height once its load has ended, well or badly. None of the
    // final heights below is 96, so a block still at 96 is still loading.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        for (auto* c : content.getChildren())
            if (c->getHeight() == 96)
                return false;
        return true;
    }, 30000));
    // A picture has 6 pixels around it, which leaves 600 - 12 = 588 across. So 1000 x 500 shrinks
    // to 588 x 294 and its block is 294 + 12 = 306 high. The small one is not enlarged, 50 + 12 =
    // 62, and the tall one stops at 640 + 12 = 652. Failed pictures collapse to 0.
    const int heights[] = { 306, 62, 652, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (content.getChildComponent (i)->getHeight(), heights[i]) << i;
    EXPECT_EQ (content.totalHeight(), 8 + 306 + 62 + 652 + 8);

    const auto image = render (content);
    // 1000 x 500 drawn 588 x 294 at (6, 6) of its block.
    auto wide = content.getChildComponent (0)->getBounds();
    EXPECT_TRUE (near (image.getPixelAt (wide.getX() + 6, wide.getY() + 6), red));
    // The last column is 6 + 588 - 1 = 593 and the last row 6 + 294 - 1 = 299; the two points
    // after this one lie just outside.
    EXPECT_TRUE (near (image.getPixelAt (wide.getX() + 593, wide.getY() + 299), red));
    EXPECT_FALSE (near (image.getPixelAt (wide.getX() + 595, wide.getY() + 150), red));
    EXPECT_FALSE (near (image.getPixelAt (wide.getX() + 300, wide.getY() + 301), red));
    // 100 x 50 centred; 10 x 1000 squeezed to 10 x 640.
    auto small = content.getChildComponent (1)->getBounds();
    // The left edge is (600 - 100) / 2 = 250, so 248 is still background.
    EXPECT_TRUE (near (image.getPixelAt (small.getX() + 250, small.getY() + 6), red));
    EXPECT_FALSE (near (image.getPixelAt (small.getX() + 248, small.getY() + 20), red));
    auto tall = content.getChildComponent (2)->getBounds();
    EXPECT_TRUE (near (image.getPixelAt (tall.getX() + 295, tall.getY() + 6 + 639), red));
    EXPECT_FALSE (near (image.getPixelAt (tall.getX() + 295, tall.getY() + 6 + 641), red));
    writeScreenshot (image, "news-pictures");
    EXPECT_FALSE (stub.requests().contains ("GET /relative.png"));
}

TEST (NewsContent, ReplacingAPageWithPicturesStillLoadingReturnsAtOnce)
{
    HttpsStub stub;
    HttpsStub::Route stall;
    stall.mode = HttpsStub::Mode::stall;
    stub.serve ("/stall.png", stall);
    {
        NewsContent content;
        content.setSize (600, 10);
        std::vector<HtmlBlock> blocks;
        for (int i = 0; i < 5; ++i)
            blocks.push_back (picture (stub.url ("stall.png")));
        content.setBlocks (blocks);
        // After the first two requests, another 300 ms give a third one time to show up.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stub.requests().size() >= 2; }));
        pumpMessages (300);
        EXPECT_EQ (stub.requests().size(), 2) << "two pictures load at a time";
        // Drops the blocks while two loads are in flight; the content itself goes at the closing
        // brace, before the wait for the threads.
        content.setBlocks ({});
    }
    EXPECT_TRUE (kavro::updates::Worker::waitForAbandonedThreads (10000));
}

TEST (NewsContent, LinksOpenAbsoluteWebAddresses)
{
    RecordingOpener opener;
    NewsContent content;
    // Narrow enough to put the two words of the link on separate lines.
    content.setSize (150, 10);
    const juce::String page = "https://127.0.0.1:8443/news/news.html";
    // The first address is relative to the page's folder, /news/. Its $(x) must reach the opener
    // unchanged, as part of a single argument.
    content.setBlocks ({ text (Type::Paragraph, { run ("Versionshinweise Changelog", false, "notes/1.7.html?a=1&b=$(x)") }),
                         text (Type::Paragraph, { run ("script", false, "javascript:alert(1)") }) },
                       page);

    const auto areas = content.linkAreas (0);
    ASSERT_EQ (areas.size(), 2u) << "a link wrapped over two lines has an area on each";
    auto* block = content.getChildComponent (0);
    for (auto& [area, href] : areas)
    {
        clickAt (*block, area.getCentre(), false);
        EXPECT_EQ (block->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        clickAt (*block, area.getCentre());
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray ({ "https://127.0.0.1:8443/news/notes/1.7.html?a=1&b=$(x)" }));
    }
    clickAt (*block, { 2.0f, 2.0f }, false);
    EXPECT_EQ (block->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    auto* script = content.getChildComponent (1);
    // The refused link still has an area, so the click does land on it. The 200 ms give a wrongly
    // started opener time to report.
    clickAt (*script, content.linkAreas (1).front().first.getCentre());
    pumpMessages (200);
    EXPECT_FALSE (opener.wasCalled()) << "only web addresses open";
}

TEST (NewsContent, EachLinkAmongTextOfOtherStylesOpensItsOwnAddress)
{
    RecordingOpener opener;
    NewsContent content;
    content.setSize (170, 10);
    std::vector<TextRun> runs;
    // Bold and plain text alternate between the links, so the position of a link depends on the
    // widths of differently styled runs before it.
    for (int i = 0; i < 6; ++i)
    {
        runs.push_back (run ("Text ", i % 2 == 0));
        runs.push_back (run ("Verweis " + juce::String (i), false, "https://kavropro.de/" + juce::String (i)));
    }
    content.setBlocks ({ text (Type::Paragraph, runs) });

    const auto areas = content.linkAreas (0);
    // Six is the minimum, since a link that wraps adds a further area.
    ASSERT_GE (areas.size(), 6u);
    // Areas may overlap only when they share an address, which also covers an area compared with
    // itself.
    for (auto& [area, href] : areas)
        for (auto& [other, otherHref] : areas)
            EXPECT_TRUE (href == otherHref || ! area.intersects (other)) << href << " lies over " << otherHref;
    juce::StringArray opened;
    for (auto& [area, href] : areas)
    {
        clickAt (*content.getChildComponent (0), area.getCentre());
        opened.add (opener.waitForArguments()[0]);
        EXPECT_EQ (opened.strings.getLast(), href);
    }
    // The areas of a wrapped link open the same address twice; without the repeats the six must
    // remain in reading order.
    opened.removeDuplicates (false);
    EXPECT_EQ (opened, juce::StringArray ({ "https://kavropro.de/0", "https://kavropro.de/1", "https://kavropro.de/2",
                                            "https://kavropro.de/3", "https://kavropro.de/4", "https://kavropro.de/5" }));
}

TEST (NewsContent, ResolvesLinkAddresses)
{
    const juce::String page = "https://host:8443/dir/news.html?x=1#top";
    // Each pair is a link and its resolved address, where an empty result means the link is
    // refused. "#part" keeps the page's query and replaces #top, "?y=2" keeps the path and
    // replaces the query, and "//cdn/a.html" takes just the scheme from the page.
    const std::pair<const char*, const char*> cases[] = {
        { "https://other/a", "https://other/a" },
        { "HTTP://other/a", "HTTP://other/a" },
        { "//cdn/a.html", "https://cdn/a.html" },
        { "/root.html", "https://host:8443/root.html" },
        { "notes.html", "https://host:8443/dir/notes.html" },
        { "#part", "https://host:8443/dir/news.html?x=1#part" },
        { "?y=2", "https://host:8443/dir/news.html?y=2" },
        { "javascript:alert(1)", "" },
        { "file:///etc/passwd", "" },
        { "mailto:a@b", "" },
        { "https://", "" },
        { "https://a b", "" },
        { "", "" },
    };
    for (auto& [href, expected] : cases)
        EXPECT_EQ (NewsContent::linkAddress (href, page), juce::String (expected)) << href;
    // A page address without a path counts as the root folder; with no page address at all a
    // relative link cannot be resolved.
    EXPECT_EQ (NewsContent::linkAddress ("a.html", "https://host"), "https://host/a.html");
    EXPECT_EQ (NewsContent::linkAddress ("a.html", ""), "");
}

