// The running main window in other languages: its panels, a regional table over its general
// one and the framework's words in a file chooser follow each switch at run time, and in English
// every panel, settings page and the controller studio find all their texts in the table.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "settings/Localisation.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/deck/DeckPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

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

std::unique_ptr<MainComponent> start (SettingsFolder& settings)
{
    MainComponent::Options options;
    options.analyser = &quickAnalysis;
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    main->setSize (1440, 900);
    EXPECT_TRUE (waitFor ([&] { return main->isLibraryReady(); })) << "the library did not open";
    return main;
}

// A table of the source tree's resources folder, as the program embeds it.
juce::var table (const juce::String& code)
{
    return juce::JSON::parse (
        juce::File (KELVO_SOURCE_DIR).getChildFile ("resources").getChildFile (code + ".json"));
}

// A small Japanese table in the user's override folder: the Japanese table proper is written
// elsewhere, and override files are read when the translator starts.
const std::pair<const char*, const char*> japanese[] = {
    { "BIBLIOTHEK", "\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x96\xe3\x83\xa9\xe3\x83\xaa" },
    { "EINSTELLUNGEN", "\xe8\xa8\xad\xe5\xae\x9a" },
    { "Abbrechen", "\xe3\x82\xad\xe3\x83\xa3\xe3\x83\xb3\xe3\x82\xbb\xe3\x83\xab" },
    { "\xc3\x96\x66\x66nen", "\xe9\x96\x8b\xe3\x81\x8f" },
};

juce::String japaneseFor (const char* german)
{
    for (const auto& [key, value] : japanese)
        if (juce::String::fromUTF8 (key) == juce::String::fromUTF8 (german))
            return juce::String::fromUTF8 (value);
    return {};
}

void writeJapaneseOverride()
{
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [key, value] : japanese)
        object->setProperty (juce::String::fromUTF8 (key), juce::String::fromUTF8 (value));
    const auto folder = Localisation::defaultOverrideFolder();
    folder.createDirectory();
    folder.getChildFile ("ja.json").replaceWithText (juce::JSON::toString (juce::var (object.release())));
}

// The button texts of a file chooser's dialog box, built now as the framework builds one.
juce::StringArray chooserButtonTexts()
{
    juce::FileBrowserComponent browser (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        juce::File::getSpecialLocation (juce::File::userHomeDirectory), nullptr, nullptr);
    juce::FileChooserDialogBox box ("chooser", {}, browser, false, juce::Colours::black);
    juce::StringArray texts;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            texts.add (button->getButtonText());
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (box);
    return texts;
}

juce::String libraryTab (MainComponent& main)
{
    return main.getLibraryTabs()->getTabNames()[0];
}

juce::String settingsButton (MainComponent& main)
{
    return main.getStatusBar()->getSettingsButton().getButtonText();
}

struct GermanAfterwards
{
    ~GermanAfterwards()
    {
        Localisation::setMissRecorder (nullptr);
        Localisation::instance().setLanguage (Localisation::germanId);
    }
};
} // namespace

