// The reset button of the row pages: which group each page reloads from the factory defaults,
// which hooks it calls, and what it leaves alone.

#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

#include <map>

using namespace settingstest;

namespace
{
// Counts the calls of every group hook while it lives.
struct HookCounter
{
    // A name gets an entry at its first call or when a test looks it up with []. A lookup adds a
    // zero, which leaves total() unchanged.
    std::map<std::string, int> calls;

    // Each hook is overwritten, whatever it held before, so a test that needs its own function in
    // one of these must set it after the counter is built.
    HookCounter()
    {
        watch ("meters", settings::onMetersChanged);
        watch ("knobs", settings::onKnobsChanged);
        watch ("detent", settings::onMixerKnobDetentChanged);
        watch ("pads", settings::onPadStemColoursChanged);
        watch ("jogFx", settings::onJogFxChanged);
        watch ("display", deckdispopts::onChanged);
        watch ("ringText", settings::onJogRingTextChanged);
        watch ("automix", settings::onAutomixChanged);
        watch ("deckWarn", settings::onDeckWarnSecondsChanged);
        watch ("syncOff", settings::onSyncOffBehaviourChanged);
        watch ("render", settings::onRenderChanged);
        watch ("stems", settings::onStemsChanged);
        watch ("transport", settings::onTransportChanged);
        watch ("recording", settings::onRecordingChanged);
        watch ("overlay", settings::onLibraryOverlayChanged);
        watch ("zoom", settings::onZoomChanged);
        watch ("beatProfile", waveprofile::beatProfile.onChanged);
        watch ("miniProfile", waveprofile::miniProfile.onChanged);
    }

    // The hooks go back to empty, not to their earlier functions. They have to be cleared because
    // each lambda points at this counter, and a later change would otherwise count into a
    // destroyed object.
    ~HookCounter()
    {
        for (auto* hook : hooks)
            *hook = nullptr;
    }

    // Stores the address of the hook, so the hook must outlive the counter. The lambda holds this,
    // so a counter must not be copied or moved once it is watching.
    void watch (const std::string& name, std::function<void()>& hook)
    {
        hook = [this, name] { ++calls[name]; };
        hooks.push_back (&hook);
    }

    // Sums over all names, so comparing it with the number of expected calls also catches a hook
    // that fired without being named in the test.
    int total() const
    {
        int n = 0;
        for (auto& [name, count] : calls)
            n += count;
        return n;
    }

    std::vector<std::function<void()>*> hooks;
};

// The page is shown before the click because the button resets the page on show. triggerClick()
// only posts the click, so nothing has happened until the message loop has run.
void resetPage (SettingsPanel& panel, int page)
{
    panel.showPage (page);
    panel.getResetButton().triggerClick();
    // The predicate never holds, so the loop runs for its full 20 ms. Pages differ in what a reset
    // changes, and a refused reset changes no setting, so there is no common condition to wait
    // for.
    kelvotest::runMessageLoopUntil ([] { return false; }, 20);
}

// One value a row page shows, read and moved away from where it is through the row's control.
struct ShownValue
{
    juce::String caption;
    // Reads the stored setting and not the control, so a control that moves without writing its
    // value is noticed.
    std::function<juce::var()> read;
    std::function<void()> move;
};

// Collects the toggle, choice, slider and folder rows of one page in panel order; a row of another
// kind is passed over. The lambdas keep bare pointers to the rows, so the result must not be used
// after the panel is gone.
std::vector<ShownValue> shownValues (const SettingsPanel& panel, int page, const juce::File& otherFolder)
{
    std::vector<ShownValue> out;
    for (const auto& entry : panel.getRows())
    {
        if (entry.page != page)
            continue;
        if (auto* r = dynamic_cast<SettingsPanel::ToggleRow*> (entry.component))
            out.push_back (
                { r->caption, [r] { return juce::var (r->value->load()); },
                  [r]
                  { r->toggle.setToggleState (!r->toggle.getToggleState(), juce::sendNotificationSync); } });
        else if (auto* c = dynamic_cast<SettingsPanel::ChoiceRow*> (entry.component))
            out.push_back ({ c->caption, [c] { return juce::var (c->value->load()); },
                             [c]
                             {
                                 // Goes to the last item, or to the first when the last is
                                 // selected: with three items, index 0 or 1 becomes 2, and 2
                                 // becomes 0. The box needs at least two items for this to be a
                                 // change.
                                 auto& box = c->box;
                                 const int last = box.getNumItems() - 1;
                                 box.setSelectedItemIndex (box.getSelectedItemIndex() == last ? 0 : last,
                                                           juce::sendNotificationSync);
                             } });
        else if (auto* s = dynamic_cast<SettingsPanel::SliderRow*> (entry.component))
            out.push_back ({ s->caption, [s] { return juce::var (s->value->load()); },
                             [s]
                             {
                                 auto& slider = s->slider;
                                 // Goes to the minimum, or to the maximum when it is already
                                 // there. In a range of 0 to 500, 120 becomes 0 and a second move
                                 // gives 500, so each move is a real change as long as the two
                                 // ends differ.
                                 const auto target = slider.getValue() == slider.getMinimum()
                                                         ? slider.getMaximum()
                                                         : slider.getMinimum();
                                 slider.setValue (target, juce::sendNotificationSync);
                             } });
        else if (auto* f = dynamic_cast<SettingsPanel::FolderRow*> (entry.component))
            out.push_back ({ f->caption, [f] { return juce::var (*f->value); },
                             [f, otherFolder] { f->takeChosen (otherFolder); } });
    }
    return out;
}
} // namespace

