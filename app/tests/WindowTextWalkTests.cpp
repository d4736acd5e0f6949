// Every window and page of the program in English and in Russian: no text it holds or paints is
// a German text of the tables (one that reached the screen without the translator) or has a
// letter only German writes. Texts painted straight from a literal are read back from the glyphs.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "app/tests/PaintedTexts.h"
#include "settings/Localisation.h"
#include "testing/GlTestContext.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "vfx/workspace/VfxStudioWindow.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 20000;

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

juce::String squeezed (const juce::String& text)
{
    return text.removeCharacters (" \t\r\n");
}

// The German texts of a language's table that a shown text must not be: those with another text
// in the table that is not itself a text of the table (an English "Profile" is the German key of
// a profile's count as well).
std::set<juce::String> germanSources (const juce::String& code)
{
    const auto table = juce::JSON::parse (
        juce::File (KELVO_SOURCE_DIR).getChildFile ("resources").getChildFile (code + ".json"));
    std::set<juce::String> values, keys;
    if (auto* object = table.getDynamicObject())
    {
        for (const auto& entry : object->getProperties())
            values.insert (squeezed (entry.value.toString()));
        for (const auto& entry : object->getProperties())
        {
            const auto key = squeezed (entry.name.toString());
            const auto letters =
                key.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
            if (letters.length() >= 2 && squeezed (entry.value.toString()) != key && values.count (key) == 0)
            {
                keys.insert (key);
                // A heading in capitals ("QUELLE" for "Quelle").
                if (letters.length() >= 4 && values.count (key.toUpperCase()) == 0)
                    keys.insert (key.toUpperCase());
            }
        }
    }
    return keys;
}

// A letter only German writes; other languages' names of themselves may have one ("Türkçe").
bool hasGermanLetter (const juce::String& text)
{
    static const std::set<juce::String> names = []
    {
        std::set<juce::String> s;
        for (const auto& language : Localisation::languages())
            s.insert (juce::String::fromUTF8 (language.nativeName));
        return s;
    }();
    if (names.count (text) > 0)
        return false;
    return text.containsAnyOf (juce::String::fromUTF8 ("äöüßÄÖÜẞ"));
}

struct GermanAfterwards
{
    ~GermanAfterwards() { Localisation::instance().setLanguage (Localisation::germanId); }
};

class WindowTextWalk
{
public:
    explicit WindowTextWalk (const juce::String& languageCode)
        : code (languageCode), sources (germanSources (languageCode))
    {
    }

    // The texts of a component (with its children) in the named view.
    void look (const juce::String& view, juce::Component& c)
    {
        // Words the program shows as they stand in every language, where the tables hold the same
        // word for another place: the key-lock button, the echo's knob, the studio button and the
        // stem lanes.
        static const std::set<juce::String> keptEverywhere{ "KEY",   "TIME", "VFX-STUDIO", "VOCALS",
                                                            "DRUMS", "BASS", "MELODY" };
        for (const auto& text : apptest::shownTexts (c))
            if ((sources.count (squeezed (text)) > 0 && keptEverywhere.count (text) == 0) ||
                hasGermanLetter (text))
                found[text].insert (view);
    }

    // Every window on the screen that the main component is not part of.
    void lookAtWindows (const juce::String& view)
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->isVisible())
                look (view + " / " + window->getName(), *window);
    }

    juce::String report() const
    {
        juce::StringArray lines;
        for (const auto& [text, views] : found)
        {
            juce::StringArray where;
            for (const auto& v : views)
                where.add (v);
            lines.add ("\"" + text.replace ("\n", "\\n") + "\"  in " + where.joinIntoString (", "));
        }
        return juce::String (found.size()) + " German texts shown in " + code + ":\n" +
               lines.joinIntoString ("\n");
    }

    bool clean() const { return found.empty(); }

private:
    juce::String code;
    std::set<juce::String> sources;
    std::map<juce::String, std::set<juce::String>> found;
};

void walkMainWindow (MainComponent& main, WindowTextWalk& walk)
{
    walk.look ("main window", main);
    auto& tabs = *main.getLibraryTabs();
    for (int i = 0; i < tabs.getNumTabs(); ++i)
    {
        tabs.setCurrentTabIndex (i);
        walk.look ("library tab " + juce::String (i), main);
    }
    tabs.setCurrentTabIndex (0);

    auto& mixer = *main.getMixerPanel();
    for (auto view : { MixerPanel::onAirView, MixerPanel::vfxView, MixerPanel::mixerView })
    {
        mixer.setView (view);
        walk.look ("mixer view " + juce::String ((int)view), mixer);
    }
    for (int deck = 0; deck < 2; ++deck)
        for (int mode : { 1, 2, 0 })
        {
            main.getDeckPanel (deck)->setDeckMode (mode, false);
            walk.look ("deck " + juce::String (deck + 1) + " mode " + juce::String (mode),
                       *main.getDeckPanel (deck));
        }
    main.showAutoMixSourceDialog ({});
    if (auto* dialog = main.getAutoMixDialog())
    {
        walk.look ("AutoMix source", *dialog);
        dialog->exitModalState (0);
    }
}