TEST (MainLanguage, PanelsRegionalTextsAndTheChooserFollowEachSwitchAndBack)
{
    writeJapaneseOverride();
    GermanAfterwards german;
    SettingsFolder folder ("language-switch");
    auto main = start (folder);
    auto& translator = Localisation::instance();

    const auto es = table ("es"), esAr = table ("es-AR");
    // The cases rest on these: the library tab has no Argentine text, the settings button has.
    ASSERT_TRUE (es.hasProperty ("BIBLIOTHEK"));
    ASSERT_FALSE (esAr.hasProperty ("BIBLIOTHEK"));
    ASSERT_TRUE (esAr.hasProperty ("EINSTELLUNGEN"));
    ASSERT_NE (esAr["EINSTELLUNGEN"].toString(), es["EINSTELLUNGEN"].toString());

    translator.setLanguage (Localisation::languageIdForCode ("ja"));
    const bool fixtureRead = tr ("BIBLIOTHEK") == japaneseFor ("BIBLIOTHEK");
    translator.setLanguage (Localisation::germanId);
    if (!fixtureRead)
        GTEST_SKIP()
            << "the translator started before this test wrote its Japanese table (run alone, as ctest does)";

    const struct
    {
        const char* code;
        juce::String library, settings, cancel, open, newFolderPrompt;
    } cases[] = {
        { "de", "BIBLIOTHEK", "EINSTELLUNGEN", "Abbrechen", juce::String::fromUTF8 ("\xc3\x96\x66\x66nen"),
          juce::String::fromUTF8 ("Name f\xc3\xbcr den Ordner eingeben") },
        { "es-AR", es["BIBLIOTHEK"], esAr["EINSTELLUNGEN"], es["Abbrechen"],
          es[juce::Identifier (juce::String::fromUTF8 ("\xc3\x96\x66\x66nen"))],
          esAr[juce::Identifier (juce::String::fromUTF8 ("Name f\xc3\xbcr den Ordner eingeben"))] },
        { "ja",
          japaneseFor ("BIBLIOTHEK"),
          japaneseFor ("EINSTELLUNGEN"),
          japaneseFor ("Abbrechen"),
          japaneseFor ("\xc3\x96\x66\x66nen"),
          {} },
        { "de", "BIBLIOTHEK", "EINSTELLUNGEN", "Abbrechen", juce::String::fromUTF8 ("\xc3\x96\x66\x66nen"),
          juce::String::fromUTF8 ("Name f\xc3\xbcr den Ordner eingeben") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        translator.setLanguage (Localisation::languageIdForCode (c.code));
        EXPECT_EQ (Localisation::languageCode (translator.getLanguage()), c.code);
        EXPECT_EQ (folder.user().getValue ("language"), c.code);

        // The panels were built again in the new language, in turns of the message loop.
        ASSERT_TRUE (waitFor ([&] { return !main->isBuildingUiInTurns(); }));
        EXPECT_EQ (libraryTab (*main), c.library);
        EXPECT_EQ (settingsButton (*main), c.settings);

        // The framework's own words, as its file chooser shows them.
        const auto buttons = chooserButtonTexts();
        EXPECT_TRUE (buttons.contains (c.cancel)) << buttons.joinIntoString (" | ");
        EXPECT_TRUE (buttons.contains (c.open)) << buttons.joinIntoString (" | ");
        if (c.newFolderPrompt.isNotEmpty())
            EXPECT_EQ (juce::translate ("Please enter the name for the folder"), c.newFolderPrompt);
    }
}

// Texts that reach the translator but no table: painted or built at run time from pieces the
// text check cannot see. English is a complete table, so each miss is such a text.
TEST (MainLanguage, EveryPanelSettingsPageAndTheControllerStudioFindTheirTextsInEnglish)
{
    GermanAfterwards german;
    Localisation::MissRecorder misses;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    Localisation::setMissRecorder (&misses);

    SettingsFolder folder ("english-misses");
    folder.user().setValue ("language", "en");
    auto main = start (folder);
    // Texts shown without the translator at all: a German text of the table on a visible label,
    // button or list, where the English table has another text. Names the program shows
    // untranslated everywhere (a render style, the visuals' quality choices) share a key with a
    // translated text elsewhere.
    const auto english = table ("en");
    const std::set<juce::String> keptGerman{ "LCD-Anzeige", "100 % (scharf)", "50 % (sparsam)" };
    // A right English text can also be a German key ("Profile" is the English of "Profil").
    std::set<juce::String> englishTexts;
    if (auto* object = english.getDynamicObject())
        for (const auto& entry : object->getProperties())
            englishTexts.insert (entry.value.toString());
    std::set<juce::String> shownGerman;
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
        for (const auto& text : texts)
            if (const auto value = english[juce::Identifier (text.isEmpty() ? juce::String ("_") : text)];
                value.isString() && value.toString() != text && keptGerman.count (text) == 0 &&
                englishTexts.count (text) == 0)
                shownGerman.insert (text);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    const auto paint = [&] (juce::Component& c)
    {
        if (c.getWidth() > 0 && c.getHeight() > 0)
            c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        walk (c);
    };
    paint (*main);

    auto& tabs = *main->getLibraryTabs();
    for (int i = 0; i < tabs.getNumTabs(); ++i)
    {
        tabs.setCurrentTabIndex (i);
        paint (*main);
    }
    auto& mixer = *main->getMixerPanel();
    for (auto view : { MixerPanel::onAirView, MixerPanel::vfxView, MixerPanel::mixerView })
    {
        mixer.setView (view);
        paint (mixer);
    }
    for (int mode : { 1, 2, 0 })
    {
        main->getDeckPanel (0)->setDeckMode (mode, false);
        paint (*main->getDeckPanel (0));
    }

    main->openSettingsWindow (0);
    ASSERT_TRUE (waitFor ([&] { return main->getSettingsPanel() != nullptr; }));
    auto* panel = main->getSettingsPanel();
    for (int page = 0; page < SettingsPanel::pageCount; ++page)
    {
        panel->showPage (page);
        paint (*panel);
        // A long page's rows below the window as well.
        if (auto* rows = panel->getViewport().getViewedComponent())
            paint (*rows);
    }

    panel->showPage (SettingsPanel::midiPage);
    auto* learn = panel->getMidiLearn();
    ASSERT_NE (learn, nullptr);
    learn->openControllerStudio();
    ASSERT_NE (learn->getStudioWindow(), nullptr);
    auto& studio = learn->getStudioWindow()->getStudio();
    for (int i = 0; i < studio.getTabs().getNumTabs(); ++i)
    {
        studio.getTabs().setCurrentTabIndex (i);
        paint (studio);
    }

    Localisation::setMissRecorder (nullptr);
    juce::StringArray germanShown;
    for (const auto& text : shownGerman)
        germanShown.add ("\"" + text.replace ("\n", "\\n") + "\"");
    EXPECT_TRUE (shownGerman.empty()) << shownGerman.size() << " German texts shown in English:\n"
                                      << germanShown.joinIntoString ("\n");
    const auto missed = misses.take();
    juce::StringArray listed;
    for (const auto& text : missed)
        listed.add ("\"" + text.replace ("\n", "\\n") + "\"");
    EXPECT_TRUE (missed.empty()) << missed.size() << " texts without English:\n"
                                 << listed.joinIntoString ("\n");
    learn->getStudioWindow()->setVisible (false);
}
