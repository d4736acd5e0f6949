// Every window and page of the program in English, Russian and Thai: no text it holds or paints is
// a German text of the tables (one that reached the screen without the translator) or has a
// letter only German writes, and every text the translator was asked for while the walk ran has
// an entry in the language shown. Texts painted straight from a literal are read back from the
// glyphs. Nothing a window shows keeps a pixel of the previous frame: every component that says it
// is opaque covers its bounds.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "app/tests/OpaqueFill.h"
#include "app/tests/PaintedTexts.h"
#include "controllers/hid/FactoryProfiles.h"
#include "install/FirstRunWizard.h"
#include "install/NewsContent.h"
#include "install/NewsView.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "testing/FakeDesktop.h"
#include "testing/GlTestContext.h"
#include "testing/HttpTestServer.h"
#include "testing/PeerEvents.h"
#include "ui/controllers/HidDiagnosticsComponent.h"
#include "ui/controllers/HidProfileEditorComponent.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/controllers/MidiProfileEditorComponent.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "vfx/workspace/VfxLiveWorkspace.h"
#include "vfx/workspace/VfxMappingWorkspace.h"
#include "vfx/workspace/VfxStudioWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

using apptest::SettingsFolder;

namespace
{
constexpr int waitMs = 20000;
constexpr int libraryTracks = 12, mainWindowTracks = 4;
constexpr double trackSeconds = 90.0, trackSampleRate = 4000.0;

bool waitFor (const std::function<bool()>& predicate)
{
    return kelvotest::runMessageLoopUntil (predicate, waitMs);
}

// While set, a file whose name starts with "Held" stays in its analysis's first stage, reading
// its audio, at 60 %.
std::atomic<bool> holdReading{ false };

// A tempo and a key for each track, from the number in its file name, so that a planned set has
// tempo and key moves to label.
AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File& file,
                                      const AnalysisEngine::CancelCallback& cancel,
                                      const AnalysisEngine::ProgressCallback& progress)
{
    if (file.getFileName().startsWith ("Held"))
    {
        if (progress != nullptr)
            progress (0.6, 1);
        while (holdReading.load() && !(cancel != nullptr && cancel()))
            juce::Thread::sleep (5);
    }
    static const char* const keys[] = { "Am", "Em", "C", "G", "Dm", "F", "Bm", "D" };
    const int n = file.getFileNameWithoutExtension().getTrailingIntValue();
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 118.0 + (n % 7);
    result.key = keys[n % 8];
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
                // A heading in capitals ("QUELLE" for "Quelle"), unless the translation in
                // capitals is the same ("LOOP IN" for "Loop In" and "Loop in").
                const auto upper = key.toUpperCase();
                if (letters.length() >= 4 && values.count (upper) == 0 &&
                    squeezed (entry.value.toString()).toUpperCase() != upper)
                    keys.insert (upper);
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

// The keyboard focus for the menus the walk opens. A menu closes itself when no window of the
// process holds the focus (as when the user went to another program). The test's X server has no
// window manager that hands the focus on when the window holding it closes, or gives it to the
// first one at all, so before each action the walk gives it to the window in front (to a window
// of its own when none is shown) and waits until the server says a window of ours holds it.
class KeyboardFocus
{
public:
    KeyboardFocus()
    {
        fallback.setWantsKeyboardFocus (true);
        fallback.setBounds (-8, -8, 4, 4); // off the screen, under no click
        fallback.addToDesktop (0);
        fallback.setVisible (true);
    }

    bool hold()
    {
        if (isOurs())
            return true;
        auto* target = frontWindow();
        if (target == &fallback)
            fallback.grabKeyboardFocus();
        else
            target->toFront (true);
        return kelvotest::runMessageLoopUntil ([] { return isOurs(); }, waitMs);
    }

private:
    // What the menu asks before it closes itself.
    static bool isOurs()
    {
        if (!juce::Process::isForegroundProcess())
            return false;
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (juce::ComponentPeer::getPeer (i)->isFocused())
                return true;
        return false;
    }

    juce::Component* frontWindow()
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent();
            modal != nullptr && modal->isOnDesktop())
            return modal;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c != &fallback && c->isShowing() &&
                                                    dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                return c;
        return &fallback;
    }

    juce::Component fallback;
};

class WindowTextWalk
{
public:
    explicit WindowTextWalk (const juce::String& languageCode)
        : code (languageCode), sources (germanSources (languageCode))
    {
        Localisation::setMissRecorder (&misses);
    }