// Runs one table of cases through one panel: spoil a value directly in the process, press reset,
// then check the value, the revision and the hooks. Writing the values directly calls no hook, so
// each counted call comes from the reset.
TEST (SettingsReset, EachPageReloadsItsGroupsAndCallsTheirHooksOnce)
{
    ProcessValues restore;
    auto defaults = factoryDefaults();
    auto panel = barePanel();
    // The panel gets a bare pointer while the test keeps the store. The store is declared before
    // the panel and is therefore destroyed after it.
    panel->factoryDefaults = defaults.get();

    struct Case
    {
        int page;
        std::function<void()> spoil;
        std::function<bool()> restored;
        // The complete list for the page, not a selection: its length is also the expected total
        // of calls.
        std::vector<std::string> hooks;
        // A pointer to the live counter, because an atomic cannot be copied into the table and the
        // test has to read it before and after the reset.
        std::atomic<int>* revision;
    };
    const std::vector<Case> cases{
        { SettingsPanel::waveformBeatPage,
          [] { waveprofile::beatProfile.heightScale.store (3.0); },
          [] { return waveprofile::beatProfile.heightScale.load() == 1.0; },
          { "beatProfile" },
          &waveprofile::beatProfile.revision },
        { SettingsPanel::waveformMiniPage,
          [] { waveprofile::miniProfile.colourStyle.store (7); },
          [] { return waveprofile::miniProfile.colourStyle.load() == 2; },
          { "miniProfile" },
          &waveprofile::miniProfile.revision },
        { SettingsPanel::meterPage,
          [] { settings::meterGridForm.store (2); },
          [] { return settings::meterGridForm.load() == 0; },
          { "meters" },
          &settings::metersRevision },
        { SettingsPanel::fadersKnobsPage,
          []
          {
              // This page covers two groups, so one value of each is spoilt and both must come
              // back for the case to pass.
              settings::knobStyles[3].size.store (1.4);
              settings::mixerKnobDetent.store (true);
          },
          [] { return settings::knobStyles[3].size.load() == 1.0 && !settings::mixerKnobDetent.load(); },
          { "knobs", "detent" },
          &settings::knobsRevision },
        { SettingsPanel::padsStemsPage,
          [] { settings::padSize.store (0.6); },
          [] { return settings::padSize.load() == 1.0; },
          { "pads" },
          &settings::padStemColoursRevision },
        { SettingsPanel::jogwheelPage,
          [] { settings::jogFx (1).displayType.store (1); },
          [] { return settings::jogFx (1).displayType.load() == 0; },
          { "jogFx", "display" },
          &settings::jogFxRevision },
        { SettingsPanel::ringTextPage,
          [] { settings::jogRingTextOptions[0].text = "spoilt"; },
          [] { return settings::jogRingTextOptions[0].text != "spoilt"; },
          { "ringText" },
          &settings::jogRingTextRevision },
    };

    for (const auto& c : cases)
    {
        // A fresh counter for each case starts at zero, and its destructor empties the hooks
        // before the next one installs its own.
        HookCounter hooks;
        c.spoil();
        // Taken after the spoiling, so the increase must come from the reset. The check asks for a
        // higher number, not for exactly one step.
        const int revision = c.revision->load();
        resetPage (*panel, c.page);
        EXPECT_TRUE (c.restored()) << "page " << c.page;
        EXPECT_GT (c.revision->load(), revision) << "page " << c.page;
        for (const auto& name : c.hooks)
            EXPECT_EQ (hooks.calls[name], 1) << name << " on page " << c.page;
        // With the loop above this rules out extra calls: the faders and knobs page expects two
        // names once each, so a total of three would mean another group was reloaded as well.
        EXPECT_EQ (hooks.total(), (int)c.hooks.size()) << "page " << c.page;
        EXPECT_EQ (panel->getStatusText(), "Kategorie auf Standard zurückgesetzt");
    }
}

