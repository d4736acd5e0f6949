/*
 * Checks the settings file reader and the bounded XML parsers beneath it against the framework's
 * own reader and against fixed limits. Well-formed documents are written to disk and read by both
 * readers, whose key and value maps must match. Malformed, oversized, deeply nested or otherwise
 * costly input must come back with a particular status instead of a crash or a hang. Further tests
 * hold the tree parser and the flat parser to the same verdict on names, bound how the cost of
 * escapes grows, and pass nested text through the theme loader.
 */
#include "settings/SettingsFileReader.h"
#include "settings/ThemeManager.h"
#include "testing/CpuTime.h"
#include "testing/HostileFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

namespace
{
using Status = settings::SettingsFileContents::Status;

// Puts all opening tags before all closing tags, so the text is balanced and exactly depth
// elements deep: nested (2) gives <a><a></a></a>, and zero gives an empty string.
juce::String nested (int depth)
{
    juce::String open, close;
    // Each level appends three bytes here and four to close, so both reservations are larger than
    // needed and 100,000 levels are built without regrowing the strings.
    open.preallocateBytes ((size_t)depth * 4);
    close.preallocateBytes ((size_t)depth * 5);
    for (int i = 0; i < depth; ++i)
    {
        open << "<a>";
        close << "</a>";
    }
    return open + close;
}

// The index makes every key distinct, so the document holds exactly count keys. The cases at the
// key limit depend on that, since repeated names would not add to the number of different keys.
juce::String propertiesWithKeys (int count)
{
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (int i = 0; i < count; ++i)
        out << "  <VALUE name=\"key" << i << "\" val=\"" << i << "\"/>\n";
    out << "</PROPERTIES>\n";
    return out.toString();
}

// Every key and value the framework's own properties file loads from the same file.
std::map<juce::String, juce::String> frameworkValues (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // The constructor loads the file, so the values are ready without a separate load call.
    juce::PropertiesFile props (file, options);
    // A map sorts by key, so the comparison with the reader's values does not depend on the order
    // in which either side met them.
    std::map<juce::String, juce::String> values;
    auto& all = props.getAllProperties();
    // The key array and the value array run in parallel, so one index picks a matching pair.
    for (int i = 0; i < all.size(); ++i)
        values[all.getAllKeys()[i]] = all.getAllValues()[i];
    return values;
}

} // namespace

// The framework serves as the reference: no expected values are written out for the documents,
// only agreement is asserted. A document added here must therefore be one that the framework
// itself loads.
TEST (SettingsFileReader, GivesTheSameValuesAsTheFrameworkForWellFormedFiles)
{
    const juce::String theme = ThemeManager::activeColoursText();
    // The repeated name dup, the VALUE without a name and the OTHER element are here because a
    // reader could reasonably treat them in several ways; the framework's choice is the one that
    // counts. The third document covers values held as child XML, as text and as CDATA instead of
    // in a val attribute.
    const char* const documents[] = {
        "<PROPERTIES/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n<PROPERTIES>\n"
        "  <VALUE name=\"plain\" val=\"42\"/>\n"
        "  <VALUE name=\"escaped\" val=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#228;&#x1F600; "
        "&AMP;\"/>\n"
        "  <VALUE name='single' val='it&apos;s \"quoted\" &lt;raw > here'/>\n"
        "  <VALUE name=\"lines\" val=\"one&#13;&#10;two\ttab\"/>\n"
        "  <VALUE name=\"dup\" val=\"first\"/>\n"
        "  <VALUE val=\"nameless\"/>\n"
        "  <VALUE name=\"dup\" val=\"second\"/>\n"
        "  <VALUE name=\"path\" val=\"/home/dj/Musik &amp; Sets/Ä Ö Ü ß.mp3\"/>\n"
        "  <OTHER name=\"ignored\" val=\"x\"/>\n"
        "  <VALUE name=\"empty\" val=\"\"/>\n"
        "  <VALUE name = \"spaced\"   val =  \"ok\"  />\n"
        "</PROPERTIES>\n",
        "<PROPERTIES>\r\n  <VALUE name=\"xml\">\r\n    <Deck index=\"1\" title=\"a &amp; b\"><Cue "
        "at=\"1.5\"/>"
        "<!-- c --><Cue at=\"2\">text &lt;in&gt;\r\n here</Cue></Deck>\r\n  </VALUE>\r\n"
        "  <VALUE name=\"text\">just text &amp; more</VALUE>\n"
        "  <VALUE name=\"cdata\"><![CDATA[<raw> & text]]></VALUE>\n"
        "</PROPERTIES>",
    };

    auto folder = kelvotest::freshFolder ("settings-reader-same");
    int index = 0;
    for (const char* utf8 : documents)
    {
        SCOPED_TRACE (index);
        // The path value contains letters outside ASCII, so the bytes have to be decoded as UTF-8
        // explicitly.
        const auto document = juce::String::fromUTF8 (utf8);
        auto file = folder.getChildFile ("case" + juce::String (index++) + ".settings");
        // The null line ending keeps the mixed \r\n and \n of the documents as written; converting
        // them would remove the difference that the third document tests.
        ASSERT_TRUE (file.replaceWithText (document, false, false, nullptr));

        const auto ours = settings::readSettingsFile (file);
        // Stops at the first failed read, because comparing values means nothing without a good
        // status.
        ASSERT_EQ (ours.status, Status::ok);
        EXPECT_EQ (ours.values, frameworkValues (file));
    }

    // The theme as the program stores it: an XML child, read back as its one-line text.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    auto file = folder.getChildFile ("theme.settings");
    {
        // The inner scope destroys this writer before the file is read back, and the explicit save
        // puts the text on disk first.
        juce::PropertiesFile props (file, options);
        props.setValue ("activeColours", theme);
        props.setValue ("themeIndex", 4);
        ASSERT_TRUE (props.save());
    }
    const auto ours = settings::readSettingsFile (file);
    ASSERT_EQ (ours.status, Status::ok);
    EXPECT_EQ (ours.values, frameworkValues (file));
    // Agreement with the framework alone would still hold if both readers altered the theme in the
    // same way, so the text is also compared with what was stored.
    EXPECT_EQ (ours.values.at ("activeColours"), theme);
}