    ~WindowTextWalk() { Localisation::setMissRecorder (nullptr); }

    // Before an action that may open a menu.
    bool holdFocus() { return focus.hold(); }

    // The texts of a component (with its children) in the named view.
    void look (const juce::String& view, juce::Component& c)
    {
        for (const auto& text : apptest::shownTexts (c))
            check (view, text);
        for (const auto& fault : apptest::opaqueFillFaults (c))
            unpainted[fault].insert (view);
        takeMisses (view);
    }

    // The texts the translator found no entry for since the last look, put down to this view
    // (they were asked for while it was built, shown or painted). A text without letters needs
    // none.
    void takeMisses (const juce::String& view)
    {
        for (const auto& text : misses.take())
            if (text.containsAnyOf ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
                missing[text].insert (view);
    }

    bool isGerman (const juce::String& text) const
    {
        return (sources.count (squeezed (text)) > 0 && keptEverywhere.count (text) == 0) ||
               hasGermanLetter (text);
    }

    // Every window, menu and bubble on the screen (the main component is not one of them).
    void lookAtWindows (const juce::String& view)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
                look (view + " / " + c->getName(), *c);
        takeMisses (view);
    }

    // The items of a menu and of its submenus, which open only under the pointer.
    void lookAtMenu (const juce::String& view, const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
            check (view, items.getItem().text);
        takeMisses (view);
    }

    // The texts a dialog or a menu is asked to show.
    void check (const juce::String& view, const juce::String& text)
    {
        if (isGerman (text))
            found[text].insert (view);
    }

    // Italics drawn with an upright face, in every window on the screen.
    void lookAtItalics (const juce::String& view)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
                for (const auto& run : apptest::uprightItalicRuns (*c))
                    upright[run].insert (view + " / " + c->getName());
    }

    // Labels under root that do not show their whole text: what their paint draws, blanks and
    // line breaks aside, is not their text (cut with "…", or left out).
    void lookForCutLabels (const juce::String& view, juce::Component& root)
    {
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (!c.isShowing())
                return;
            if (auto* label = dynamic_cast<juce::Label*> (&c);
                label != nullptr && !label->isBeingEdited() && label->getText().trim().isNotEmpty())
            {
                const auto drawn = squeezed (apptest::paintedRuns (*label).joinIntoString (""));
                if (drawn != squeezed (label->getText()))
                    cut[label->getText()].insert (view + ", drawn \"" + drawn + "\"");
            }
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (root);
    }

    juce::String report()
    {
        takeMisses ("the end of the walk");
        const auto listed = [] (const std::map<juce::String, std::set<juce::String>>& texts)
        {
            juce::StringArray lines;
            for (const auto& [text, views] : texts)
            {
                juce::StringArray where;
                for (const auto& v : views)
                    where.add (v);
                lines.add ("\"" + text.replace ("\n", "\\n") + "\"  in " + where.joinIntoString (", "));
            }
            return lines.joinIntoString ("\n");
        };
        return juce::String (found.size()) + " German texts shown in " + code + ":\n" + listed (found) +
               "\n" + juce::String (missing.size()) + " texts asked for without an entry in " + code + ":\n" +
               listed (missing) + "\n" + juce::String (cut.size()) + " texts shown cut:\n" + listed (cut) +
               "\n" + juce::String (upright.size()) + " italic texts drawn upright:\n" + listed (upright) +
               "\n" + juce::String (unpainted.size()) + " places that show the previous frame:\n" +
               listed (unpainted);
    }

    bool clean()
    {
        takeMisses ("the end of the walk");
        return found.empty() && missing.empty() && cut.empty() && upright.empty() && unpainted.empty();
    }

private:
    // Words the program shows as they stand in every language, where the tables hold the same
    // word for another place: the key-lock button, the echo's knob, the studio button, the stem
    // lanes and the Set Creator's loop buttons.
    inline static const std::set<juce::String> keptEverywhere{ "KEY",    "TIME",    "VFX-STUDIO",
                                                               "VOCALS", "DRUMS",   "BASS",
                                                               "MELODY", "LOOP IN", "LOOP OUT" };
    juce::String code;
    std::set<juce::String> sources;
    std::map<juce::String, std::set<juce::String>> found, missing, cut, upright, unpainted;
    Localisation::MissRecorder misses;
    KeyboardFocus focus;
};

// A button pressed as a click delivers it, and the click handled.
void press (juce::Button& button)
{
    button.triggerClick();
    EXPECT_TRUE (kelvotest::runPostedMessages (waitMs));
}

