/*
 * Checks how a command line is turned into switches, values and choices of mode, page and size.
 * Most tests build an Arguments value from literal strings with args(), or from one line of text
 * with fromText(), pass it to a function of cmdline and compare the answer with a literal. No
 * program is started and no state is shared, so the tests can run in any order.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using cmdline::Arguments;

namespace
{
// Each literal becomes one argument exactly as written, so spaces and quotes inside it reach the
// reading functions without the splitting that fromText() does.
Arguments args (std::initializer_list<const char*> list)
{
    juce::StringArray array;
    for (const auto* item : list)
        array.add (item);
    return Arguments (array);
}
} // namespace

// An option that ends in "=" is matched against the start of an argument, other options against
// the whole argument. So "--snapshot=" is found in "--snapshot=a.png" but not in
// "--snapshot-set=a.png", where a "-" stands in place of the "=".
TEST (CommandLine, WholeArgumentsMatchAndPathsHoldingSwitchesDoNot)
{
    struct Case
    {
        // The list does not own its strings' array. Initialising the table directly keeps that
        // array alive as long as the table; a Case copied out of it would not.
        std::initializer_list<const char*> list;
        const char* option;
        bool expected;
    };
    const Case cases[] = {
        { { "--nofx" }, "--nofx", true },
        { { "--gif-probe=/m/--nofx/a.gif" }, "--nofx", false },
        { { "/m/--nofx/a.gif" }, "--nofx", false },
        { { "--nofxx" }, "--nofx", false },
        { { "--install-status" }, "--install", false },
        { { "--decks2" }, "--decks2", true },
        { { "--snapshot=/tmp/--decks2.png" }, "--decks2", false },
        { { "--analog-mixer" }, "--analog-mixer", true },
        { { "--maximize-library" }, "--maximize-library", true },
        { { "--open-news" }, "--open-news", true },
        { { "--snapshot=a.png" }, "--snapshot=", true },
        { { "--snapshot-set=a.png" }, "--snapshot=", false },
        { { "--library-height=300" }, "--library-height=", true },
        { { "x--library-height=300" }, "--library-height=", false },
    };
    // The failure text reads the first argument, so a row in this table must not have an empty
    // list.
    for (const auto& c : cases)
        EXPECT_EQ (args (c.list).has (c.option), c.expected) << c.option << " in " << *c.list.begin();
}

TEST (CommandLine, TextIsSplitWithQuotedPartsKeptWhole)
{
    // The first quoted part holds both a space and a switch name. A split at that space would give
    // four arguments instead of three.
    const auto parsed = Arguments::fromText ("--snapshot=\"/a b/--nofx.png\" --mixertab=\"vfx\" --decks2");
    ASSERT_EQ (parsed.list().size(), 3);
    EXPECT_FALSE (parsed.has ("--nofx"));
    EXPECT_TRUE (parsed.has ("--decks2"));
    // The quotes are still in the value after splitting; pathValue() is what takes them off.
    EXPECT_EQ (cmdline::pathValue (parsed.lastValue ("--snapshot=")), "/a b/--nofx.png");
    // Quotes are not removed from the mixer page name, so the quoted name picks the mixer.
    EXPECT_EQ (cmdline::mixerTab (parsed), cmdline::MixerTab::mixer);
}

TEST (CommandLine, ValuesAreUnquotedTrimmedAndReadAsIntegers)
{
    EXPECT_EQ (cmdline::pathValue ("\"/a/b.gif\""), "/a/b.gif");
    // An opening quote is removed even when no closing one follows.
    EXPECT_EQ (cmdline::pathValue ("'/a/b.gif"), "/a/b.gif");
    // This text does not begin with a quote, so the one at its end stays part of the path.
    EXPECT_EQ (cmdline::pathValue ("  /a/b.gif \" "), "/a/b.gif \"");
    // Spaces inside the quotes go too, so trimming has to happen after the quotes are removed.
    EXPECT_EQ (cmdline::pathValue ("\" /a/b.gif \""), "/a/b.gif");

    struct Case
    {
        const char* text;
        int expected;
    };
    // Reading stops at the first character that cannot continue the number, so "+3x9" gives 3.
    // Text without a leading number gives 0, the same as a real "0".
    for (const auto& c : { Case{ "12", 12 }, Case{ "  -7", -7 }, Case{ "+3x9", 3 }, Case{ "abc", 0 },
                           Case{ "", 0 }, Case{ "4 --nofx", 4 } })
        EXPECT_EQ (cmdline::integerValue (c.text), c.expected) << c.text;
}

TEST (CommandLine, LastOrEachValueAsTheSwitchAsks)
{
    const auto parsed =
        args ({ "--gif-probe=a.gif", "--themefile=one", "--gif-probe=b.gif", "--themefile=two" });
    EXPECT_EQ (parsed.lastValue ("--gif-probe="), "b.gif");
    EXPECT_EQ (parsed.values ("--themefile="), (juce::StringArray{ "one", "two" }));
    // A missing switch gives an empty string here and an empty array from values(), not an error.
    EXPECT_EQ (parsed.lastValue ("--automix-benchmark="), "");
    EXPECT_TRUE (parsed.values ("--size=").isEmpty());
}

TEST (CommandLine, OneShotModesInTheirOrder)
{
    using Mode = cmdline::OneShotMode;
    struct Case
    {
        std::initializer_list<const char*> list;
        Mode expected;
    };
    // Rows with two modes fix which one wins: status over install, uninstall over status, the GIF
    // probe over the benchmark. A mode's name inside the snapshot path selects nothing.
    const Case cases[] = {
        { { "--install-status" }, Mode::installStatus },
        { { "--install", "--install-status" }, Mode::installStatus },
        { { "--install" }, Mode::install },
        { { "--install-status", "--uninstall" }, Mode::uninstall },
        { { "--automix-benchmark=/m", "--gif-probe=a.gif" }, Mode::gifProbe },
        { { "--automix-benchmark=/m" }, Mode::automixBenchmark },
        { { "--snapshot=/m/--install.png" }, Mode::none },
        { {}, Mode::none },
    };
    // No failure text is added here, because the last row has no first argument to print.
    for (const auto& c : cases)
        EXPECT_EQ (cmdline::oneShotMode (args (c.list)), c.expected);
}

TEST (CommandLine, DeckCountThemeIndexAndSettingsPage)
{
    EXPECT_EQ (cmdline::deckViewOption (args ({ "--decks=4" })), 4);
    // A count of 3 is read as 2, and 0 is kept for a line without the switch.
    EXPECT_EQ (cmdline::deckViewOption (args ({ "--decks=3" })), 2);
    // 4 wins although 2 comes later, unlike --page below, where the last value counts.
    EXPECT_EQ (cmdline::deckViewOption (args ({ "--decks=4", "--decks=2" })), 4);
    EXPECT_EQ (cmdline::deckViewOption (args ({ "--nofx" })), 0);

    // An index beyond either end is moved to that end: 40 becomes 22 and -1 becomes 0.
    EXPECT_EQ (cmdline::snapshotThemeIndex ("40"), 22);
    EXPECT_EQ (cmdline::snapshotThemeIndex ("-1"), 0);
    EXPECT_EQ (cmdline::snapshotThemeIndex ("7"), 7);

    EXPECT_EQ (cmdline::settingsPage (args ({})), 16);
    EXPECT_EQ (cmdline::settingsPage (args ({ "--page=3", "--page=5" })), 5);
}

TEST (CommandLine, SnapshotSizeAcceptsOnlyLargeEnoughValues)
{
    const cmdline::Size start{ 1920, 1080 };
    struct Case
    {
        std::initializer_list<const char*> list;
        cmdline::Size expected;
    };
    // Width and height each have their own minimum: 800x400 fails on height, 600x800 on width. A
    // rejected value leaves the size reached so far, so 800x600 followed by 100x100 stays 800x600.
    const Case cases[] = {
        { { "--size=800x600" }, { 800, 600 } },
        { { "--size=800x400" }, start },
        { { "--size=600x800" }, start },
        { { "--size=1280X720" }, { 1280, 720 } },
        { { "--size=1280" }, start },
        { { "--size=800x600", "--size=100x100" }, { 800, 600 } },
        { { "--size=800x600", "--size=1024x768" }, { 1024, 768 } },
    };
    for (const auto& c : cases)
    {
        const auto size = cmdline::snapshotSize (args (c.list), start);
        EXPECT_EQ (size.width, c.expected.width) << *c.list.begin();
        EXPECT_EQ (size.height, c.expected.height) << *c.list.begin();
    }
}

TEST (CommandLine, MixerTabIsTrimmedLowerCasedAndTheLastWins)
{
    using Tab = cmdline::MixerTab;
    EXPECT_EQ (cmdline::mixerTab (args ({ "--mixertab= Streaming " })), Tab::streaming);
    EXPECT_EQ (cmdline::mixerTab (args ({ "--mixertab=VFX" })), Tab::vfx);
    EXPECT_EQ (cmdline::mixerTab (args ({ "--mixertab=vfx", "--mixertab=streaming" })), Tab::streaming);
    EXPECT_EQ (cmdline::mixerTab (args ({ "--mixertab='vfx'" })), Tab::mixer);
    EXPECT_EQ (cmdline::mixerTab (args ({ "--mixertab=other" })), Tab::mixer);
    EXPECT_EQ (cmdline::mixerTab (args ({})), Tab::mixer);
}

TEST (CommandLine, SnapshotRunsAndTheSecondInstancePrefix)
{
    EXPECT_TRUE (cmdline::isSnapshotRun (args ({ "--snapshot-settings=a.png" })));
    // The theme switch alone is no snapshot run, though it does carry the prefix tested next.
    EXPECT_FALSE (cmdline::isSnapshotRun (args ({ "--snapshot-theme=3" })));
    EXPECT_TRUE (args ({ "--snapshot-theme=3" }).hasPrefix ("--snapshot"));
    EXPECT_FALSE (args ({ "/m/--snapshot/a" }).hasPrefix ("--snapshot"));
}