// In both modes and with the advanced rules open.
void walkSetCreator (MainComponent& main, WindowTextWalk& walk)
{
    auto* library = main.getLibraryPanel();
    library->openSetCreator (0, {});
    ASSERT_TRUE (waitFor ([&] { return library->getSetCreatorPanel() != nullptr; }));
    auto* setCreator = library->getSetCreatorPanel();
    for (bool profi : { false, true })
    {
        setCreator->setMode (profi);
        walk.lookAtWindows (profi ? "Set Creator, Profi" : "Set Creator, Einfach");
    }
    setCreator->setAdvancedRulesOpen (true);
    walk.lookAtWindows ("Set Creator, advanced rules");
    setCreator->setAdvancedRulesOpen (false);
    library->getSetCreatorWindow()->closeButtonPressed();
    ASSERT_TRUE (waitFor ([&] { return library->getSetCreatorWindow() == nullptr; }));
}

void walkSettings (MainComponent& main, WindowTextWalk& walk)
{
    main.openSettingsWindow (0);
    ASSERT_TRUE (waitFor ([&] { return main.getSettingsPanel() != nullptr; }));
    auto* panel = main.getSettingsPanel();
    for (int page = 0; page < SettingsPanel::pageCount; ++page)
    {
        panel->showPage (page);
        walk.look ("settings page " + juce::String (page), *main.getSettingsDialog());
    }
    main.closeSettingsWindow();
}

void walkControllerStudio (MainComponent& main, WindowTextWalk& walk)
{
    main.openSettingsWindow (SettingsPanel::midiPage);
    ASSERT_TRUE (waitFor ([&] { return main.getSettingsPanel() != nullptr; }));
    auto* learn = main.getSettingsPanel()->getMidiLearn();
    ASSERT_NE (learn, nullptr);
    learn->openControllerStudio();
    ASSERT_NE (learn->getStudioWindow(), nullptr);
    auto& studio = learn->getStudioWindow()->getStudio();
    for (int i = 0; i < studio.getTabs().getNumTabs(); ++i)
    {
        studio.getTabs().setCurrentTabIndex (i);
        walk.look ("controller studio tab " + studio.getTabs().getTabNames()[i], *learn->getStudioWindow());
    }
    learn->getStudioWindow()->setVisible (false);
    main.closeSettingsWindow();
}

void walkVfxStudioAndNews (MainComponent& main, WindowTextWalk& walk)
{
    main.showVfxStudio();
    ASSERT_NE (main.getVfxStudioWindow(), nullptr);
    walk.look ("VFX Studio", *main.getVfxStudioWindow());
    main.getVfxStudioWindow()->closeButtonPressed();
    ASSERT_TRUE (waitFor ([&] { return main.getVfxStudioWindow() == nullptr; }));

    main.showNews();
    walk.lookAtWindows ("news");
}

class WindowTextWalkTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (GetParam()));
        folder.user().setValue ("language", GetParam());
        MainComponent::Options options;
        options.analyser = &quickAnalysis;
        options.commandLine = juce::String();
        main = std::make_unique<MainComponent> (folder.get(), std::move (options));
        main->setSize (MainComponent::initialWidth, MainComponent::initialHeight);
        ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); })) << "the library did not open";
    }

    void TearDown() override
    {
        EXPECT_TRUE (walk.clean()) << walk.report();
        if (main != nullptr)
        {
            bool done = false;
            main->requestShutdown ([&] { done = true; });
            EXPECT_TRUE (waitFor ([&] { return done; }));
            main.reset();
        }
        // The studio's previews loaded the OpenGL driver: keep it for the leak report's names.
        kelvotest::pinMesaDriver();
    }

    GermanAfterwards german;
    SettingsFolder folder{ juce::String ("window-walk-") + GetParam() };
    std::unique_ptr<MainComponent> main;
    WindowTextWalk walk{ GetParam() };
};
} // namespace

TEST_P (WindowTextWalkTest, MainWindowPanelsDecksAndDialogs)
{
    walkMainWindow (*main, walk);
}

TEST_P (WindowTextWalkTest, SetCreator)
{
    walkSetCreator (*main, walk);
}

TEST_P (WindowTextWalkTest, EverySettingsPage)
{
    walkSettings (*main, walk);
}

TEST_P (WindowTextWalkTest, ControllerStudio)
{
    walkControllerStudio (*main, walk);
}

TEST_P (WindowTextWalkTest, VfxStudioAndNews)
{
    walkVfxStudioAndNews (*main, walk);
}

// English, and Russian in another script.
INSTANTIATE_TEST_SUITE_P (Languages, WindowTextWalkTest, ::testing::Values ("en", "ru"),
                          [] (const auto& info) { return std::string (info.param); });