// What opened on the screen since it was made: closed again (menus dismissed, dialogs and
// bubbles answered as cancelled), so that the next step starts from the same screen.
class ScreenBefore
{
public:
    ScreenBefore()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            before.insert (desktop.getComponent (i));
    }

    // The windows, menus and bubbles shown since.
    int countOpened() const
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && before.count (c) == 0)
                ++n;
        return n;
    }

    void closeOpened() const
    {
        juce::PopupMenu::dismissAllActiveMenus();
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* c = desktop.getComponent (i);
            if (c == nullptr || before.count (c) > 0)
                continue;
            if (auto* box = dynamic_cast<juce::CallOutBox*> (c))
                box->dismiss();
            else if (c->isCurrentlyModal (false))
                c->exitModalState (0);
            else if (auto* window = dynamic_cast<juce::DocumentWindow*> (c))
                window->closeButtonPressed();
        }
        EXPECT_TRUE (kelvotest::runPostedMessages (waitMs));
    }

private:
    std::set<juce::Component*> before;
};

// Answers the alert window in front with the button of that number (1 the first).
void answerAlert (int button)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
        {
            alert->exitModalState (button);
            break;
        }
    EXPECT_TRUE (kelvotest::runPostedMessages (waitMs));
}

// Looks at the screen after an action, then closes what it opened; true when it opened something.
// An action expected to open something is waited for as long as any other state (a menu or
// dialog may wait for the message loop, which a loaded machine holds up for seconds).
bool lookAfter (WindowTextWalk& walk, const juce::String& view, const std::function<void()>& action,
                bool expectsToOpen = false)
{
    const ScreenBefore screen;
    EXPECT_TRUE (walk.holdFocus()) << view << ": no window of the walk got the keyboard focus";
    action();
    EXPECT_TRUE (kelvotest::runPostedMessages (waitMs));
    if (expectsToOpen)
        kelvotest::runMessageLoopUntil ([&] { return screen.countOpened() > 0; }, waitMs);
    walk.lookAtWindows (view);
    const bool opened = screen.countOpened() > 0;
    screen.closeOpened();
    return opened;
}

// An action that opens a menu, a dialog or a bubble: looked at, and true when it did.
bool lookAtWhatOpens (WindowTextWalk& walk, const juce::String& view, const std::function<void()>& action)
{
    return lookAfter (walk, view, action, true);
}

// Every button under root that a user can press (toggles only change a state and are left out),
// pressed one by one, with what each opens looked at and closed again. ready runs before each
// press and says whether the page is still there; settle runs after it. Answers the number of
// buttons pressed.
int pressEveryButton (WindowTextWalk& walk, const juce::String& view, juce::Component& root,
                      const std::function<bool()>& ready, const std::function<void()>& settle)
{
    juce::Array<juce::Component::SafePointer<juce::Button>> buttons;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && c.isShowing() && c.isEnabled() &&
                                                        dynamic_cast<juce::ToggleButton*> (b) == nullptr &&
                                                        !b->getClickingTogglesState())
            buttons.add (b);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (root);
    int pressed = 0;
    for (auto& button : buttons)
    {
        if (!ready())
            break;
        if (button == nullptr || !button->isShowing() || !button->isEnabled())
            continue;
        const auto name = button->getButtonText().isNotEmpty() ? button->getButtonText() : button->getName();
        lookAfter (walk, view + ", pressed " + name, [&] { press (*button); });
        ++pressed;
        settle();
    }
    return pressed;
}

// A small library: tracks with tempos and keys, imported as a user imports files, and analysed.
void importLibrary (MainComponent& main, const juce::File& folder, int count)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < count; ++i)
        files.add (apptest::writeWav (folder.getChildFile ("Track " + juce::String (i + 1) + ".wav"),
                                      trackSeconds, trackSampleRate));
    bool imported = false;
    main.getLibraryService()->scanFiles (files, nullptr, [&] (std::vector<juce::int64>) { imported = true; });
    ASSERT_TRUE (waitFor ([&] { return imported; }));
    auto* library = main.getLibraryPanel();
    int polls = 0;
    ASSERT_TRUE (waitFor (
        [&]
        {
            if (++polls % 20 == 0)
                library->refresh (false, false);
            const auto& rows = library->getRows();
            return (int)rows.size() == count &&
                   std::all_of (rows.begin(), rows.end(), [] (const TrackRow& r) { return r.bpm > 0.0; });
        }))
        << "the imported tracks were not analysed";
}

