// The output manager on displays the test stands in, with real windows on the virtual display:
// which output owns which display, windows following outputs and hot-plugged displays, Esc and
// the posted follow-ups, blackout windows, and outputs.json after each change.
#include "core/SaveFailures.h"
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/output/VfxBlackoutWindow.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/output/VfxOutputWindow.h"

#include <gtest/gtest.h>

#include <mutex>

using vfx::OutputConfig;
using vfx::VfxOutputManager;

namespace
{
// Upper limit in milliseconds for waiting on a condition. Waits end as soon as the condition
// holds, so a generous value costs time mainly when a test fails.
constexpr int waitMs = 10000;

// Two displays side by side: the first is 320 wide, so the second starts at x = 320. Tests edit
// the list while a manager runs to unplug, replug or move a display.
struct FakeDisplays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> list{ { { 0, 0, 320, 200 }, true }, { { 320, 0, 240, 160 }, false } };
    std::vector<vfx::DisplayArea> displays() const override { return list; }
};

// Takes over the global JUCE logger for its lifetime and leaves none installed afterwards, so two
// of these must not overlap. Declare it before the manager so that it is destroyed later and still
// catches the manager's last lines.
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        // Log lines can come from any thread while the test reads them, so writing and both
        // searches take the same mutex.
        const std::lock_guard<std::mutex> guard (mutex);
        lines.add (message);
    }
    // Finds a fragment inside any line, which suits checks that nothing of a kind was logged; has
    // compares complete lines.
    bool contains (const juce::String& part)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        for (const auto& line : lines)
            if (line.contains (part))
                return true;
        return false;
    }
    bool has (const juce::String& line)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return lines.contains (line);
    }
    std::mutex mutex;
    juce::StringArray lines;
};

// The smallest scene that counts as something to show: one layer with a shader that paints white.
// Tests set it against an empty scene, which brings up the information card.
vfx::VisualScene sceneWithLayer()
{
    vfx::VisualScene scene;
    scene.id = "s";
    scene.layers.emplace_back();
    scene.layers.back().instance.isfSource = "void main() { gl_FragColor = vec4(1.0); }";
    return scene;
}

// Gives each test its own folder, display list and change counter. Managers made here refer back
// to the fixture, so they have to be gone before it is; local unique_ptrs in the test bodies see
// to that.
struct Manager : ::testing::Test
{
    // A fresh folder keeps the outputs.json of an earlier test from being read as this test's
    // starting state.
    void SetUp() override { folder = kelvotest::freshFolder ("output-manager"); }
    void TearDown() override { kelvotest::pinMesaDriver(); }

    // The callback is attached after construction, so changes counts nothing the constructor does.
    std::unique_ptr<VfxOutputManager> make()
    {
        auto manager = std::make_unique<VfxOutputManager> (file(), displays);
        manager->onChange = [this] { ++changes; };
        return manager;
    }
    juce::File file() const { return folder.getChildFile ("outputs.json"); }
    // Reads the file again on each call, so it shows what has reached the disk rather than the
    // manager's memory. A file that can't be read gives an empty list; check that before indexing
    // when the save may still be pending.
    std::vector<OutputConfig> saved() const
    {
        const auto document = vfx::OutputsDocument::read (file());
        return document ? document->outputs : std::vector<OutputConfig>{};
    }
    // Runs the message loop while waiting. Posted follow-ups and timer ticks are delivered on this
    // thread, so a plain sleep would never let them happen.
    static bool pump (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, waitMs);
    }

    juce::File folder;
    FakeDisplays displays;
    int changes = 0;
};
} // namespace

// Both stored outputs keep the same default display and claim to be enabled. On reading, the first
// one wins and blackout is cleared, whereas an output added later takes the display from the older
// one.
TEST_F (Manager, ReadsNormalisedOutputsAndShowsTheCardWhenNothingIsToShow)
{
    vfx::OutputsDocument document;
    for (const auto* id : { "first", "second" })
    {
        OutputConfig o;
        o.id = id;
        o.enabled = true;
        o.blackout = true;
        document.outputs.push_back (o);
    }
    ASSERT_TRUE (document.write (vfx::FileOperations::standard(), file()));
    auto manager = make();
    ASSERT_EQ (manager->outputs.size(), 2u);
    EXPECT_TRUE (manager->outputs[0].enabled);
    EXPECT_FALSE (manager->outputs[0].blackout);
    EXPECT_FALSE (manager->outputs[1].enabled);
    EXPECT_EQ (manager->getWindow ("first"), nullptr) << "no window before the first refresh";

    // Constructing the manager only reads the configuration; this call opens the windows. The
    // scene changes below reach the open window without another refresh.
    manager->refreshWindows();
    auto* window = manager->getWindow ("first");
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (manager->getWindow ("second"), nullptr);
    // The program scene is empty: the live output shows the information card.
    EXPECT_TRUE (manager->outputs[0].testPattern);
    EXPECT_EQ (manager->outputs[0].testPatternKind, 8);
    EXPECT_TRUE (window->getView().isTestPatternEnabled());
    manager->setProgramScene (sceneWithLayer());
    EXPECT_FALSE (manager->outputs[0].testPattern);
    EXPECT_FALSE (window->getView().isTestPatternEnabled());
    manager->setProgramScene ({});
    EXPECT_TRUE (manager->outputs[0].testPattern) << "an empty scene brings the card back";
}

