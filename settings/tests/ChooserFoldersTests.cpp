/*
 * Checks which folder a file chooser starts in, by running a list of steps that each remember or
 * delete something and then asking for the start folder of three kinds. The steps share one
 * remembered state, so their order is part of the test.
 */
#include "settings/ChooserFolders.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (ChooserFolders, TheLastFolderOfItsKindWhileItExistsElseHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto root = kelvotest::freshFolder ("chooser-folders");
    const auto pictures = root.getChildFile ("pictures");
    const auto sets = root.getChildFile ("sets");
    pictures.createDirectory();
    sets.createDirectory();
    const auto picture = pictures.getChildFile ("jog.png");
    picture.replaceWithText ("png");

    struct Step
    {
        const char* what;
        std::function<void()> act;
        juce::File jog, automix;
    };
    // Each expectation builds on the steps before: pictures, remembered in the second step, must
    // still be the jog folder in the last. The first step needs a state in which neither kind has
    // been remembered.
    const Step steps[] = {
        { "nothing chosen yet", [] {}, home, home },
        { "a file: its folder", [&] { settings::rememberChooserFolder ("jog", picture); }, pictures, home },
        { "a folder: itself, for its kind only", [&] { settings::rememberChooserFolder ("automix", sets); },
          pictures, sets },
        { "a cancelled choice changes nothing",
          [&] { settings::rememberChooserFolder ("jog", juce::File()); }, pictures, sets },
        { "a name whose folder is gone is not kept",
          [&] { settings::rememberChooserFolder ("jog", root.getChildFile ("gone").getChildFile ("x.png")); },
          pictures, sets },
        { "a folder deleted since: home", [&] { sets.deleteRecursively(); }, pictures, home },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        EXPECT_EQ (settings::chooserStartFolder ("jog"), step.jog);
        EXPECT_EQ (settings::chooserStartFolder ("automix"), step.automix);
        // Nothing is remembered for this kind, so a choice leaking between kinds would show here.
        EXPECT_EQ (settings::chooserStartFolder ("show"), home);
    }
}
