/*
 * Checks the small HTML reader in three ways: a table of fragments with the blocks and plain text
 * they must give, a comparison of decoded character references with Python's own decoder, and
 * random fragments that only have to keep the rules for runs. The table test turns blocks into
 * short text lines, so a failure shows both sides in readable form. Both random tests start from a
 * fixed seed and therefore repeat the same input on each run. The comparison needs python3 to be
 * installed.
 */
#include "updates/HtmlParser.h"

#include <gtest/gtest.h>

#include <random>

using kavro::updates::HtmlBlock;
using kavro::updates::htmlLiteToPlainText;
using kavro::updates::parseHtmlLite;
using kavro::updates::TextRun;
using Type = HtmlBlock::Type;

namespace
{
// A block written compactly: "H1|Title" or "P|Some |*bold*| text" with *..* bold, _.._ italic,
// [text](href) a link; "HR" and "IMG a.png" for the others.
juce::String describe (const std::vector<HtmlBlock>& blocks)
{
    juce::StringArray out;
    // Indexed by the value of the block type, so the order has to follow the enum; a type added
    // there needs its name in the same place here.
    const char* names[] = { "H1", "H2", "H3", "P", "LI", "HR", "IMG" };
    for (auto& b : blocks)
    {
        juce::String line = names[(int) b.type];
        if (b.type == Type::Image)
            line << " " << b.imageSrc;
        for (auto& r : b.runs)
        {
            // The marks nest in a fixed order, bold innermost and the link outermost: a run with
            // all three reads [_*text*_](href).
            auto text = r.text;
            if (r.bold)
                text = "*" + text + "*";
            if (r.italic)
                text = "_" + text + "_";
            if (r.href.isNotEmpty())
                text = "[" + text + "](" + r.href + ")";
            line << "|" << text;
        }
        out.add (line);
    }
    return out.joinIntoString ("\n");
}
} // namespace

TEST (HtmlParser, ReadsTheSubset)
{
    struct Case
    {
        const char* html;
        const char* blocks;
        const char* plain;
    };
    // Some rows pin down limits. A reference is decoded once, so &amp;lt; ends as &lt; and not as
    // a bracket, and names are case-sensitive, so &AMP; stays. Ten decimal digits are still read
    // as a number, eleven are left as text. A line break becomes a run holding one space and
    // disappears at the start or end of a block. A null plain text means that only the blocks are
    // checked.
    const Case cases[] = {
        { "", "", "" },
        { "  \n \n ", "", "" },
        { "<p>   </p>", "", "" },
        { "Hello", "P|Hello", "Hello" },
        { "<h1>Title</h1><p>Some <b>bold</b> text</p>", "H1|Title\nP|Some |*bold*| text", "Title\nSome bold text" },
        { "<ul><li>x</li><li>y</li></ul>", "LI|x\nLI|y", " - x\n - y" },
        { "<head><title>T</title></head><header>Top</header>", "P|Top", "Top" },
        { "<HEAD>\n<title>T</title></head>x", "P|x", "x" },
        { "a<!-- cut", "P|a", "a" },
        { "a &nbsp; b", "P|a b", "a b" },
        { "&foo; &#0; &#x41; &#65; &amp;lt; &AMP;", "P|&foo; &#0; A A &lt; &AMP;", nullptr },
        { "<p>one<br>two</p>", "P|one| |two", "one two" },
        { "<p>a</p><img src=''><img src=\"a.png\"><p>b</p>", "P|a\nIMG a.png\nP|b", "a\n[img]\nb" },
        { "<a href=x>l</a>m", "P|[l](x)|m", "lm" },
        { "<b>x</p><p>y", "P|*x*\nP|*y*", "x\ny" },
        { "a < b", "P|a |< b", "a < b" },
        { "<BR><Br>x", "P|x", "x" },
        { "<h4>four</h4><h6>six</h6><h2>two</h2>", "H3|four\nH3|six\nH2|two", nullptr },
        { "x<hr>y<hr/>", "P|x\nHR\nP|y\nHR", "x\n----\ny\n----" },
        { "<scr<script>x</script>ipt>gone</script>kept", "P|kept", "kept" },
        { "<!--<!-- x -->-->y", "P|-->y", nullptr },
        { "<img data-src=\"d.png\"><img src=a.png/>", "IMG d.png\nIMG a.png/", nullptr },
        { "<a href=\"unterminated>t</a>", "P|t", nullptr },
        { "<i>it <em>both</em> no", "P|_it _|_both_| no", nullptr },
        { "< ><>x</ p>y", "P|x|y", nullptr },
        { "t\t\r\n  u", "P|t u", nullptr },
        { "<style>p{}</style><script src=x></script>z", "P|z", nullptr },
        { "&#x110000; &#xD800; &#9999999999; &#xfffffffff; &#-5; &#x;", "P|\xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd &#-5; &#x;", nullptr },
        { "&#99999999999999999999999999999;", "P|&#99999999999999999999999999999;", nullptr },
        { "&copy;&mdash;&ndash;&hellip;&quot;&apos;&#39;&lt;&gt;", "P|\xc2\xa9\xe2\x80\x94\xe2\x80\x93\xe2\x80\xa6\"''<>", nullptr },
        { "&abcdefghijkl;x", "P|&abcdefghijkl;x", nullptr },
        { "&#0000000065; &#00000000065;", "P|A &#00000000065;", nullptr },
        // Pages of many short lines: every run was appended to the plain text one at a time.
        { "a<br>a<br>a<br>", "P|a| |a| |a", "a a a" },
    };
    for (auto& c : cases)
    {
        // The table holds raw UTF-8 bytes, so input and expectations are decoded the same way.
        const auto html = juce::String::fromUTF8 (c.html);
        EXPECT_EQ (describe (parseHtmlLite (html)), juce::String::fromUTF8 (c.blocks)) << c.html;
        if (c.plain != nullptr)
        {
            EXPECT_EQ (htmlLiteToPlainText (html), juce::String::fromUTF8 (c.plain)) << c.html;
        }
    }
}