// A right-click as the framework reports it to a table's model.
juce::MouseEvent rightClickOn (juce::Component& c)
{
    const auto p = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys::rightButtonModifier, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, 1, false);
}

// With a few tracks in the library: its tabs, the mixer's views, the decks' modes and menus, a
// track's menu and the AutoMix source dialog.
void walkMainWindow (MainComponent& main, WindowTextWalk& walk, const juce::File& musicFolder)
{
    importLibrary (main, musicFolder, mainWindowTracks);
    auto* library = main.getLibraryPanel();
    // One container of each kind, so that the sidebar shows its three section headings.
    auto& service = *main.getLibraryService();
    service.createPlaylist ("Crate 1", LibraryDatabase::collectionKind);
    service.createPlaylist ("List 1", LibraryDatabase::playlistKind);
    bool setMade = false;
    service.createPlaylistWithTracks ("Set 1", { library->getRows().front().id },
                                      [&] (juce::int64) { setMade = true; });
    ASSERT_TRUE (waitFor ([&] { return setMade; }));
    library->refresh (false, true);
    ASSERT_TRUE (waitFor ([&] { return library->getPlaylists().size() == 3; }))
        << "the containers were not listed";
    EXPECT_TRUE (kelvotest::runPostedMessages (waitMs));
    walk.look ("main window", main);
    EXPECT_TRUE (lookAtWhatOpens (walk, "track menu",
                                  [&] { library->cellClicked (0, 1, rightClickOn (library->getTable())); }))
        << "nothing opened";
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
    for (int deck = 0; deck < 2; ++deck)
    {
        auto& panel = *main.getDeckPanel (deck);
        const auto name = "deck " + juce::String (deck + 1);
        walk.lookAtMenu (name + " key shift menu", panel.createKeyShiftMenu());
        walk.lookAtMenu (name + " key menu", panel.createKeyMenu());
        walk.lookAtMenu (name + " beat-grid menu", panel.createBeatgridMenu (panel.captureBeatgridContext()));
        walk.lookAtMenu (name + " loop size menu", panel.createLoopSizeMenu());
    }
    main.showAutoMixSourceDialog (library->getPlaylists());
    if (auto* dialog = main.getAutoMixDialog())
    {
        walk.look ("AutoMix source", *dialog);
        dialog->exitModalState (0);
    }
}

// The rows of the set a page shows.
juce::ListBox* setRows (SetCreatorPanel& page)
{
    juce::ListBox* rows = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* list = dynamic_cast<juce::ListBox*> (&c); list != nullptr && list->getModel() == &page)
            rows = list;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (page);
    return rows;
}

