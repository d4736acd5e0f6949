#include "settings/EmbeddedResources.h"
#include "settings/ThemeManager.h"

#include "testing/HostileFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
struct ThemeTest : ::testing::Test
{
    void SetUp() override
    {
        ThemeManager::applyBuiltInTheme (0);
        ThemeManager::themesFolder().deleteRecursively();
    }
    void TearDown() override { ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex); }
};

std::uint32_t argb (const theme::ColourToken& t)
{
    return t.load();
}

// The values the default theme file must carry, straight from the token table.
ThemeManager::Snapshot defaultThemeFileValues()
{
    ThemeManager::Snapshot s;
    int i = 0;
#define KELVO_FILE_COLOUR(id, label, group, def, file) s.colours.set (i++, file);
    KELVO_THEME_COLOUR_TOKENS (KELVO_FILE_COLOUR)
#undef KELVO_FILE_COLOUR
    i = 0;
#define KELVO_FILE_FLOAT(id, label, group, lo, hi, step, def, file) s.floats.set (i++, file);
    KELVO_THEME_FLOAT_TOKENS (KELVO_FILE_FLOAT)
#undef KELVO_FILE_FLOAT
    return s;
}

void expectSnapshotsEqual (const ThemeManager::Snapshot& a, const ThemeManager::Snapshot& b)
{
    ASSERT_EQ (a.colours.size(), b.colours.size());
    ASSERT_EQ (a.floats.size(), b.floats.size());
    auto& table = ThemeManager::colourProperties();
    for (int i = 0; i < a.colours.size(); ++i)
        EXPECT_EQ (a.colours[i], b.colours[i]) << table[(size_t)i].identifier;
    for (int i = 0; i < a.floats.size(); ++i)
        EXPECT_EQ (std::memcmp (&a.floats.getReference (i), &b.floats.getReference (i), sizeof (float)), 0)
            << ThemeManager::floatProperties()[(size_t)i].identifier;
}

juce::String themeText (const juce::String& children)
{
    return "<?xml version=\"1.0\"?><KelvoTheme name=\"t\" version=\"1\">" + children + "</KelvoTheme>";
}
} // namespace

TEST (ThemeTokens, TablesKeepTheirOrderGroupsAndDefaults)
{
    auto& colours = ThemeManager::colourProperties();
    auto& floats = ThemeManager::floatProperties();
    ASSERT_EQ (colours.size(), 75u);
    ASSERT_EQ (floats.size(), 7u);
    EXPECT_STREQ (colours.front().identifier, "backgroundPrimary");
    EXPECT_STREQ (colours.back().identifier, "stripeHigh");
    EXPECT_EQ (colours.front().value, &theme::backgroundPrimary);
    EXPECT_STREQ (floats[2].identifier, "waveCoreHeight");
    EXPECT_FLOAT_EQ (floats[6].maximum, 0.5f);

    // Groups run in this order, each one contiguous.
    const char* groups[] = { "Basis",     "Panels & Buttons", "Text & Akzente", "Decks & Hotcues",
                             "Waveforms", "Mixer & Meter",    "Library" };
    const int firstRows[] = { 0, 5, 19, 27, 44, 58, 64 };
    for (int g = 0; g < 7; ++g)
    {
        const int end = g + 1 < 7 ? firstRows[g + 1] : 75;
        for (int row = firstRows[g]; row < end; ++row)
            EXPECT_EQ (juce::String::fromUTF8 (colours[(size_t)row].group),
                       juce::String::fromUTF8 (groups[g]))
                << row;
    }

    int translucent = 0;
    for (auto& p : colours)
        if ((p.defaultValue >> 24) != 0xff)
            ++translucent;
    EXPECT_EQ (translucent, 6);
    EXPECT_EQ (ThemeManager::colourProperties()[51].defaultValue, 0x5c35c8d6u); // wavePlayheadGlow
}

TEST_F (ThemeTest, IndexIsClamped)
{
    ThemeManager::applyBuiltInTheme (-5);
    EXPECT_EQ (ThemeManager::currentBuiltInTheme(), 0);
    EXPECT_EQ (argb (theme::backgroundPrimary), 0xff0a0b0eu);
    ThemeManager::applyBuiltInTheme (99);
    EXPECT_EQ (ThemeManager::currentBuiltInTheme(), 22);
    EXPECT_EQ (argb (theme::backgroundPrimary), 0xff000000u);
}