// Sets eight values and expects the reset to touch four. The factory values are compared with the
// built-in constants, the planner's with the numbers stored here, and the single hook call shows
// that four restored values are reported together.
TEST (SettingsReset, AutoMixPageRestoresItsFourValuesAndKeepsThePlannersKeys)
{
    auto defaults = factoryDefaults();
    auto panel = barePanel();
    panel->factoryDefaults = defaults.get();
    settings::automixAlgorithm.store (1);
    settings::automixBlendMode.store (2);
    settings::automixLoopAssist.store (false);
    settings::automixSkipTrailingSilence.store (false);
    settings::automixPlanDramaturgy.store (3);
    settings::automixPlanVariant.store (2);
    settings::automixPlanBpmMin.store (118.0);
    settings::automixPlanBpmMax.store (128.0);

    HookCounter hooks;
    resetPage (*panel, SettingsPanel::autoMixPage);
    EXPECT_EQ (settings::automixAlgorithm.load(), settings::builtin::automixAlgorithm);
    EXPECT_EQ (settings::automixBlendMode.load(), settings::builtin::automixBlendMode);
    EXPECT_TRUE (settings::automixLoopAssist.load());
    EXPECT_TRUE (settings::automixSkipTrailingSilence.load());
    EXPECT_EQ (settings::automixPlanDramaturgy.load(), 3);
    EXPECT_EQ (settings::automixPlanVariant.load(), 2);
    EXPECT_EQ (settings::automixPlanBpmMin.load(), 118.0);
    EXPECT_EQ (settings::automixPlanBpmMax.load(), 128.0);
    EXPECT_EQ (hooks.calls["automix"], 1);
    EXPECT_EQ (hooks.total(), 1);
}