// Empty, then with a set generated from a small library: in both modes, with the advanced rules
// open, a row chosen, its menu, the set report and the help.
void walkSetCreator (MainComponent& main, WindowTextWalk& walk, const juce::File& musicFolder)
{
    auto* library = main.getLibraryPanel();
    library->openSetCreator (0, {});
    ASSERT_TRUE (waitFor ([&] { return library->getSetCreatorPanel() != nullptr; }));
    auto* setCreator = library->getSetCreatorPanel();
    const auto walkPage = [&] (const juce::String& state)
    {
        for (bool profi : { false, true })
        {
            setCreator->setMode (profi);
            walk.lookAtWindows ("Set Creator, " + state + (profi ? ", Profi" : ", Einfach"));
        }
        setCreator->setAdvancedRulesOpen (true);
        walk.lookAtWindows ("Set Creator, " + state + ", advanced rules");
        setCreator->setAdvancedRulesOpen (false);
    };
    walkPage ("empty");
    lookAfter (walk, "Set Creator, help",
               [&] { setCreator->keyPressed (juce::KeyPress (juce::KeyPress::F1Key)); });
    library->getSetCreatorWindow()->closeButtonPressed();
    ASSERT_TRUE (waitFor ([&] { return library->getSetCreatorWindow() == nullptr; }));

    importLibrary (main, musicFolder, libraryTracks);
    library->openSetCreator (0, {});
    ASSERT_TRUE (waitFor ([&] { return library->getSetCreatorPanel() != nullptr; }));
    setCreator = library->getSetCreatorPanel();
    setCreator->setMode (true);
    setCreator->generate();
    ASSERT_TRUE (waitFor ([&] { return !setCreator->isGeneratingSet(); }));
    ASSERT_GE (setCreator->getResult().rows.size(), 2u) << "no set was planned from the library";
    walkPage ("generated set");

    auto* rows = setRows (*setCreator);
    ASSERT_NE (rows, nullptr);
    kelvotest::PeerMouse mouse;
    const auto firstRow = rows->getRowPosition (0, true).getCentre();
    mouse.click (*rows, firstRow);
    EXPECT_EQ (setCreator->getSelectedRow(), 0) << "the click chose no row";
    walk.lookAtWindows ("Set Creator, row chosen");
    EXPECT_TRUE (lookAtWhatOpens (walk, "Set Creator, row menu",
                                  [&]
                                  {
                                      mouse.at (*rows, firstRow, juce::ModifierKeys::rightButtonModifier,
                                                1000);
                                      mouse.at (*rows, firstRow, {}, 10);
                                  }))
        << "nothing opened";
    // Every button of the page as a user presses it, with what it opens (pickers, editors,
    // prompts, menus), the advanced rules open: a press on their own button closes them.
    setCreator->setAdvancedRulesOpen (true);
    EXPECT_GT (pressEveryButton (
                   walk, "Set Creator", *setCreator,
                   [&]
                   {
                       setCreator->setAdvancedRulesOpen (true);
                       return library->getSetCreatorWindow() != nullptr;
                   },
                   [&] { waitFor ([&] { return !setCreator->isGeneratingSet(); }); }),
               10)
        << "the page's buttons were not found";
    ASSERT_NE (library->getSetCreatorWindow(), nullptr);
    setCreator->setAdvancedRulesOpen (false);
    // "Reset settings" may have emptied the page.
    setCreator->generate();
    ASSERT_TRUE (waitFor ([&] { return !setCreator->isGeneratingSet(); }));
    ASSERT_TRUE (setCreator->hasUnsavedChanges());
    EXPECT_TRUE (lookAtWhatOpens (walk, "Set Creator, set report", [&] { setCreator->showSetReport(); }))
        << "nothing opened";
    EXPECT_TRUE (lookAtWhatOpens (walk, "Set Creator, closing an unsaved set",
                                  [&] { library->getSetCreatorWindow()->closeButtonPressed(); }))
        << "nothing opened";
    library->getSetCreatorWindow()->closeButtonPressed();
    answerAlert (1);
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
    // Each page's buttons, pressed as a user presses them, with what they open; a button that
    // closes the window ends its page's round.
    for (int page = 0; page < SettingsPanel::pageCount; ++page)
    {
        if (main.getSettingsPanel() == nullptr)
        {
            main.openSettingsWindow (page);
            ASSERT_TRUE (waitFor ([&] { return main.getSettingsPanel() != nullptr; }));
        }
        panel = main.getSettingsPanel();
        panel->showPage (page);
        pressEveryButton (
            walk, "settings page " + juce::String (page), *main.getSettingsDialog(),
            [&]
            {
                if (main.getSettingsPanel() == nullptr)
                    return false;
                main.getSettingsPanel()->showPage (page);
                return true;
            },
            [] {});
    }
    if (main.getSettingsPanel() != nullptr)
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
    const auto showTabOf = [&] (juce::Component* content)
    {
        for (int i = 0; i < studio.getTabs().getNumTabs(); ++i)
            if (studio.getTabs().getTabContentComponent (i) == content)
                studio.getTabs().setCurrentTabIndex (i);
    };

    // The profile editors' actions, the refusals included.
    if (auto* midiEditor = studio.getProfileEditor())
    {
        showTabOf (midiEditor);
        for (auto* button :
             { &midiEditor->getNewButton(), &midiEditor->getDuplicateButton(), &midiEditor->getAddButton(),
               &midiEditor->getRemoveButton(), &midiEditor->getSaveButton(), &midiEditor->getDeleteButton() })
            lookAfter (walk, "MIDI editor, " + button->getButtonText(), [&] { press (*button); });
    }
    else
        ADD_FAILURE() << "no MIDI profile editor";

    auto* hidEditor = studio.getHidEditor();
    ASSERT_NE (hidEditor, nullptr);
    showTabOf (hidEditor);
    auto broken = kelvo::hid::makeTraktorKontrolF1Profile();
    broken.inputs[0].max = broken.inputs[0].min;
    hidEditor->getEditor().setText (HidProfileEditorComponent::profileText (broken));
    EXPECT_TRUE (lookAtWhatOpens (walk, "HID editor, invalid input range",
                                  [&] { press (hidEditor->getSaveButton()); }))
        << "nothing opened";
    EXPECT_TRUE (hidEditor->getStatusLabel().getText().isNotEmpty()) << "the refusal is not shown";
    hidEditor->getEditor().setText ("{");
    EXPECT_TRUE (
        lookAtWhatOpens (walk, "HID editor, unreadable profile", [&] { press (hidEditor->getSaveButton()); }))
        << "nothing opened";
    for (auto* button : { &hidEditor->getNewButton(), &hidEditor->getDuplicateButton(),
                          &hidEditor->getReloadButton(), &hidEditor->getDeleteButton() })
        lookAfter (walk, "HID editor, " + button->getButtonText(), [&] { press (*button); });

    HidDiagnosticsComponent* diagnostics = nullptr;
    for (int i = 0; i < studio.getTabs().getNumTabs(); ++i)
        if (auto* d = dynamic_cast<HidDiagnosticsComponent*> (studio.getTabs().getTabContentComponent (i)))
            diagnostics = d;
    ASSERT_NE (diagnostics, nullptr);
    showTabOf (diagnostics);
    for (const char* report : { "", "zz 01", "01 02 03" })
    {
        diagnostics->getHexInput().setText (report);
        lookAfter (walk, juce::String ("HID diagnostics, report \"") + report + "\"",
                   [&] { press (diagnostics->getSimulateButton()); });
    }
    EXPECT_TRUE (diagnostics->getStatusLabel().getText().isNotEmpty()) << "the simulation says nothing";
    lookAfter (walk, "HID diagnostics, rescan", [&] { press (diagnostics->getRescanButton()); });

    // The other buttons of every page, as a user presses them.
    for (int i = 0; i < studio.getTabs().getNumTabs(); ++i)
    {
        studio.getTabs().setCurrentTabIndex (i);
        pressEveryButton (
            walk, "controller studio tab " + studio.getTabs().getTabNames()[i],
            *studio.getTabs().getTabContentComponent (i),
            [&]
            {
                studio.getTabs().setCurrentTabIndex (i);
                return learn->getStudioWindow() != nullptr && learn->getStudioWindow()->isVisible();
            },
            [] {});
    }
    learn->getStudioWindow()->setVisible (false);
    main.closeSettingsWindow();
}