TEST_F (ThemeTest, DerivedColoursFollowTheDarkAndLightRules)
{
    struct Case
    {
        int theme;
        theme::ColourToken* token;
        std::uint32_t expected;
        const char* why;
    };
    const Case cases[] = {
        { 0, &theme::backgroundPanelActive, 0xff484a4eu, "ff121419 brighter 0.3, truncated" },
        { 0, &theme::knobBodyTop, 0xff7e7f82u, "ff121419 brighter 0.85" },
        { 0, &theme::knobBodyBottom, 0xff101216u, "ff121419 darker 0.1" },
        { 0, &theme::faderCapGroove, 0xff181c22u, "ff262c36 darker 0.55" },
        { 0, &theme::footerBackground, 0xff0c0d11u, "ff0a0b0e towards ff121419 by 0.3" },
        { 0, &theme::wavePlayheadGlow, 0x5c35c8d6u, "accent at alpha 5c" },
        { 0, &theme::gridDownbeatLine, 0xebe9edf3u, "text at alpha eb" },
        { 0, &theme::deckB, 0xffff8a3du, "not derived: default" },
        { 21, &theme::backgroundPanelActive, 0xff949494u, "light: ffc1c1c1 darker 0.3" },
        { 21, &theme::knobBodyTop, 0xffafafafu, "light: ffc1c1c1 darker 0.1" },
        { 21, &theme::faderRail, 0xffafafafu, "light: ffcfcfcf darker 0.18" },
        { 21, &theme::waveCoreTint, 0xff232323u, "light: the text colour" },
        { 21, &theme::wavePlayhead, 0xff232323u, "light: the text colour" },
        { 20, &theme::backgroundPanelActive, 0xff555555u, "Minimal Dark is dark: ff232323 brighter 0.3" },
    };
    for (auto& c : cases)
    {
        ThemeManager::applyBuiltInTheme (c.theme);
        EXPECT_EQ (argb (*c.token), c.expected) << c.theme << ": " << c.why;
    }

    int lightThemes = 0;
    for (auto& row : ThemeManager::builtInThemes())
        if (ThemeManager::perceivedBrightness (juce::Colour (row.background)) > 0.55)
            ++lightThemes;
    EXPECT_EQ (lightThemes, 1);
}

TEST_F (ThemeTest, BuiltInThemeResetsEverythingFirst)
{
    theme::deckA.store (0xff123456u);
    theme::cornerRadius.store (11.0f);
    ThemeManager::applyBuiltInTheme (3);
    EXPECT_EQ (argb (theme::deckA), 0xff3fa9f5u);
    EXPECT_FLOAT_EQ (theme::cornerRadius.load(), 6.0f);
}

TEST_F (ThemeTest, DefaultThemeEndsWithTheEmbeddedFileValues)
{
    ThemeManager::applyBuiltInTheme (22);
    EXPECT_EQ (argb (theme::knobBodyTop), 0xff141414u);
    EXPECT_EQ (argb (theme::deckB), 0xffff0000u);
    EXPECT_FLOAT_EQ (theme::cornerRadius.load(), 1.0f);
    EXPECT_FLOAT_EQ (theme::buttonCornerRadius.load(), 1.0f);
    expectSnapshotsEqual (ThemeManager::Snapshot(), defaultThemeFileValues());
}

TEST_F (ThemeTest, EmbeddedDefaultThemeIsExactlyWhatTheWriterProduces)
{
    auto expected = defaultThemeFileValues().toXml ("Kelvo 2026 II")->toString();
    int size = 0;
    const char* data = findEmbeddedResource (ThemeManager::defaultThemeResource, size);
    ASSERT_NE (data, nullptr);
    const auto actual = juce::String::fromUTF8 (data, size);
    if (actual != expected)
    {
        // Lets a changed token table be carried into resources/ by copying this file.
        auto out = juce::File (KELVO_BINARY_DIR).getChildFile ("kelvo_2026_ii.kelvotheme.expected");
        out.replaceWithText (expected, false, false, nullptr);
        FAIL() << "resources/kelvo_2026_ii.kelvotheme differs from the token table; expected text written to "
               << out.getFullPathName();
    }
    EXPECT_TRUE (actual.contains ("argb=\"5c00e5ff\""));
    EXPECT_TRUE (actual.contains ("value=\"0.4199999868869781\""));
}

