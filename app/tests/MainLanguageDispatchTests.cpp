// A language switch in the running main window with the settings window and its controller
// studio open: no single turn of the message loop is long, and afterwards every visible text is
// in the new language, with the settings window back on its page. Opening the controller studio
// again is one more such turn.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "settings/Localisation.h"
#include "testing/CpuTime.h"
#include "ui/controllers/HidProfileEditorComponent.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <set>

using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 60000;
// Processor time of the message thread between two turns of a 1 ms timer is what a message posted
// at the worst moment waits for. Its size in milliseconds depends on the machine and its load (a
// loaded machine's shared caches made it 2.5 times longer), so the checks compare turns of one
// run: the switch's longest turn is a small share of the whole switch, and opening the studio
// after it costs at most twice what opening it before did. The figures are printed.
constexpr double longestShareOfSwitch = 0.5;
constexpr double studioReopenFactor = 2.0;

bool waitFor (const std::function<bool()>& predicate)
{
    return kelvotest::runMessageLoopUntil (predicate, waitMs);
}

AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File&,
                                      const AnalysisEngine::CancelCallback&,
                                      const AnalysisEngine::ProgressCallback&)
{
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 120.0;
    return result;
}

// The longest stretch of message-thread processor time between two of its own timer calls. The
// framework's timer thread posts the next call only after the last one was handled, so each
// stretch is the work queued ahead of one posted message.
class TurnProbe : private juce::Timer
{
public:
    TurnProbe()
    {
        last = kelvotest::threadCpuMs();
        startTimer (1);
    }
    ~TurnProbe() override { stopTimer(); }

    void reset()
    {
        last = start = kelvotest::threadCpuMs();
        longest = 0.0;
    }
    // Since the last reset.
    double totalMs() const { return kelvotest::threadCpuMs() - start; }
    // Including the stretch since the last call.
    double longestMs()
    {
        timerCallback();
        return longest;
    }

private:
    void timerCallback() override
    {
        const auto now = kelvotest::threadCpuMs();
        longest = std::max (longest, now - last);
        last = now;
    }

    double last = 0.0, start = 0.0, longest = 0.0;
};

juce::var table (const juce::String& code)
{
    return juce::JSON::parse (
        juce::File (KELVO_SOURCE_DIR).getChildFile ("resources").getChildFile (code + ".json"));
}

// German texts of the table shown on a visible label, button, tab or list, where English has
// another text that is not itself a German key.
std::set<juce::String> germanShown (juce::Component& root, const juce::var& english)
{
    std::set<juce::String> englishTexts;
    if (auto* object = english.getDynamicObject())
        for (const auto& entry : object->getProperties())
            englishTexts.insert (entry.value.toString());
    std::set<juce::String> shown;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (!c.isVisible())
            return;
        juce::StringArray texts;
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            texts.add (label->getText());
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            texts.add (button->getButtonText());
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            for (int i = 0; i < box->getNumItems(); ++i)
                texts.add (box->getItemText (i));
        if (auto* tabs = dynamic_cast<juce::TabbedButtonBar*> (&c))
            texts.addArray (tabs->getTabNames());
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (&c))
            texts.add (window->getName());
        for (const auto& text : texts)
            if (const auto value = english[juce::Identifier (text.isEmpty() ? juce::String ("_") : text)];
                value.isString() && value.toString() != text && englishTexts.count (text) == 0)
                shown.insert (text);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return shown;
}

juce::String listed (const std::set<juce::String>& texts)
{
    juce::StringArray lines;
    for (const auto& text : texts)
        lines.add ("\"" + text.replace ("\n", "\\n") + "\"");
    return lines.joinIntoString ("\n");
}

struct GermanAfterwards
{
    ~GermanAfterwards() { Localisation::instance().setLanguage (Localisation::germanId); }
};
} // namespace