// One long sequence in which each part builds on the state before it, so moving a block changes
// the expectations that follow. Display 0 passes from first to second, back again, and then to
// nobody.
TEST_F (Manager, AddUpdateClaimAndRemove)
{
    auto manager = make();
    const auto first = manager->addOutput (0);
    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (first.substring (12, 13), "4") << "a version-4 UUID";
    const auto second = manager->addOutput (0);
    EXPECT_EQ (manager->outputs[1].name, "Ausgang 2");
    EXPECT_FALSE (manager->findOutput (first)->enabled) << "the newer output takes the display";
    EXPECT_TRUE (manager->findOutput (second)->enabled);
    EXPECT_FALSE (manager->getWindow (first)->isVisible());
    EXPECT_TRUE (manager->getWindow (second)->isVisible());
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (saved().size(), 2u);

    // An update keeps the flags it carries and clears them on the outputs it disables.
    auto config = *manager->findOutput (first);
    // At this point first is disabled and second holds display 0. Enabling first through the
    // update must therefore push second off the display.
    config.enabled = true;
    config.testPattern = true;
    config.testPatternKind = 4;
    config.calib.brightness = 0.2f;
    // Set directly in memory so that there is a pattern to clear when second loses the display.
    manager->findOutput (second)->testPattern = true;
    manager->updateOutput (config);
    EXPECT_TRUE (manager->findOutput (first)->testPattern) << "a calibration step does not end the pattern";
    EXPECT_EQ (manager->findOutput (first)->testPatternKind, 4);
    EXPECT_FALSE (manager->findOutput (second)->enabled);
    EXPECT_FALSE (manager->findOutput (second)->testPattern);
    EXPECT_FLOAT_EQ (manager->getWindow (first)->getView().getCalibration().brightness, 0.2f);
    EXPECT_FLOAT_EQ (saved()[0].calib.brightness, 0.2f);
    config.enabled = false;
    manager->updateOutput (config);
    EXPECT_FALSE (manager->findOutput (first)->testPattern) << "disabled outputs lose the pattern";
    const auto before = changes;
    OutputConfig unknown;
    unknown.id = "nobody";
    // An unknown id adds no output, yet the change callback still runs once.
    manager->updateOutput (unknown);
    EXPECT_EQ (changes, before + 1);
    EXPECT_EQ (manager->findOutput ("nobody"), nullptr);

    // Claims: nothing on display 1 yet; display 0 has only disabled outputs now.
    changes = 0;
    // Switching off a display without an output gives an empty id and creates nothing. Display 0
    // still has two disabled outputs, and the first in the list is returned.
    EXPECT_TRUE (manager->claimDisplay (1, false, false).isEmpty());
    EXPECT_EQ (manager->claimDisplay (0, false, false), first) << "the first output, unchanged";
    EXPECT_EQ (changes, 0);
    // Now an output is wanted on display 1, so the claim creates one. Repeating the same claim
    // must return the same id without writing the file, which the modification time checks.
    const auto claimed = manager->claimDisplay (1, true, true);
    ASSERT_NE (manager->findOutput (claimed), nullptr);
    EXPECT_TRUE (manager->findOutput (claimed)->enabled);
    EXPECT_EQ (manager->findOutput (claimed)->name, "Ausgang 3");
    EXPECT_TRUE (manager->findOutput (claimed)->testPattern) << "nothing to show: the card";
    EXPECT_EQ (changes, 1);
    const auto savedAt = file().getLastModificationTime();
    EXPECT_EQ (manager->claimDisplay (1, true, true), claimed);
    EXPECT_EQ (changes, 1) << "already live, visible and borderless: no refresh, no save";
    EXPECT_EQ (file().getLastModificationTime(), savedAt);
    // Claiming with false keeps the output and its id but disables it and hides its window.
    EXPECT_EQ (manager->claimDisplay (1, false, false), claimed);
    EXPECT_FALSE (manager->findOutput (claimed)->enabled);
    EXPECT_FALSE (manager->getWindow (claimed)->isVisible());

    manager->setOutputScene (second, sceneWithLayer());
    ASSERT_NE (manager->findOutputScene (second), nullptr);
    manager->setOutputScene (second, {});
    EXPECT_EQ (manager->findOutputScene (second), nullptr) << "a scene without layers removes the override";
    manager->startOutputTransition (second, {}, 1, 1.0);
    EXPECT_NE (manager->findOutputScene (second), nullptr) << "a transition stores even an empty scene";

    manager->removeOutput (first);
    EXPECT_EQ (manager->getWindow (first), nullptr);
    EXPECT_EQ (manager->findOutput (first), nullptr);
    // Three outputs existed, two added and one made by the claim, so two remain on disk.
    EXPECT_EQ (saved().size(), 2u);
}