TEST_F (ThemeTest, SnapshotRestoresEveryTokenBitForBit)
{
    theme::waveHueDrift.store (std::nextafter (0.16f, 1.0f));
    theme::ratingStarOff.store (0x01020304u);
    const ThemeManager::Snapshot before;
    ThemeManager::applyBuiltInTheme (21);
    before.apply();
    expectSnapshotsEqual (ThemeManager::Snapshot(), before);

    // A shorter snapshot leaves the remaining tokens alone.
    ThemeManager::Snapshot shorter;
    shorter.colours.resize (1);
    shorter.colours.set (0, 0xff010101u);
    shorter.floats.clear();
    shorter.apply();
    EXPECT_EQ (argb (theme::backgroundPrimary), 0xff010101u);
    EXPECT_EQ (argb (theme::ratingStarOff), 0x01020304u);
    EXPECT_EQ (theme::waveHueDrift.load(), std::nextafter (0.16f, 1.0f));
}

TEST_F (ThemeTest, ThemeTextEntriesAreReadOneByOne)
{
    struct Case
    {
        const char* children;
        theme::ColourToken* colour;
        std::uint32_t expectedColour;
        theme::FloatToken* floatToken;
        float expectedFloat;
    };
    // Theme 0 is applied before each case: accentPrimary ff35c8d6, cornerRadius 6.
    const Case cases[] = {
        { "<Colour name='accentPrimary' argb='ff112233'/>", &theme::accentPrimary, 0xff112233u, nullptr, 0 },
        // A missing or garbled colour keeps the token's colour (it used to turn transparent black).
        { "<Colour name='accentPrimary'/>", &theme::accentPrimary, 0xff35c8d6u, nullptr, 0 },
        { "<Colour name='accentPrimary' argb=''/>", &theme::accentPrimary, 0xff35c8d6u, nullptr, 0 },
        { "<Colour name='accentPrimary' argb='#ff-11:22 33'/>", &theme::accentPrimary, 0xff35c8d6u, nullptr,
          0 },
        { "<Colour name='accentPrimary' argb='zz112233'/>", &theme::accentPrimary, 0xff35c8d6u, nullptr, 0 },
        { "<Colour name='accentPrimary' argb='abff112233'/>", &theme::accentPrimary, 0xff35c8d6u, nullptr,
          0 },
        { "<Colour name='accentPrimary' argb=' 0a0B0c '/>", &theme::accentPrimary, 0x000a0b0cu, nullptr, 0 },
        { "<Colour name='AccentPrimary' argb='ff112233'/>", &theme::accentPrimary, 0xff35c8d6u, nullptr, 0 },
        { "<Colour name='accentPrimary' argb='ff000001'/><Colour name='accentPrimary' argb='ff000002'/>",
          &theme::accentPrimary, 0xff000002u, nullptr, 0 },
        { "<Shade name='accentPrimary' argb='ff112233'/>", &theme::accentPrimary, 0xff35c8d6u, nullptr, 0 },
        { "<Float name='cornerRadius' value='3.5'/>", nullptr, 0, &theme::cornerRadius, 3.5f },
        { "<Float name='cornerRadius'/>", nullptr, 0, &theme::cornerRadius, 6.0f },
        { "<Float name='cornerRadius' value='rund'/>", nullptr, 0, &theme::cornerRadius, 6.0f },
        { "<Float name='cornerRadius' value='nan'/>", nullptr, 0, &theme::cornerRadius, 6.0f },
        { "<Float name='cornerRadius' value='inf'/>", nullptr, 0, &theme::cornerRadius, 6.0f },
        { "<Float name='cornerRadius' value='1e30'/>", nullptr, 0, &theme::cornerRadius, 16.0f },
        { "<Float name='cornerRadius' value='-4'/>", nullptr, 0, &theme::cornerRadius, 0.0f },
        { "<Float name='waveHueDrift' value=' 0.25 '/>", nullptr, 0, &theme::waveHueDrift, 0.25f },
        { "<Float name='noSuchToken' value='3'/>", nullptr, 0, &theme::cornerRadius, 6.0f },
    };
    for (auto& c : cases)
    {
        ThemeManager::applyBuiltInTheme (0);
        const ThemeManager::Snapshot before;
        ASSERT_TRUE (ThemeManager::applyThemeXml (themeText (c.children))) << c.children;

        const ThemeManager::Snapshot after;
        auto& colours = ThemeManager::colourProperties();
        for (size_t i = 0; i < colours.size(); ++i)
        {
            if (colours[i].value == c.colour)
                EXPECT_EQ (after.colours[(int)i], c.expectedColour) << c.children;
            else
                EXPECT_EQ (after.colours[(int)i], before.colours[(int)i])
                    << c.children << " changed " << colours[i].identifier;
        }
        auto& floats = ThemeManager::floatProperties();
        for (size_t i = 0; i < floats.size(); ++i)
        {
            if (floats[i].value == c.floatToken)
                EXPECT_FLOAT_EQ (after.floats[(int)i], c.expectedFloat) << c.children;
            else
                EXPECT_EQ (after.floats[(int)i], before.floats[(int)i]) << c.children;
        }
    }
}