TEST (MainLanguageDispatch, SwitchWithSettingsAndStudioOpenKeepsEveryTurnShortAndEveryTextNew)
{
    GermanAfterwards german;
    SettingsFolder folder ("language-dispatch");
    MainComponent::Options options;
    options.analyser = &quickAnalysis;
    auto main = std::make_unique<MainComponent> (folder.get(), std::move (options));
    main->setSize (1440, 900);
    ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));

    main->openSettingsWindow (SettingsPanel::midiPage);
    ASSERT_NE (main->getSettingsPanel(), nullptr);
    auto* oldPanel = main->getSettingsPanel();
    // The new panel may take the old one's memory.
    const juce::Component::SafePointer<SettingsPanel> oldPanelLives (oldPanel);
    ASSERT_NE (oldPanel->getMidiLearn(), nullptr);
    const auto studioStart = kelvotest::threadCpuMs();
    oldPanel->getMidiLearn()->openControllerStudio();
    const auto firstStudioMs = kelvotest::threadCpuMs() - studioStart;
    ASSERT_NE (oldPanel->getMidiLearn()->getStudioWindow(), nullptr);
    const auto english = table ("en");
    ASSERT_TRUE (english["BIBLIOTHEK"].isString());

    TurnProbe probe;
    ASSERT_TRUE (kelvotest::runPostedMessages (waitMs));
    probe.reset();
    juce::MessageManager::callAsync (
        [] { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); });
    ASSERT_TRUE (waitFor (
        [&]
        {
            auto* panel = main->getSettingsPanel();
            return panel != nullptr && oldPanelLives == nullptr &&
                   main->getLibraryTabs()->getTabNames()[0] == english["BIBLIOTHEK"].toString();
        }));
    ASSERT_TRUE (kelvotest::runPostedMessages (waitMs));
    const auto switchTurn = probe.longestMs();
    const auto switchTotal = probe.totalMs();
    EXPECT_LT (switchTurn, switchTotal * longestShareOfSwitch)
        << "the longest turn of the language switch, of " << switchTotal << " ms in all";

    auto* panel = main->getSettingsPanel();
    EXPECT_EQ (panel->getCurrentPage(), SettingsPanel::midiPage);
    EXPECT_EQ (main->getStatusBar()->getSettingsButton().getButtonText(),
               english["EINSTELLUNGEN"].toString());
    for (auto* root : std::initializer_list<juce::Component*>{ main.get(), panel })
    {
        const auto shown = germanShown (*root, english);
        EXPECT_TRUE (shown.empty()) << root->getName() << ": " << shown.size() << " German texts:\n"
                                    << listed (shown);
    }

    // The controller studio opens in one turn, its pages in the new language.
    auto* learn = panel->getMidiLearn();
    ASSERT_NE (learn, nullptr);
    probe.reset();
    juce::MessageManager::callAsync ([learn] { learn->openControllerStudio(); });
    ASSERT_TRUE (waitFor ([&] { return learn->getStudioWindow() != nullptr; }));
    ASSERT_TRUE (kelvotest::runPostedMessages (waitMs));
    const auto studioTurn = probe.longestMs();
    EXPECT_LT (studioTurn, firstStudioMs * studioReopenFactor)
        << "opening the controller studio, against " << firstStudioMs << " ms the first time";
    auto& studio = learn->getStudioWindow()->getStudio();
    // The HID profile editor lays out its profile when its page is first shown, not before.
    auto* hid = studio.getHidEditor();
    ASSERT_NE (hid, nullptr);
    ASSERT_FALSE (hid->getListedProfiles().empty());
    EXPECT_FALSE (hid->isTextLaidOut());
    for (int i = 0; i < studio.getTabs().getNumTabs(); ++i)
    {
        studio.getTabs().setCurrentTabIndex (i);
        const auto shown = germanShown (studio, english);
        EXPECT_TRUE (shown.empty()) << "studio page " << i << ": " << listed (shown);
        if (studio.getTabs().getCurrentContentComponent() == hid)
        {
            EXPECT_TRUE (hid->isTextLaidOut());
            const auto selected = hid->getProfileBox().getSelectedId() - 1;
            ASSERT_GE (selected, 0);
            EXPECT_EQ (hid->getEditor().getText().removeCharacters ("\r"),
                       HidProfileEditorComponent::profileText (hid->getListedProfiles()[(size_t)selected])
                           .removeCharacters ("\r"));
        }
    }
    std::cout << "longest turn: switch " << switchTurn << " ms of " << switchTotal
              << " ms, controller studio " << studioTurn << " ms, " << firstStudioMs
              << " ms the first time (message thread processor time)\n";
    learn->getStudioWindow()->exitModalState (0);
    learn->getStudioWindow()->setVisible (false);
    main->closeSettingsWindow();
    bool done = false;
    main->requestShutdown ([&] { done = true; });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    main.reset();
}

// A switch right before quitting: the rebuild in turns ends with the shut-down instead of putting
// new panels in while the services stop.
TEST (MainLanguageDispatch, ARebuildInTurnsEndsWithTheShutDown)
{
    GermanAfterwards german;
    SettingsFolder folder ("language-dispatch-quit");
    MainComponent::Options options;
    options.analyser = &quickAnalysis;
    auto main = std::make_unique<MainComponent> (folder.get(), std::move (options));
    main->setSize (1440, 900);
    ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));

    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    ASSERT_TRUE (main->isBuildingUiInTurns());
    const int builds = main->getBuildCount();
    bool done = false;
    main->requestShutdownWithoutAsking ([&] { done = true; });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    ASSERT_TRUE (kelvotest::runPostedMessages (waitMs));
    EXPECT_FALSE (main->isBuildingUiInTurns());
    EXPECT_EQ (main->getBuildCount(), builds) << "panels built during the shut-down";
    main.reset();
}
