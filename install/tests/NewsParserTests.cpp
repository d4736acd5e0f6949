/*
 * Feeds small pieces of HTML to the news parser, turns the resulting blocks into short text lines
 * and compares these with a table of expected strings. The helpers for cutting, white space,
 * entities and attributes are also called directly on their edge cases. A last test compares the
 * CPU time of two page sizes, so its limit is a ratio and does not depend on how fast the machine
 * is.
 */
#include "install/NewsParser.h"
#include "testing/CpuTime.h"

#include <gtest/gtest.h>

using namespace kelvo::updates;

namespace
{
// One line per block: its kind, then its runs as "[text]" with b, i and ->href marks.
juce::String describe (const std::vector<HtmlBlock>& blocks)
{
    // Indexed by the numeric value of the block's kind, so the order must match the enum. A new
    // kind without a name here would read past the end.
    static const char* kinds[] = { "H1", "H2", "H3", "P", "LI", "HR", "IMG" };
    juce::StringArray lines;
    for (const auto& b : blocks)
    {
        juce::String line = kinds[b.kind];
        if (b.kind == HtmlBlock::image)
            line << " " << b.src;
        for (const auto& r : b.runs)
        {
            line << " [" << r.text << "]";
            if (r.bold)
                line << "b";
            if (r.italic)
                line << "i";
            if (r.href.isNotEmpty())
                line << "->" << r.href;
        }
        lines.add (line);
    }
    // There is no line end after the last block, and a page without blocks gives an empty string,
    // which the "" cases rely on.
    return lines.joinIntoString ("\n");
}

struct ParseCase
{
    const char* html;
    const char* blocks;
};
} // namespace

TEST (NewsParser, PagesBecomeBlocks)
{
    // Each row fixes one rule. Entities are decoded once, so "&amp;lt;" ends as "&lt;" and not as
    // "<". Unknown names and impossible code points stay as written. A line break becomes a run of
    // one blank, and an image without a source leaves no block.
    const std::vector<ParseCase> cases = {
        { "<p>Hello <b>world</b></p>", "P [Hello ] [world]b" },
        { "bare line", "P [bare line]" },
        { "<p>a</p>  \n\t  <p>b</p>", "P [a]\nP [b]" },
        { "<h2>Title<p>Text", "H2 [Title]\nP [Text]" },
        { "<ul><li>one</li><li>two</ul>", "LI [one]\nLI [two]" },
        { "<hr></hr><img alt=x>", "HR\nHR" },
        { "<a href='x'>q</a><a href=x>u</a><a title=\"t\" href=\"x\">o</a>", "P [q]->x [u]->x [o]->x" },
        { "<a title=\"href=no\" href=\"x\">z</a>",
          "P [z]->no\"" }, // the first "href=" counts, wherever it stands
        { "&amp;lt; &#65;&#x41;&AMP; &bogus; &#0; &#-5; &#xD800; &#x110000; &#99999999999999999999;",
          "P [&lt; AA&AMP; &bogus; &#0; &#-5; &#xD800; &#x110000; &#99999999999999999999;]" },
        { "&abcdefghijkl; &abcdefghijk; &#x2014; &nbsp;x&copy;&hellip;",
          "P [&abcdefghijkl; &abcdefghijk; \xe2\x80\x94 x\xc2\xa9\xe2\x80\xa6]" },
        { "<head><title>T</title></head><header>Top</header>", "P [Top]" },
        { "<HEAD >x</head>y", "P [y]" },
        { "<p>a<script>var x = '<p>';</p>never", "P [a]" },
        { "<style>p{}</style><!-- <p>gone</p> --><P>A<BR>B<br/>C</P><HR/>", "P [A] [ ] [B] [ ] [C]\nHR" },
        { "<img src=pic.png/>", "IMG pic.png/" },
        { "<img src=\"a.png\"></img>", "IMG a.png" },
        { "a < b", "P [a ] [< b]" },
        { "<p> <i>  x </i> </p>", "P [x]i" },
        { "<b>bold<p>still</b>plain", "P [bold]b\nP [still]b [plain]" },
        { "<h4>four</h4><h6>six", "H3 [four]\nH3 [six]" },
        { "<head>", "" },
        { "<p></p><b></b>", "" },
        { "<unknown attr=1>kept</unknown>", "P [kept]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.html);
        EXPECT_EQ (describe (parseNewsHtml (juce::String::fromUTF8 (c.html))),
                   juce::String::fromUTF8 (c.blocks));
    }
}

TEST (NewsParser, HelpersOnTheirOwn)
{
    // The third marker has no end, so everything from it on is cut as well.
    juce::String text ("a<!--x-->b<!--y-->c<!--z");
    removeBetween (text, "<!--", "-->");
    EXPECT_EQ (text, "abc");
    // "<head" must not match "<header>", while the case of the tag does not matter.
    juce::String head ("<header>h</header><Head>x</HEAD>t");
    removeBetween (head, "<head", "</head>");
    EXPECT_EQ (head, "<header>h</header>t");

    // Each run of blanks, tabs and line ends shrinks to one blank, also at the ends, where it is
    // not trimmed. The control character \x01 is no white space and stays.
    EXPECT_EQ (collapseWhitespace (" \t a \r\n b\x01  "), " a b\x01 ");
    EXPECT_EQ (decodeEntities ("&quot;&apos;&gt;&ndash;"), juce::String::fromUTF8 ("\"'>\xe2\x80\x93"));
    // Blanks and a plus sign before the digits are accepted, so 66 gives B and 67 gives C. Without
    // digits the text is kept.
    EXPECT_EQ (decodeEntities ("&#  66;&#+67;&#x;"), "BC&#x;");

    EXPECT_EQ (attributeValue ("img SRC=\"a b\"", "src"), "a b");
    EXPECT_EQ (attributeValue ("img src='a", "src"), "");
    EXPECT_EQ (attributeValue ("img src=", "src"), "");
    // An unquoted value ends at the first blank, and its entities are left undecoded.
    EXPECT_EQ (attributeValue ("img src=a&amp;b c", "src"), "a&amp;b");
    EXPECT_EQ (attributeValue ("img", "src"), "");
}

TEST (NewsParser, LargePagesParseInLinearTime)
{
    // Many unclosed markers used to cost a search from the start each: four times the page then
    // took sixteen times the work. Linear work takes four times; allow for noise up to eight.
    constexpr int small = 5000, sizeFactor = 4;
    constexpr double linearLimit = 2.0 * sizeFactor;
    // Gives n headers that are not closed, then 4n ampersands that start no entity. The ampersands
    // join the last block, so the page has n blocks.
    auto page = [] (int n)
    { return juce::String::repeatedString ("<header>x", n) + juce::String::repeatedString ("&&&&", n); };
    const auto smallPage = page (small), largePage = page (small * sizeFactor);
    size_t smallBlocks = 0, largeBlocks = 0;
    const auto smallMs =
        kelvotest::leastThreadCpuMs (3, [&] { smallBlocks = parseNewsHtml (smallPage).size(); });
    const auto largeMs =
        kelvotest::leastThreadCpuMs (3, [&] { largeBlocks = parseNewsHtml (largePage).size(); });
    // The counts, 5000 and 20000, show that the timed runs parsed the whole page and did not stop
    // early.
    EXPECT_EQ (smallBlocks, (size_t)small);
    EXPECT_EQ (largeBlocks, (size_t)(small * sizeFactor));
    EXPECT_LT (largeMs, linearLimit * smallMs) << smallMs << " ms against " << largeMs << " ms";
}