TEST_F (ThemeTest, ForeignOrBrokenThemeTextChangesNothing)
{
    const ThemeManager::Snapshot before;
    for (auto* text : { "", "not xml at all", "<Theme><Colour name='accentPrimary' argb='ff000000'/></Theme>",
                        "<KelvoTheme><Colour name='accentPrimary' argb='ff000000'/>" })
        EXPECT_FALSE (ThemeManager::applyThemeXml (text)) << text;
    EXPECT_FALSE (ThemeManager::applyThemeXml (themeText ("<Colour name='accentPrimary' argb='ff000000'/>" +
                                                          juce::String::repeatedString (" ", 2 << 20))));
    expectSnapshotsEqual (ThemeManager::Snapshot(), before);
}

TEST_F (ThemeTest, ActiveColoursTextRoundTrips)
{
    ThemeManager::applyBuiltInTheme (8);
    theme::stripeLow.store (0x00abcdefu);
    const ThemeManager::Snapshot before;
    const auto text = ThemeManager::activeColoursText();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("name=\"auto\""));
    // Alpha 0 is written without leading zeros and still reads back.
    EXPECT_TRUE (text.contains ("argb=\"abcdef\""));

    ThemeManager::applyBuiltInTheme (21);
    ASSERT_TRUE (ThemeManager::applyThemeXml (text));
    expectSnapshotsEqual (ThemeManager::Snapshot(), before);
}

TEST_F (ThemeTest, SavedThemesRoundTripThroughTheThemesFolder)
{
    ThemeManager::applyBuiltInTheme (5);
    const ThemeManager::Snapshot saved;
    ASSERT_TRUE (ThemeManager::saveTheme ("  My:Theme ", saved));

    const auto file = ThemeManager::themesFolder().getChildFile ("MyTheme.kelvotheme");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (ThemeManager::themeFile ("My:Theme"), file);
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "My:Theme");

    ThemeManager::applyBuiltInTheme (0);
    ThemeManager::Snapshot loaded;
    ASSERT_TRUE (ThemeManager::loadThemeFile (file, loaded));
    expectSnapshotsEqual (loaded, saved);
    EXPECT_EQ (argb (theme::backgroundPrimary), 0xff0a0b0eu); // loading applies nothing

    EXPECT_TRUE (ThemeManager::listSavedThemes().contains ("My:Theme"));
}

TEST_F (ThemeTest, BlankNamesAndBadFilesAreRefused)
{
    const ThemeManager::Snapshot s;
    EXPECT_FALSE (ThemeManager::saveTheme ("", s));
    EXPECT_FALSE (ThemeManager::saveTheme ("   ", s));
    EXPECT_FALSE (ThemeManager::themesFolder().exists());

    auto folder = kelvotest::freshFolder ("badthemes");
    auto notXml = folder.getChildFile ("a.kelvotheme");
    notXml.replaceWithText ("nope");
    auto huge = folder.getChildFile ("b.kelvotheme");
    huge.replaceWithText (themeText (juce::String::repeatedString ("<!-- padding -->", 70000)));

    ThemeManager::Snapshot result;
    result.colours.set (0, 0x12345678u);
    for (auto& f : { notXml, huge, folder.getChildFile ("missing.kelvotheme"), folder })
    {
        EXPECT_FALSE (ThemeManager::loadThemeFile (f, result)) << f.getFileName();
        EXPECT_EQ (result.colours[0], 0x12345678u);
    }
}