// The factory store is altered before each reset to show that the reset reads from it and limits
// what it finds. The panel gets a user file here because the analysis quality must also be written
// there.
TEST (SettingsReset, BehaviourPageClampsWarnSecondsKeepsTheLowResourceModeAndSavesTheQuality)
{
    ProcessValues restore;
    auto defaults = factoryDefaults();
    auto user = userFile ("behaviour-reset");
    auto panel = barePanel (0, 4, 0, user.get());
    panel->factoryDefaults = defaults.get();
    // The quality is reported through the panel's own callback, which HookCounter does not watch.
    // It is counted outside the loop, so three cases must give three calls.
    int qualityHooks = 0;
    panel->onAnalysisQualityChanged = [&qualityHooks] { ++qualityHooks; };

    struct Case
    {
        double stored, expected;
    };
    // The accepted range is 5 to 120 seconds: 300 is cut to 120, 2 is raised to 5, and 45 passes
    // unchanged.
    for (const auto& c : { Case{ 300.0, 120.0 }, Case{ 2.0, 5.0 }, Case{ 45.0, 45.0 } })
    {
        defaults->setValue ("deckWarnSeconds", c.stored);
        defaults->setValue ("analysisQuality", 1);
        // 60 differs from all three expected results, so a reset that left the setting alone would
        // fail in each case.
        settings::deckWarnSeconds.store (60.0);
        settings::daZoLowResMode.store (true);
        settings::gpuAcceleration.store (true);
        settings::analysisQuality.store (0);
        HookCounter hooks;
        resetPage (*panel, SettingsPanel::behaviourPage);
        EXPECT_EQ (settings::deckWarnSeconds.load(), c.expected);
        EXPECT_TRUE (settings::daZoLowResMode.load()) << "the reset must not leave the low-resource mode";
        EXPECT_FALSE (settings::gpuAcceleration.load());
        EXPECT_EQ (settings::analysisQuality.load(), 1);
        // The fallback of -1 makes a missing key differ from a saved quality of 1.
        EXPECT_EQ (user->getIntValue ("analysisQuality", -1), 1);
        for (const auto* name :
             { "deckWarn", "syncOff", "render", "stems", "transport", "recording", "overlay", "zoom" })
            EXPECT_EQ (hooks.calls[name], 1) << name;
        // Eight names are listed above, so a ninth call, or a second one of any of them, breaks
        // this total.
        EXPECT_EQ (hooks.total(), 8);
    }
    EXPECT_EQ (qualityHooks, 3);
}

// Starts from two decks and mixer layout 1, so both choices have to change. Two decks show as
// choice 1 and four as choice 0.
TEST (SettingsReset, DeckLayoutPageChoosesFourDecksAndTheFirstMixerLayout)
{
    auto defaults = factoryDefaults();
    auto panel = barePanel (SettingsPanel::deckLayoutPage, 2, 1);
    panel->factoryDefaults = defaults.get();
    EXPECT_EQ (panel->getDeckViewChoice(), 1);
    EXPECT_EQ (panel->getMixerLayoutChoice(), 1);
    std::vector<std::string> calls;
    panel->onDeckCountChanged = [&calls] (int n) { calls.push_back ("decks " + std::to_string (n)); };
    panel->onMixerLayoutChanged = [&calls] (int s) { calls.push_back ("mixer " + std::to_string (s)); };
    resetPage (*panel, SettingsPanel::deckLayoutPage);
    // Comparing the whole list fixes the order, deck count before mixer layout, and allows no
    // repeated call.
    EXPECT_EQ (calls, std::vector<std::string> ({ "decks 4", "mixer 0" }));
    EXPECT_EQ (panel->getDeckViewChoice(), 0);
    EXPECT_EQ (panel->getMixerLayoutChoice(), 0);
}

// The panel gets no factory store. The themes page must still reset, while the meter page has to
// refuse, show the message in the danger colour and leave its value and hooks untouched.
TEST (SettingsReset, ThemesPageNeedsNoDefaultsAndOtherPagesReportTheirAbsence)
{
    ProcessValues restore;
    settings::renderStyle.store (3);
    auto panel = barePanel();
    int designResets = 0;
    panel->onResetDesign = [&designResets] { ++designResets; };
    panel->currentThemeIndex = 4;
    resetPage (*panel, SettingsPanel::themesPage);
    EXPECT_EQ (designResets, 1);
    EXPECT_EQ (panel->currentThemeIndex, 22);
    EXPECT_EQ (panel->getRenderStyleBox().getSelectedId(), 1);
    EXPECT_EQ (panel->getStatusText(), "Design zurückgesetzt");

    settings::meterGridForm.store (2);
    // Created after the themes reset, so the zero below is about the refused meter reset alone.
    HookCounter hooks;
    resetPage (*panel, SettingsPanel::meterPage);
    EXPECT_EQ (panel->getStatusText(), "Zurücksetzen nicht verfügbar.");
    EXPECT_EQ (panel->getStatusColour(), theme::colour (theme::accentDanger));
    EXPECT_EQ (settings::meterGridForm.load(), 2);
    EXPECT_EQ (hooks.total(), 0);
    // ProcessValues does not cover this setting, so it is put back by hand to the value the meter
    // page's reset gives.
    settings::meterGridForm.store (0);
}