TEST_F (Manager, ANewOutputNeverTakesTheNameOfOneThatIsThere)
{
    // Two outputs, the first deleted: counting alone named the next one "Ausgang 2" again.
    auto manager = make();
    const auto first = manager->addOutput (0);
    manager->addOutput (1);
    manager->removeOutput (first);
    // Reads the names afresh at each call, in list order, so the joined text checks order and
    // names together.
    const auto names = [&]
    {
        juce::StringArray list;
        for (const auto& o : manager->outputs)
            list.add (o.name);
        return list;
    };
    // One output is left, named "Ausgang 2". Count plus one would give 2 again, so the search has
    // to go on to 3.
    manager->addOutput (0);
    EXPECT_EQ (names().joinIntoString ("|"), "Ausgang 2|Ausgang 3");
    // A display claimed by a show makes its output the same way.
    manager->removeOutput (manager->outputs[1].id);
    // The remaining output sits on display 1, so display 0 has nothing to reuse and the claim has
    // to create an output.
    manager->claimDisplay (0, true, false);
    EXPECT_EQ (names().joinIntoString ("|"), "Ausgang 2|Ausgang 3");
    // A name typed by the user counts as taken too.
    manager->outputs[0].name = "Ausgang 4";
    // The names 4 and 3 are taken and two outputs exist. Counting starts at 3, finds 3 and 4 in
    // use, and ends at 5.
    manager->addOutput (1);
    EXPECT_EQ (names().joinIntoString ("|"), "Ausgang 4|Ausgang 3|Ausgang 5");
    auto unique = names();
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), manager->outputs.size());
}

// Two outputs mean two failed saves, yet one message is expected. The manager lives in an inner
// block and is gone before the messages are counted.
TEST_F (Manager, AFailedSaveOfTheOutputsIsToldOnce)
{
    // On a full disk the outputs were lost at the next start and the window said nothing.
    struct FailingWrites : vfx::FileOperations
    {
        bool writeText (const juce::File&, const juce::String&) override { return false; }
    } failing;
    // The record of failures outlives a single manager, so it is cleared first; otherwise an
    // earlier test could affect whether this failure is told.
    kelvo::savefailures::resetForTests();
    juce::StringArray told;
    kelvo::savefailures::setListener ([&] (const juce::String& text) { told.add (text); });
    {
        VfxOutputManager manager (file(), displays, failing);
        manager.addOutput (0);
        manager.addOutput (1);
        bool marker = false;
        // Posted after both saves. Messages are delivered in order, so once the marker is set, any
        // notice the saves posted beforehand has arrived as well.
        juce::MessageManager::callAsync ([&] { marker = true; });
        ASSERT_TRUE (pump ([&] { return marker; }));
    }
    // The listener holds a reference to told, a local variable, so it has to be removed before the
    // test ends.
    kelvo::savefailures::setListener (nullptr);
    ASSERT_EQ (told.size(), 1) << told.joinIntoString (" | ");
    EXPECT_TRUE (told[0].startsWith (
        juce::String::fromUTF8 ("Die Ausgänge (outputs.json) konnten nicht gespeichert werden.")))
        << told[0];
    EXPECT_FALSE (file().exists());
}