TEST_F (ThemeTest, SavedThemeListIsNaturalSortedAndSkipsBrokenFiles)
{
    const ThemeManager::Snapshot s;
    for (auto* name : { "Theme 10", "theme 9", "Alpha" })
        ASSERT_TRUE (ThemeManager::saveTheme (name, s));

    auto folder = ThemeManager::themesFolder();
    folder.getChildFile ("broken.kelvotheme").replaceWithText ("kein XML");
    folder.getChildFile ("other.kelvotheme").replaceWithText ("<Other name='x'/>");
    folder.getChildFile ("Nameless.kelvotheme").replaceWithText ("<KelvoTheme version='1'/>");
    folder.getChildFile ("Empty.kelvotheme").replaceWithText ("<KelvoTheme name=''/>");
    folder.getChildFile ("copy.kelvotheme").replaceWithText ("<KelvoTheme name='Alpha'/>");
    folder.getChildFile ("notes.txt").replaceWithText ("<KelvoTheme name='Txt'/>");
    folder.getChildFile ("dir.kelvotheme").createDirectory();

    const juce::StringArray expected{ "", "Alpha", "Nameless", "theme 9", "Theme 10" };
    EXPECT_EQ (ThemeManager::listSavedThemes().joinIntoString ("|"), expected.joinIntoString ("|"));
}

TEST_F (ThemeTest, HostileFilesInTheThemesFolderAreSkippedWithoutBlocking)
{
    ASSERT_TRUE (ThemeManager::saveTheme ("Real", ThemeManager::Snapshot()));
    const auto folder = ThemeManager::themesFolder();
    std::vector<juce::File> planted;
    for (auto kind : kelvotest::hostileFiles())
    {
        planted.push_back (
            folder.getChildFile ("x" + juce::String ((int)kind) + ThemeManager::themeFileExtension));
        ASSERT_TRUE (kelvotest::plantHostileFile (planted.back(), kind, ThemeManager::maxThemeFileBytes,
                                                  "<KelvoTheme name='Hostile'>"))
            << kelvotest::hostileFileName (kind);
    }

    const kelvotest::Watchdog watchdog ("reading hostile theme files", 60000);
    // The list the settings page shows, and the import of each file by hand.
    EXPECT_EQ (ThemeManager::listSavedThemes().joinIntoString ("|"), "Real");
    ThemeManager::Snapshot result;
    result.colours.set (0, 0x12345678u);
    for (const auto& file : planted)
    {
        EXPECT_FALSE (ThemeManager::loadThemeFile (file, result)) << file.getFileName();
        EXPECT_EQ (result.colours[0], 0x12345678u);
    }
}

TEST_F (ThemeTest, DeckColoursAndRenderStyleNames)
{
    theme::deckA = 0xff000001u;
    theme::deckB = 0xff000002u;
    theme::deckC = 0xff000003u;
    theme::deckD = 0xff000004u;
    const std::pair<int, juce::uint32> decks[] = {
        { 0, 0xff000001u }, { 1, 0xff000002u }, { 2, 0xff000003u },
        { 3, 0xff000004u }, { 4, 0xff000001u }, { -1, 0xff000001u }
    };
    for (auto [deck, argb] : decks)
        EXPECT_EQ (ThemeManager::deckColour (deck).getARGB(), argb) << deck;

    EXPECT_EQ (ThemeManager::renderStyleName (0), "Modern");
    EXPECT_EQ (ThemeManager::renderStyleName (3), "Hardware / Konsole");
    EXPECT_EQ (ThemeManager::renderStyleName (5), "Minimal (schwache PCs)");
    EXPECT_EQ (ThemeManager::renderStyleName (6), "Modern");
    EXPECT_EQ (ThemeManager::renderStyleName (-1), "Modern");
}

TEST_F (ThemeTest, ThemeFilesReportTheirRenderStyleAndGoThroughTheBoundedReader)
{
    auto folder = kelvotest::freshFolder ("theme-render-style");
    struct Case
    {
        const char* root;
        bool loads;
        std::optional<int> style;
    };
    const Case cases[]{
        { "<KelvoTheme name='a' renderStyle='3'>", true, 3 },
        { "<KelvoTheme name='a' renderStyle='9'>", true, 9 }, // the caller clamps
        { "<KelvoTheme name='a' renderStyle='-2'>", true, -2 },
        { "<KelvoTheme name='a' renderStyle=' 4 '>", true, 4 },
        { "<KelvoTheme name='a'>", true, std::nullopt },
        { "<KelvoTheme name='a' renderStyle='modern'>", true, std::nullopt },
        { "<KelvoTheme name='a' renderStyle='2.5'>", true, std::nullopt },
        { "<KelvoTheme name='a' renderStyle='99999999999999'>", true, std::nullopt },
        { "<Other renderStyle='3'>", false, std::nullopt },
    };
    for (const auto& c : cases)
    {
        auto file = folder.getChildFile ("t.kelvotheme");
        const juce::String root (c.root);
        const auto tag = root.fromFirstOccurrenceOf ("<", false, false)
                             .upToFirstOccurrenceOf (" ", false, false)
                             .upToFirstOccurrenceOf (">", false, false);
        ASSERT_TRUE (
            file.replaceWithText (root + "<Colour name='accentPrimary' argb='ff010203'/></" + tag + ">"));
        ThemeManager::Snapshot result;
        std::optional<int> style = 77;
        EXPECT_EQ (ThemeManager::loadThemeFile (file, result, &style), c.loads) << c.root;
        if (c.loads)
        {
            EXPECT_EQ (style, c.style) << c.root;
            EXPECT_EQ (result.colours[21], 0xff010203u) << c.root; // accentPrimary
        }
    }

    // Nesting beyond the reader's depth is refused without touching the stack.
    auto deep = folder.getChildFile ("deep.kelvotheme");
    ASSERT_TRUE (deep.replaceWithText ("<KelvoTheme>" + juce::String::repeatedString ("<a>", 100000) +
                                       juce::String::repeatedString ("</a>", 100000) + "</KelvoTheme>"));
    ThemeManager::Snapshot result;
    EXPECT_FALSE (ThemeManager::loadThemeFile (deep, result));
    EXPECT_FALSE (ThemeManager::applyThemeXml (deep.loadFileAsString()));
}