TEST (HtmlParser, DecodesReferencesLikePython)
{
    // Names of the table and numeric references of every plane, decimal and hexadecimal.
    juce::StringArray refs { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&copy;", "&mdash;", "&ndash;", "&hellip;", "&#39;" };
    std::mt19937 random (7);
    for (int i = 0; i < 400; ++i)
    {
        // The remainder runs from 0 to 0x10fffe, so adding one gives 1 to 0x10ffff. Blanks are
        // skipped because the parser collapses them, and the bar because it separates the
        // references. The last mask catches the two final codes of each plane, for example 0x1fffe
        // and 0x1ffff.
        auto code = (int) (random() % 0x10ffff) + 1;
        // Python maps C1 controls and removes other invalid code points; those are not ours to copy.
        if (code <= 0x20 || code == '|' || (code >= 0x7f && code <= 0x9f) || (code >= 0xd800 && code <= 0xdfff) || (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe)
            continue;
        // Even rounds use the decimal form, odd ones the hexadecimal form.
        refs.add (i % 2 == 0 ? "&#" + juce::String (code) + ";" : "&#x" + juce::String::toHexString (code) + ";");
    }
    refs.addArray ({ "&#xD800;", "&#x110000;", "&#9999999999;", "&#xfffffffff;" });

    // Joined into one text, so Python has to be started only once; the bars let part i be matched
    // with reference i.
    const auto input = refs.joinIntoString ("|");
    juce::ChildProcess python;
    // The decoded text is written as UTF-8 bytes, so the result does not depend on the console
    // encoding.
    ASSERT_TRUE (python.start (juce::StringArray { "python3", "-c", "import html,sys; sys.stdout.buffer.write(html.unescape(sys.argv[1]).encode('utf-8'))", input }));
    const auto pythonText = python.readAllProcessOutput();

    auto blocks = parseHtmlLite (input);
    // There are no tags in the input, and a decoded &lt; must not start one, so everything stays
    // in one block.
    ASSERT_EQ (blocks.size(), 1u);
    juce::String ours;
    for (auto& r : blocks[0].runs)
        ours << r.text;
    auto expectedParts = juce::StringArray::fromTokens (pythonText, "|", {});
    auto ourParts = juce::StringArray::fromTokens (ours, "|", {});
    // A lost or extra bar would shift the parts against each other, so the counts are compared
    // before the loop.
    ASSERT_EQ (ourParts.size(), expectedParts.size());
    for (int i = 0; i < ourParts.size(); ++i)
        EXPECT_EQ (ourParts[i], expectedParts[i]) << refs[i];
}

TEST (HtmlParser, RandomFragmentsKeepTheRunInvariants)
{
    // Unfinished pieces such as <div and <!-- are included on purpose, as are &#10; and &#x9;,
    // which decode to a line feed and a tab.
    const char* pieces[] = { "<p>", "</p>", "<b>", "</b>", "<i>", "<a href=x>", "</a>", "<li>", "<ul>", "<h1>", "</h2>", "<br>", "<hr>",
                             "<img src=p.png>", "<!--", "-->", "<script>", "</script>", "<head>", "</head>", "&amp;", "&nbsp;", "&#10;",
                             "&#x9;", " ", "  ", "\n", "\t", "\r\n", "word", "x", "<", ">", "&", ";", "<span>", "\xc3\xa4", "<div", "/" };
    std::mt19937 random (42);
    for (int round = 0; round < 3000; ++round)
    {
        juce::String html;
        // 0 to 39 pieces; with none the input is empty and there is no block to check.
        const auto n = random() % 40;
        for (unsigned i = 0; i < n; ++i)
            html << juce::String::fromUTF8 (pieces[random() % std::size (pieces)]);
        for (auto& block : parseHtmlLite (html))
        {
            if (block.type == Type::Rule || block.type == Type::Image)
            {
                EXPECT_TRUE (block.runs.empty());
                continue;
            }
            // This must stop the test, because front() and back() below are undefined on an empty
            // list.
            ASSERT_FALSE (block.runs.empty()) << html;
            EXPECT_FALSE (block.runs.front().text.startsWithChar (' ')) << html;
            EXPECT_FALSE (block.runs.back().text.endsWithChar (' ')) << html;
            for (auto& r : block.runs)
            {
                EXPECT_TRUE (r.text.isNotEmpty()) << html;
                // White space that comes from a decoded reference has to be collapsed too, not
                // only what stood in the source. Two blanks are looked for within one run; the
                // border between two runs is not checked.
                EXPECT_FALSE (r.text.contains ("  ") || r.text.containsAnyOf ("\t\r\n")) << html;
            }
        }
    }
}