TEST_F (Manager, WindowsFollowDisplaysThatComeAndGo)
{
    auto manager = make();
    const auto id = manager->addOutput (1);
    auto* window = manager->getWindow (id);
    ASSERT_NE (window, nullptr);
    // Display 1 covers 320, 0, 240 x 160. Three pixels more on each side give x = 317, y = -3,
    // width 240 + 6 and height 160 + 6.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (317, -3, 246, 166)) << "3 pixels past every edge";

    const auto unplugged = displays.list.back();
    displays.list.pop_back();
    // The window is destroyed here, so the earlier pointer is dead. From here on, the window is
    // looked up by id each time.
    EXPECT_TRUE (pump ([&] { return manager->getWindow (id) == nullptr; })) << "gone within a tick";
    EXPECT_TRUE (manager->findOutput (id)->enabled) << "the configuration stays";
    const auto changesBefore = changes;
    displays.list.push_back (unplugged);
    EXPECT_TRUE (
        pump ([&] { return manager->getWindow (id) != nullptr && manager->getWindow (id)->isVisible(); }));
    EXPECT_GT (changes, changesBefore);

    // A display that moves takes its window along.
    displays.list.back().totalArea = { 600, 0, 200, 100 };
    // The same margin on the moved display: 600 - 3 = 597, 0 - 3 = -3, 200 + 6 = 206 and 100 + 6 =
    // 106.
    EXPECT_TRUE (pump (
        [&] { return manager->getWindow (id)->getBounds() == juce::Rectangle<int> (597, -3, 206, 106); }));
}