TEST_F (ThemeTest, SavedThemeFilesKeepEachFileAndTheNameItCarries)
{
    const ThemeManager::Snapshot s;
    ASSERT_TRUE (ThemeManager::saveTheme ("Alpha", s));
    auto folder = ThemeManager::themesFolder();
    folder.getChildFile ("renamed.kelvotheme").replaceWithText ("<KelvoTheme name='Beta'/>");
    folder.getChildFile ("copy.kelvotheme").replaceWithText ("<KelvoTheme name='Alpha'/>");

    std::vector<std::pair<juce::String, juce::String>> listed;
    for (const auto& theme : ThemeManager::listSavedThemeFiles())
        listed.push_back ({ theme.name, theme.file.getFileName() });
    EXPECT_EQ (listed,
               (std::vector<std::pair<juce::String, juce::String>>{ { "Alpha", "Alpha.kelvotheme" },
                                                                    { "Alpha", "copy.kelvotheme" },
                                                                    { "Beta", "renamed.kelvotheme" } }));
    // The name list still names each theme once.
    EXPECT_EQ (ThemeManager::listSavedThemes(), (juce::StringArray{ "Alpha", "Beta" }));
}

namespace
{
// Keeps what is logged while it lives.
struct LogCapture : juce::Logger
{
    juce::StringArray lines;
    juce::Logger* previous = juce::Logger::getCurrentLogger();
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& message) override { lines.add (message); }
};
} // namespace

TEST_F (ThemeTest, ThemeTextCountsTheValuesItTookOverAndLogsItsCorrectionsInReadableText)
{
    struct Case
    {
        const char* children;
        int valuesRead;
        const char* logged; // UTF-8; empty: nothing logged
    };
    const Case cases[] = {
        { "<Colour name='accentPrimary' argb='ff112233'/><Float name='cornerRadius' value='3'/>", 2, "" },
        { "<Colour name='accentPrimary' argb='zzzz'/><Float name='cornerRadius' value='nan'/>", 0,
          "ThemeManager: ung\xc3\xbcltige Werte im Theme ignoriert oder begrenzt: 2" },
        // A limited number is still taken over.
        { "<Float name='cornerRadius' value='99'/><Colour name='noSuchToken' argb='ff000000'/>", 1,
          "ThemeManager: ung\xc3\xbcltige Werte im Theme ignoriert oder begrenzt: 1" },
        { "", 0, "" },
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        const auto xml = juce::parseXML (themeText (c.children));
        ASSERT_NE (xml, nullptr) << c.children;
        const auto snapshot = ThemeManager::Snapshot::fromXml (*xml);
        EXPECT_EQ (snapshot.valuesRead, c.valuesRead) << c.children;
        const auto expected = juce::String::fromUTF8 (c.logged);
        EXPECT_EQ (log.lines, expected.isEmpty() ? juce::StringArray() : juce::StringArray (expected))
            << c.children;
    }

    LogCapture log;
    const auto huge = juce::String::repeatedString ("x", (int)ThemeManager::maxThemeFileBytes + 1);
    EXPECT_FALSE (ThemeManager::applyThemeXml (huge));
    EXPECT_EQ (log.lines, juce::StringArray (
                              juce::String::fromUTF8 ("ThemeManager: Theme-Text zu gro\xc3\x9f, ignoriert")));
}