// Every toggle, choice, slider and folder a row page shows is back at its factory value after
// the page's reset, in the process and in the user's file; a group the reset leaves out keeps
// what the user chose.
TEST (SettingsReset, EveryValueAPageShowsReturnsToItsFactoryValueAndIsSaved)
{
    ProcessValues restore;
    auto defaults = factoryDefaults();
    auto user = userFile ("reset-every-row");
    auto panel = barePanel (0, 4, 0, user.get());
    panel->factoryDefaults = defaults.get();
    panel->setSize (900, 700);
    const auto otherFolder = kelvotest::freshFolder ("reset-every-row-folder");
    // The main component's hooks: each group saves itself into the user's file.
    const auto saveOnEdit = [&user] (bool on)
    {
        // A group without a hook or without a save function cannot be connected and is skipped.
        // The lambda copies the save function and the bare file pointer, so the hooks must be
        // emptied before the user file is destroyed.
        for (const auto& group : settings::plainGroups())
            if (group.hook != nullptr && group.save != nullptr)
                *group.hook =
                    on ? std::function<void()> ([save = group.save, file = user.get()] { save (file); })
                       : std::function<void()>();
    };
    saveOnEdit (true);

    for (const int page :
         { SettingsPanel::meterPage, SettingsPanel::fadersKnobsPage, SettingsPanel::padsStemsPage,
           SettingsPanel::autoMixPage, SettingsPanel::behaviourPage })
    {
        // This first reset sets the baseline: what the rows hold now is taken as the factory
        // state, so no expected values need to be listed here.
        resetPage (*panel, page);
        auto values = shownValues (*panel, page, otherFolder);
        // With an empty list every loop below would pass without checking anything.
        ASSERT_FALSE (values.empty()) << "page " << page;
        std::vector<juce::var> factory;
        for (const auto& v : values)
            factory.push_back (v.read());

        for (const auto& v : values)
            v.move();
        // A row that did not move would match its factory value after the reset whatever the reset
        // did, so the test stops here.
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_NE (values[i].read(), factory[i]) << values[i].caption << " did not move on page " << page;

        resetPage (*panel, page);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (values[i].read(), factory[i]) << values[i].caption << " on page " << page;

        // What the file holds now comes back on the next start.
        saveOnEdit (false);
        // With the hooks empty these moves reach the process but are not saved by the groups. The
        // file still holds the state after the reset, and loading it must undo the moves.
        for (const auto& v : values)
            v.move();
        settings::loadAllGroups (user.get());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (values[i].read(), factory[i]) << values[i].caption << " in the file, page " << page;
        // Loading writes the values behind the controls, so the rows are refreshed before saving
        // is switched on again for the next page.
        panel->refreshRows();
        saveOnEdit (true);
    }
    // Read as text, so a key that was never written would give an empty string and fail.
    EXPECT_EQ (user->getValue ("zoomDeckStepless"), "0");
    saveOnEdit (false);
    otherFolder.deleteRecursively();
}

// A page's message is about that page: after a reset, or a failure in the danger colour, the
// status line of the next page shown is the panel's plain one again; the same page keeps it.
TEST (SettingsReset, AMessageStaysWithItsPage)
{
    ProcessValues restore;
    auto panel = barePanel();
    // Taken before any reset, as the text that must return once another page is shown.
    const auto plain = panel->getStatusText();
    panel->onResetDesign = [] {};
    resetPage (*panel, SettingsPanel::themesPage);
    ASSERT_EQ (panel->getStatusText(), "Design zurückgesetzt");
    // Showing the page that is already open must not clear its message.
    panel->showPage (SettingsPanel::themesPage);
    EXPECT_EQ (panel->getStatusText(), "Design zurückgesetzt");
    // This panel has no factory store, so the reset fails and sets the danger colour, which the
    // next page must drop along with the text.
    resetPage (*panel, SettingsPanel::meterPage);
    ASSERT_EQ (panel->getStatusColour(), theme::colour (theme::accentDanger));
    panel->showPage (SettingsPanel::behaviourPage);
    EXPECT_EQ (panel->getStatusText(), plain);
    EXPECT_EQ (panel->getStatusColour(), theme::colour (theme::textSecondary));
}