TEST (SettingsFileReader, RefusesMalformedFilesAndFilesBeyondItsLimits)
{
    struct Case
    {
        const char* name;
        juce::String text;
        Status expected;
    };
    // Several cases sit right at a limit. PROPERTIES and VALUE take two levels themselves, so with
    // a limit of 10, nested (8) just fits and nested (9) reaches level 11. The root counts as an
    // element too, so maxXmlElements children make one too many. In the size case the value alone
    // fills the limit and the markup around it goes over.
    const Case cases[] = {
        { "missing end", "<PROPERTIES>\n  <VALUE name=\"a\" val=\"1\"/>\n  <VAL", Status::unreadable },
        { "open quote", "<PROPERTIES><VALUE name=\"a\" val=\"1/></PROPERTIES>", Status::unreadable },
        { "unquoted value", "<PROPERTIES><VALUE name=a/></PROPERTIES>", Status::unreadable },
        { "open comment", "<PROPERTIES><!-- </PROPERTIES>", Status::unreadable },
        { "other root", "<SETTINGS><VALUE name=\"a\" val=\"1\"/></SETTINGS>", Status::unreadable },
        { "no element", "just text", Status::unreadable },
        { "bad character reference", "<PROPERTIES><VALUE name=\"a\" val=\"&#xZZ;\"/></PROPERTIES>",
          Status::unreadable },
        { "deepest allowed",
          "<PROPERTIES><VALUE name=\"x\">" + nested (settings::maxXmlNestingDepth - 2) +
              "</VALUE></PROPERTIES>",
          Status::ok },
        { "one level deeper",
          "<PROPERTIES><VALUE name=\"x\">" + nested (settings::maxXmlNestingDepth - 1) +
              "</VALUE></PROPERTIES>",
          Status::tooDeep },
        { "100,000 levels", "<PROPERTIES>" + nested (100000) + "</PROPERTIES>", Status::tooDeep },
        { "100,000 unclosed levels", "<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000),
          Status::tooDeep },
        // A value the framework's save would take minutes to read back: each '&' has it search
        // the rest of the text for a ';'.
        { "value of many entities",
          "<PROPERTIES><VALUE name=\"a\" val=\"&lt;a&gt;" + juce::String::repeatedString ("&amp;", 200000) +
              "\"/></PROPERTIES>",
          Status::tooCostly },
        { "value of some entities",
          "<PROPERTIES><VALUE name=\"a\" val=\"&lt;a&gt;" + juce::String::repeatedString ("&amp;", 2000) +
              "\"/></PROPERTIES>",
          Status::ok },
        { "most keys", propertiesWithKeys (settings::maxSettingsKeys), Status::ok },
        { "one key more", propertiesWithKeys (settings::maxSettingsKeys + 1), Status::tooManyKeys },
        { "over the size",
          "<PROPERTIES><VALUE name=\"a\" val=\"" +
              juce::String::repeatedString ("x", (int)settings::maxSettingsFileBytes) + "\"/></PROPERTIES>",
          Status::tooLarge },
        { "many elements",
          "<PROPERTIES>" + juce::String::repeatedString ("<b/>", settings::maxXmlElements) + "</PROPERTIES>",
          Status::tooManyElements },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reads from memory, so these statuses come from the text alone and no file is involved.
        EXPECT_EQ (settings::readSettingsText (c.text).status, c.expected);
    }

    // The loop bound is inclusive, so it adds maxXmlAttributeNames + 1 distinct names to the one
    // already there. Too many attribute names have no status of their own and are reported as
    // unreadable.
    juce::String manyNames ("<PROPERTIES><VALUE name=\"a\"");
    for (int i = 0; i <= settings::maxXmlAttributeNames; ++i)
        manyNames << " n" << i << "=\"\"";
    manyNames << "/></PROPERTIES>";
    EXPECT_EQ (settings::readSettingsText (manyNames).status, Status::unreadable);

    // A file is measured before it is read.
    auto file = kelvotest::freshFolder ("settings-reader-size").getChildFile ("big.settings");
    {
        // The stream has to be closed before the size is checked, or buffered bytes might not have
        // reached the file; the scope sees to that.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // Spaces hold no root element, so parsing them could not succeed. Getting tooLarge instead
        // of unreadable shows that the size was the deciding check.
        out.writeRepeatedByte (' ', (size_t)settings::maxSettingsFileBytes + 1);
    }
    EXPECT_EQ (settings::readSettingsFile (file).status, Status::tooLarge);
    // This sibling is never created. An absent file has its own status, apart from one that exists
    // but cannot be used.
    EXPECT_EQ (settings::readSettingsFile (file.getSiblingFile ("none")).status, Status::missing);
}