// The menus and text dialogs the workspace asks for: shown as the program shows them, and their
// texts (submenus too) looked at.
class WatchedDialogs : public vfx::VfxWorkspaceDialogs
{
public:
    explicit WatchedDialogs (WindowTextWalk& w) : walk (w) {}

    void askText (const TextRequest& request, TextAnswer answer) override
    {
        for (const auto& text :
             { request.title, request.message, request.fieldName, request.okText, request.cancelText })
            walk.check ("VFX Studio dialog \"" + request.title + "\"", text);
        standard().askText (request, std::move (answer));
    }

    void showMenu (const juce::PopupMenu& menu, MenuAnswer answer) override
    {
        walk.lookAtMenu ("VFX Studio menu", menu);
        standard().showMenu (menu, std::move (answer));
    }

private:
    WindowTextWalk& walk;
};

// Every section of the studio, a visual chosen, the cards' and tiles' menus, the mapping page
// with an output and its calibration, and the show editor with a scene and its menus.
void walkVfxStudioAndNews (MainComponent& main, WindowTextWalk& walk)
{
    main.showVfxStudio();
    ASSERT_NE (main.getVfxStudioWindow(), nullptr);
    auto& window = *main.getVfxStudioWindow();
    auto& studio = window.getWorkspace();
    WatchedDialogs dialogs (walk);
    studio.dialogs = &dialogs;
    walk.look ("VFX Studio", window);
    for (auto* section :
         { &studio.mappingSectionButton, &studio.showSectionButton, &studio.createSectionButton })
    {
        press (*section);
        walk.look ("VFX Studio, " + section->getButtonText(), window);
    }
    ASSERT_NE (studio.mappingWorkspace, nullptr);
    ASSERT_NE (studio.showEditor, nullptr);

    ASSERT_GT (studio.cards.size(), 0) << "the studio shows no visuals";
    const auto visual = studio.cards[0]->scriptId;
    studio.selectVisual (visual);
    ASSERT_TRUE (waitFor ([&] { return studio.judgedSource.isNotEmpty(); })) << "the preview judged nothing";
    walk.look ("VFX Studio, a visual chosen", window);
    EXPECT_TRUE (lookAtWhatOpens (walk, "VFX Studio, card menu", [&] { studio.showCardMenu (visual); }))
        << "nothing opened";
    EXPECT_TRUE (lookAtWhatOpens (walk, "VFX Studio, rename", [&] { studio.showRenameDialog (visual); }))
        << "nothing opened";
    EXPECT_TRUE (lookAtWhatOpens (walk, "VFX Studio, category", [&] { studio.showCategoryDialog (visual); }))
        << "nothing opened";
    lookAfter (walk, "VFX Studio, new visual", [&] { studio.createNewShader(); });
    EXPECT_TRUE (
        lookAtWhatOpens (walk, "VFX Studio, save as", [&] { studio.showSaveAsDialog (studio.editSource); }))
        << "nothing opened";
    const juce::String broken ("void main() { gl_FragColor = vec4(undefinedName); }");
    studio.shaderEditor.loadSource (broken);
    studio.compileForPreview (broken);
    ASSERT_TRUE (waitFor ([&] { return studio.judgedSource == broken; })) << "the preview judged nothing";
    walk.look ("VFX Studio, a visual that does not compile", window);
    lookAfter (walk, "VFX Studio, take live refused", [&] { press (studio.takeButton); });
    if (studio.tiles.size() > 0)
        EXPECT_TRUE (lookAtWhatOpens (walk, "VFX Studio, tile menu", [&] { studio.showTileMenu (0); }))
            << "nothing opened";

    auto& routing = studio.mappingWorkspace->getRoutingPanel();
    press (routing.addButton);
    ASSERT_FALSE (routing.rowContainer.rows.empty()) << "no output was added";
    lookAfter (walk, "VFX Studio, output calibration",
               [&] { press (routing.rowContainer.rows.front()->calibrateButton); });
    walk.look ("VFX Studio, mapping with an output", window);
    press (routing.rowContainer.rows.front()->removeButton);

    auto& show = *studio.showEditor;
    // The user's own name, so that the saved show's row shows user data.
    show.nameField.setText ("Night 1", true);
    press (studio.addSceneButton);
    press (studio.addSceneButton);
    walk.look ("VFX Studio, show with scenes", window);
    for (auto* button :
         { &show.loadButton, &show.exchangeButton, &show.addTextButton, &show.saveButton, &show.newButton })
        lookAfter (walk, "VFX Studio show editor, " + button->getButtonText(), [&] { press (*button); });
    walk.look ("VFX Studio, show editor after its actions", window);

    studio.dialogs = &vfx::VfxWorkspaceDialogs::standard();
    window.closeButtonPressed();
    ASSERT_TRUE (waitFor ([&] { return main.getVfxStudioWindow() == nullptr; }));

    // Refused in the low-resource mode, with a message.
    settings::daZoLowResMode.store (true);
    EXPECT_TRUE (lookAtWhatOpens (walk, "VFX Studio refused", [&] { main.showVfxStudio(); }))
        << "nothing opened";
    settings::daZoLowResMode.store (false);

    // A page with slanted words, as the site writes them.
    using kelvotest::HttpTestServer;
    HttpTestServer site (
        [] (const HttpTestServer::Request& request)
        {
            if (request.decodedPath().endsWith ("/news.html"))
                return HttpTestServer::Response::text (200,
                                                       "<html><body><h2>Kelvo 2.1</h2><p>Plain words, "
                                                       "<em>slanted words</em> and <i>more slanted "
                                                       "ones</i>.</p></body></html>",
                                                       "text/html");
            return HttpTestServer::Response::text (404, "none");
        });
    const kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", site.getBaseUrl());
    main.showNews();
    ASSERT_NE (main.getNewsWindow(), nullptr);
    auto* news = dynamic_cast<kelvo::updates::NewsView*> (main.getNewsWindow()->getContentComponent());
    ASSERT_NE (news, nullptr);
    ASSERT_TRUE (waitFor ([&] { return !news->getContent().blocks.isEmpty(); })) << "the page was not shown";
    walk.lookAtWindows ("news");
    walk.lookAtItalics ("news");
}