// Esc works in two stages. The key handler disables the output in memory at once; saving, hiding
// the window and the change callback wait for a posted message.
TEST_F (Manager, EscDisablesTheOutputAndSavesOnceThePostedMessageRuns)
{
    auto manager = make();
    const auto id = manager->addOutput (0);
    auto* window = manager->getWindow (id);
    ASSERT_NE (window, nullptr);

    EXPECT_FALSE (
        window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)))
        << "Shift+Esc is not handled";
    EXPECT_TRUE (manager->findOutput (id)->enabled);

    // "T" toggles the title bar; with one the window gets exactly the display's area.
    EXPECT_TRUE (window->keyPressed (juce::KeyPress ('t', {}, 't')));
    EXPECT_FALSE (window->isBorderless());
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (0, 0, 320, 200));
    window->getView().onDoubleClick();
    EXPECT_TRUE (window->isBorderless()) << "a double-click in the picture toggles too";
    // Display 7 isn't in the list, so the window stays where the double-click put it, with the
    // borderless margin round display 0.
    window->placeOnDisplay (7);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (-3, -3, 326, 206))
        << "an unknown display keeps the bounds";

    changes = 0;
    EXPECT_TRUE (window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (manager->findOutput (id)->enabled);
    EXPECT_TRUE (saved()[0].enabled) << "not saved inside the key handler";
    EXPECT_EQ (changes, 0);
    // The pump delivers the posted message. Testing for an empty list first keeps the index valid
    // if the file can't be read at that moment.
    EXPECT_TRUE (pump ([&] { return !saved().empty() && !saved()[0].enabled; }));
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (changes, 1);

    // The close button works the same way; a follow-up posted for a manager that is gone does
    // nothing.
    manager->claimDisplay (0, true, false);
    // The claim above enables the output again, so there is something to close. Destroying the
    // manager before the loop runs leaves the follow-up waiting without its owner.
    manager->getWindow (id)->closeButtonPressed();
    manager.reset();
    EXPECT_TRUE (pump ([] { return true; }));
    // Keeps the loop running for 50 ms so that the leftover message is really delivered within
    // this test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// Follows two kinds of blackout: a black window on a display without an output, and one over a
// live output, whose own view and flags have to change with it.
TEST_F (Manager, BlackoutWindowsCoverTheirDisplayAndEndByKeyOrClick)
{
    LogLines log;
    auto manager = make();
    const auto id = manager->addOutput (0);
    manager->setDisplayBlackout (5, true);
    EXPECT_EQ (manager->getBlackoutWindow (5), nullptr);
    EXPECT_FALSE (log.contains ("VFX BLACK")) << "an invalid display writes no line";

    manager->setDisplayBlackout (1, true);
    auto* black = manager->getBlackoutWindow (1);
    ASSERT_NE (black, nullptr) << "also on a display without an enabled output";
    EXPECT_EQ (black->getBounds(), juce::Rectangle<int> (320, 0, 240, 160));
    // Displays count from 0 in calls but from 1 in window titles and log lines, so index 1 appears
    // as 2.
    EXPECT_EQ (black->getName(), "Kelvo BLACK Display 2");
    EXPECT_TRUE (manager->isDisplayBlackedOut (1));
    EXPECT_TRUE (log.has ("VFX BLACK display=2 state=ON bounds=320 0 240 160"));
    EXPECT_TRUE (black->isShowingMessage());
    EXPECT_TRUE (pump ([&] { return !black->isShowingMessage(); })) << "the notice goes after 2.2 seconds";

    EXPECT_FALSE (black->keyPressed (juce::KeyPress ('x', {}, 'x')));
    EXPECT_FALSE (
        black->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    // The key reaches the very window that is to go. Deleting it inside its own handler would
    // destroy the object whose method is still running, so removal waits for the message loop.
    EXPECT_TRUE (black->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (manager->getBlackoutWindow (1), nullptr) << "ends after the handler returned";
    EXPECT_TRUE (pump ([&] { return manager->getBlackoutWindow (1) == nullptr; }));
    EXPECT_TRUE (log.has ("VFX BLACK display=2 state=OFF bounds=none"));

    // Display 0's live output goes black with its display, and the test pattern ends.
    manager->setDisplayTestPattern (0, true);
    EXPECT_TRUE (manager->isDisplayTestPattern (0));
    // The pattern is switched on first to show that blackout ends it. The output, its view and the
    // black window all have to agree.
    manager->setDisplayBlackout (0, true);
    EXPECT_TRUE (manager->findOutput (id)->blackout);
    EXPECT_FALSE (manager->findOutput (id)->testPattern);
    EXPECT_TRUE (manager->getWindow (id)->getView().isBlackedOut());
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto* window = manager->getBlackoutWindow (0);
    const auto now = juce::Time::getCurrentTime();
    // Called directly with a hand-built right-button press, so no real pointer is needed. The exit
    // is again awaited through the loop, and then the output's blackout is expected to end too.
    window->mouseDown (juce::MouseEvent (source, {}, juce::ModifierKeys::rightButtonModifier,
                                         juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                         window, window, now, {}, now, 1, false));
    EXPECT_TRUE (pump ([&] { return manager->getBlackoutWindow (0) == nullptr; }));
    EXPECT_FALSE (manager->findOutput (id)->blackout);
    EXPECT_FALSE (manager->getWindow (id)->getView().isBlackedOut());

    // A posted exit that arrives after the manager is gone does nothing.
    manager->setDisplayBlackout (1, true);
    // The request is posted and the manager destroyed before it can run; the loop below delivers
    // it with no manager left.
    manager->getBlackoutWindow (1)->requestExit();
    manager.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// The view reference belongs to the output's window, so the output has to stay on its display
// until the end of the test.
TEST_F (Manager, StatsAndOverlaysReachTheLiveView)
{
    auto manager = make();
    manager->setProgramScene (sceneWithLayer());
    const auto id = manager->addOutput (0);
    auto& view = manager->getWindow (id)->getView();
    // The rate comes from the gap between two frames; the third frame starts after the second
    // published its figures.
    ASSERT_TRUE (kelvotest::waitForFrameCount ([&] { return view.getFrameCount(); }, 3));
    const auto stats = manager->getDisplayStats (0);
    EXPECT_TRUE (stats.valid);
    EXPECT_FALSE (stats.failed);
    EXPECT_GT (stats.fps, 0.0f);
    EXPECT_GT (stats.frameMs, 0.0f);
    // Display 1 has no output, so its figures must be marked as not valid rather than look like a
    // rate of zero.
    EXPECT_FALSE (manager->getDisplayStats (1).valid);

    manager->setWindowEditing (id, true);
    EXPECT_TRUE (view.interactiveEditing.load());
    // A corner dragged on the window lands in the output and in outputs.json.
    view.onCornersDragged ({ 0.1f, 0.1f, 0.9f, 0, 1, 1, 0, 1 });
    EXPECT_TRUE (manager->findOutput (id)->calib.cornerPin);
    EXPECT_FLOAT_EQ (saved()[0].calib.corners[0], 0.1f);

    vfx::ShowOverlay overlay;
    overlay.kind = 2;
    overlay.text = "Hallo";
    // The count is taken after the corner drag, so that the comparison covers the overlay call
    // alone.
    const auto before = changes;
    manager->setOverlay (id, overlay);
    EXPECT_EQ (changes, before) << "overlays live in memory only";
    overlay.text.clear();
    manager->setOverlay (id, overlay);
    manager->clearOverlays();
}