TEST (SettingsFileReader, FilesThatAreNotRegularAreUnreadableWithoutBlocking)
{
    // Taken as missing, a FIFO left the framework's properties file to block in open() at start.
    const auto folder = kelvotest::freshFolder ("settings-reader-hostile");
    for (auto kind : kelvotest::hostileFiles())
    {
        SCOPED_TRACE (kelvotest::hostileFileName (kind));
        // The number of the kind gives each planted file its own path, so one kind cannot get in
        // the way of the next.
        const auto file = folder.getChildFile (juce::String ((int)kind) + ".settings");
        ASSERT_TRUE (
            kelvotest::plantHostileFile (file, kind, settings::maxSettingsFileBytes, "<PROPERTIES>"));
        // Created before the read and alive until the end of the iteration, so a read that blocks
        // falls within its scope.
        const kelvotest::Watchdog watchdog (kelvotest::hostileFileName (kind), 60000);
        // Only the oversized kind may report its size; each other kind must be unreadable and in
        // particular not missing, because something does exist at that path.
        EXPECT_EQ (settings::readSettingsFile (file).status,
                   kind == kelvotest::HostileFile::oversized ? Status::tooLarge : Status::unreadable);
    }
}

TEST (SettingsFileReader, ElementAndAttributeNamesFollowTheXmlNameRules)
{
    // A name the rules refuse became an element the framework asserts on and writes out as a file
    // that no reader accepts; both readers refuse it as malformed.
    struct Case
    {
        const char* text;
        bool accepted;
    };
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: written in one piece, \xb7 and the letter b would be read as a single escape.
    const Case cases[] = {
        { "<_x:y.z-1 b.2=\"v\"/>", true },
        { "<\xc3\xa4-tag \xc3\xa9t\xc3\xa9=\"1\"/>", true }, // letters outside ASCII
        { "<a\xc2\xb7"
          "b/>",
          true },                        // a middle dot inside a name
        { "<\xf0\x9f\x98\x80/>", true }, // a character above the BMP
        { "<1a/>", false },
        { "<-a/>", false },
        { "<.a/>", false },
        { "<\xc2\xb7"
          "a/>",
          false },                 // a middle dot first
        { "<a\xc3\x97/>", false }, // the multiplication sign
        { "<a\xe2\x80\xa8"
          "b/>",
          false }, // the line separator
        { "<a 1b=\"x\"/>", false },
        { "<a b=\"x\" -c=\"y\"/>", false },
        { "<a><2b/></a>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const std::string_view utf8 (c.text);
        auto problem = settings::XmlReadProblem::none;
        const auto tree = settings::parseXmlBoundedUtf8 (utf8, &problem);
        // A separate variable for the second parser keeps its verdict from being hidden by the
        // first one's, and the two are then compared.
        auto flatProblem = settings::XmlReadProblem::none;
        const auto flat = settings::parseFlatXmlBoundedUtf8 (utf8, &flatProblem);
        EXPECT_EQ (tree != nullptr, c.accepted);
        EXPECT_EQ (flat.has_value(), c.accepted);
        EXPECT_EQ (problem,
                   c.accepted ? settings::XmlReadProblem::none : settings::XmlReadProblem::malformed);
        EXPECT_EQ (flatProblem, problem);
        // The checks above do not stop the test on failure, so the tree may still be null here
        // even when the case expects it to be accepted.
        if (c.accepted && tree != nullptr)
        {
            // What it writes out reads back the same.
            const auto again = settings::parseXmlBounded (tree->toString());
            ASSERT_NE (again, nullptr);
            // Passing false makes the order of attributes count as well, so writing out and
            // reading back must preserve it.
            EXPECT_TRUE (tree->isEquivalentTo (again.get(), false));
        }
    }
}

TEST (SettingsFileReader, LongEscapedValuesTakeLinearTime)
{
    // The framework's parser copies the whole value once per escape: minutes for a megabyte, and
    // four times the escapes cost sixteen times the work. Linear work takes four times; allow
    // for noise up to eight.
    constexpr int escapes = 200000, sizeFactor = 4;
    constexpr double linearLimit = 2.0 * sizeFactor;
    // The two documents differ only in the number of escape pairs, 200,000 against 50,000, so the
    // markup around them hardly affects the ratio.
    auto document = [] (int n)
    {
        return "<PROPERTIES><VALUE name=\"activeColours\" val=\"" +
               juce::String::repeatedString ("&lt;&amp;", n) + "\"/></PROPERTIES>";
    };
    const auto text = document (escapes), smallText = document (escapes / sizeFactor);
    // One pair, &lt;&amp;, is nine bytes, so 200,000 pairs make 1,800,000 and the surrounding
    // markup takes the text past the bound. This catches a change that would shrink the input and
    // weaken the measurement.
    ASSERT_GT (text.getNumBytesAsUTF8(), 1800000u);

    settings::SettingsFileContents result, smallResult;
    // Both sizes are measured in the same way and only their ratio is judged, so a slower machine
    // does not need a different limit.
    const auto smallMs =
        kelvotest::leastThreadCpuMs (3, [&] { smallResult = settings::readSettingsText (smallText); });
    const auto largeMs = kelvotest::leastThreadCpuMs (3, [&] { result = settings::readSettingsText (text); });
    ASSERT_EQ (result.status, Status::ok);
    ASSERT_EQ (smallResult.status, Status::ok);
    // Checks the decoded text too, so that a fast result which dropped or mangled escapes would
    // not pass.
    EXPECT_EQ (result.values.at ("activeColours"), juce::String::repeatedString ("<&", escapes));
    EXPECT_EQ (smallResult.values.at ("activeColours"),
               juce::String::repeatedString ("<&", escapes / sizeFactor));
    EXPECT_LT (largeMs, linearLimit * smallMs) << smallMs << " ms against " << largeMs << " ms";
}

TEST (SettingsFileReader, DeeplyNestedThemeTextIsRefusedWithoutCrashing)
{
    // Taken first so the test can show that a refused text leaves the active colours as they were.
    const auto before = ThemeManager::activeColoursText();
    EXPECT_FALSE (ThemeManager::applyThemeXml ("<KelvoTheme>" + nested (100000) + "</KelvoTheme>"));
    EXPECT_EQ (ThemeManager::activeColoursText(), before);
    // Applying the current colours must succeed; otherwise the refusal above could come from a
    // loader that accepts nothing.
    EXPECT_TRUE (ThemeManager::applyThemeXml (before));
}

// The first case has the instruction directly before the text; the second adds spaces, a comment
// and an instruction in the middle of a word.
TEST (SettingsFileReader, ProcessingInstructionBeforeTextIsSkipped)
{
    // Before the fix the reader stepped back over the instruction for ever.
    const std::pair<const char*, const char*> cases[] = { { "<a><?pi x?>text</a>", "text" },
                                                          { "<a> <?pi?> <!--c--> te<?pi?>xt</a>", "text" } };
    for (const auto& [text, subText] : cases)
    {
        SCOPED_TRACE (text);
        auto problem = settings::XmlReadProblem::none;
        const auto xml = settings::parseXmlBounded (text, &problem);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (problem, settings::XmlReadProblem::none);
        // Spaces are removed from the result because the second case has some around its markup;
        // what matters is that te and xt are joined with nothing lost between them.
        EXPECT_EQ (xml->getAllSubText().removeCharacters (" "), subText);
    }
    // With no closing ?> the instruction swallows the rest of the input, so the parser must give
    // up and return null instead of searching on.
    EXPECT_EQ (settings::parseXmlBounded ("<a><?pi text</a>"), nullptr);
}