// The library at work: a track's audio being read by its analysis, and a stem batch that ends
// with an error and its reason.
void walkLibraryAtWork (MainComponent& main, WindowTextWalk& walk, const juce::File& musicFolder)
{
    // On the screen, where the library follows its work, at the smallest size the window is
    // made for.
    main.setSize (1280, 800);
    main.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    main.setVisible (true);
    struct OffTheScreen
    {
        MainComponent& main;
        ~OffTheScreen() { main.removeFromDesktop(); }
    } offTheScreen{ main };
    ASSERT_TRUE (waitFor ([&] { return main.isShowing() && main.getPeer() != nullptr; }));
    importLibrary (main, musicFolder, mainWindowTracks);
    auto* library = main.getLibraryPanel();
    auto& service = *main.getLibraryService();

    struct Release
    {
        ~Release() { holdReading.store (false); }
    } release;
    holdReading.store (true);
    const auto held =
        apptest::writeWav (musicFolder.getChildFile ("Held.wav"), trackSeconds, trackSampleRate);
    bool imported = false;
    service.scanFiles ({ held }, nullptr, [&] (std::vector<juce::int64>) { imported = true; });
    ASSERT_TRUE (waitFor ([&] { return imported; }));
    int polls = 0;
    ASSERT_TRUE (waitFor (
        [&]
        {
            if (++polls % 20 == 0)
                library->refresh (false, false);
            return library->getAnalysisTrackId() != 0 &&
                   (int)library->getRows().size() == mainWindowTracks + 1;
        }))
        << "the held track's analysis was not shown";
    EXPECT_TRUE (kelvotest::runPostedMessages (waitMs));
    walk.look ("library, a track's audio being read", *library);
    holdReading.store (false);
    ASSERT_TRUE (waitFor ([&] { return library->getAnalysisTrackId() == 0; }));

    // A neural model that is no model: the batch's one error says which file and where an intact
    // one belongs, a reason longer than the toolbar.
    struct Restore
    {
        ~Restore()
        {
            settings::stemSeparationBackend = 0;
            settings::stemNeuralModel = 0;
        }
    } restore;
    const auto model = musicFolder.getSiblingFile ("my models").getChildFile ("htdemucs.onnx");
    ASSERT_TRUE (model.create().wasOk());
    ASSERT_TRUE (model.replaceWithText ("not a model"));
    const kelvotest::ScopedEnvironment modelPath ("KELVO_HTDEMUCS_MODEL", model.getFullPathName());
    settings::stemSeparationBackend = 1;
    settings::stemNeuralModel = 2; // HTDemucs
    library->getTable().deselectAllRows();
    library->generateStemsForSelection (0);
    const auto done = tr ("Stems fertig: ");
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return library->getStatusLabel().getText().startsWith (done); }, 300'000))
        << library->getStatusLabel().getText();
    ASSERT_TRUE (library->getStatusLabel().getText().contains ("htdemucs.onnx"))
        << library->getStatusLabel().getText();
    walk.look ("library, a stem batch with an error", *library);
    walk.lookForCutLabels ("library, a stem batch with an error", *library);
}

// The first-run wizard, in the language chosen in it, with each way of keeping the program.
void walkFirstRunWizard (WindowTextWalk& walk, const juce::String& code)
{
    FirstRunWizard wizard;
    wizard.setSize (FirstRunWizard::wizardWidth, FirstRunWizard::wizardHeight);
    auto& choice = wizard.getLanguageChoice();
    const auto& languages = Localisation::languages();
    for (size_t i = 0; i < languages.size(); ++i)
        if (code == languages[i].code)
            choice.setSelectedId ((int)i + 1, juce::sendNotificationSync);
    ASSERT_EQ (Localisation::instance().getLanguage(), Localisation::languageIdForCode (code));
    walk.look ("first-run wizard, install", wizard);
    wizard.getPortableChoice().setToggleState (true, juce::sendNotificationSync);
    walk.look ("first-run wizard, portable", wizard);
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
    walkMainWindow (*main, walk, folder.folderPath().getChildFile ("music"));
}

TEST_P (WindowTextWalkTest, SetCreator)
{
    walkSetCreator (*main, walk, folder.folderPath().getChildFile ("music"));
}

TEST_P (WindowTextWalkTest, EverySettingsPage)
{
    walkSettings (*main, walk);
}

TEST_P (WindowTextWalkTest, ControllerStudio)
{
    walkControllerStudio (*main, walk);
}

TEST_P (WindowTextWalkTest, FirstRunWizard)
{
    walkFirstRunWizard (walk, GetParam());
}

TEST_P (WindowTextWalkTest, VfxStudioAndNews)
{
    walkVfxStudioAndNews (*main, walk);
}

TEST_P (WindowTextWalkTest, LibraryAtWork)
{
    walkLibraryAtWork (*main, walk, folder.folderPath().getChildFile ("music"));
}

// English, and Russian and Thai in other scripts.
INSTANTIATE_TEST_SUITE_P (Languages, WindowTextWalkTest, ::testing::Values ("en", "ru", "th"),
                          [] (const auto& info) { return std::string (info.param); });
