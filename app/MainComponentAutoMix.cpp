// The AutoMix source dialog: where the tracks come from (library, playlist, collection or a
// folder), which engine, dramaturgy, variant and tempo range; the answers become the AutoMix
// settings and the engine's source and plan, then AutoMix starts. Message thread only.

#include "app/MainComponent.h"

#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "settings/ChooserFolders.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/waveform/StatusBar.h"

namespace
{
constexpr int collectionKind = 1;
// Highest curve index. The dramaturgy box has six entries, "Aus" and five curves numbered 0 to 4,
// so a new curve means raising this constant and the literal 5 in showAutoMixSourceDialog
// together.
constexpr int maxCurve = 4;
constexpr int maxVariant = 2;
constexpr double planMinutes = 180.0;

// Zero, a negative value and NaN give an empty field, which bpmField reads back as 0, so an unset
// limit survives the round trip. 128.0 becomes "128" and 127.5 stays "127.5".
juce::String numberText (double value)
{
    return value > 0.0 ? juce::String::formatted ("%g", value) : juce::String();
}

// Gives 0 for a missing field, an empty or non-numeric text, a negative number and a value that is
// not finite, so callers get a finite value of at least 0.
double bpmField (juce::AlertWindow& dialog, const char* name)
{
    auto* editor = dialog.getTextEditor (name);
    const double v = editor != nullptr ? editor->getText().trim().getDoubleValue() : 0.0;
    return std::isfinite (v) ? std::max (v, 0.0) : 0.0;
}

// -1 stands for a missing box or no selection. applyAutoMixSourceChoice turns it into a usable
// choice each time: whole library, engine 0, dramaturgy off, variant 0.
int comboIndex (juce::AlertWindow& dialog, const char* name)
{
    auto* box = dialog.getComboBoxComponent (name);
    return box != nullptr ? box->getSelectedItemIndex() : -1;
}
} // namespace

// The dialog opens from the list callback because its source box is built from the playlists. The
// SafePointer covers a component destroyed before the list arrives.
void MainComponent::promptAutoMixSource()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (libraryService == nullptr || autoMixEngine == nullptr || statusBar == nullptr)
        return;
    juce::Component::SafePointer<MainComponent> safe (this);
    libraryService->listPlaylists (
        [safe] (std::vector<LibraryDatabase::PlaylistInfo> playlists)
        {
            if (safe != nullptr)
                safe->showAutoMixSourceDialog (std::move (playlists));
        });
}

void MainComponent::showAutoMixSourceDialog (std::vector<LibraryDatabase::PlaylistInfo> playlists)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (autoMixEngine == nullptr || statusBar == nullptr)
        return;
    // Kept until the answer comes: applyAutoMixSourceChoice turns the chosen row back into an id
    // through this vector, so it has to stay in the order in which the rows were added.
    autoMixPlaylists = std::move (playlists);

    auto* dialog = new juce::AlertWindow ("AutoMix",
                                          tr ("Quelle für den Auto-Mix wählen:") + "\n" +
                                              tr ("Master BPM: ") + numberText (statusBar->getMasterBpm()),
                                          juce::MessageBoxIconType::QuestionIcon, nullptr);

    juce::StringArray sources{ tr ("Gesamte Bibliothek") };
    for (const auto& p : autoMixPlaylists)
        sources.add ((p.kind == collectionKind ? tr ("Sammlung") : tr ("Playlist")) + ": " + p.name);
    sources.add (tr ("Ordner wählen…"));
    dialog->addComboBox ("src", sources, tr ("Quelle"));
    dialog->addComboBox ("algorithm", { tr ("Engine 1.0 (Legacy)"), tr ("Engine 2.0 (PhraseMix)") },
                         tr ("AutoMix-Engine"));
    dialog->addComboBox ("dram",
                         { tr ("Aus (klassische Auswahl)"), tr ("Linearer Aufbau"), tr ("Energiewellen"),
                           tr ("Peak-Time"), tr ("Warm-up"), tr ("Harmonische Reise") },
                         tr ("Dramaturgie"));
    dialog->addComboBox ("variant", { tr ("Sicher"), tr ("Ausgewogen"), tr ("Kreativ") }, tr ("Variante"));
    dialog->addTextEditor ("bpmMin", numberText (settings::automixPlanBpmMin.load()),
                           tr ("BPM min (optional)"));
    dialog->addTextEditor ("bpmMax", numberText (settings::automixPlanBpmMax.load()),
                           tr ("BPM max (optional)"));
    dialog->addButton (tr ("Start"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    dialog->getComboBoxComponent ("src")->setSelectedItemIndex (0, juce::dontSendNotification);
    dialog->getComboBoxComponent ("algorithm")
        ->setSelectedItemIndex (juce::jlimit (0, 1, settings::automixAlgorithm.load()),
                                juce::dontSendNotification);
    const int dramaturgy = settings::automixPlanDramaturgy.load();
    // Row 0 is off and curve n sits in row n + 1. A stored -1 selects row 0, a stored 2 selects
    // row 3, "Peak-Time", and a stored 9 is held at the last row, 5.
    dialog->getComboBoxComponent ("dram")->setSelectedItemIndex (
        dramaturgy < 0 ? 0 : std::min (dramaturgy + 1, 5), juce::dontSendNotification);
    dialog->getComboBoxComponent ("variant")->setSelectedItemIndex (
        juce::jlimit (0, maxVariant, settings::automixPlanVariant.load()), juce::dontSendNotification);

    autoMixDialog = dialog;
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::Component::SafePointer<juce::AlertWindow> window (dialog);
    // The last argument hands the window to JUCE, which deletes it after the modal callback, so
    // the fields can still be read in there.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, window] (int result)
                                 {
                                     if (safe != nullptr && window != nullptr)
                                         safe->applyAutoMixSourceChoice (result, *window);
                                 }),
                             true);

    // Fit into the user area of the display that holds it.
    if (const auto* display =
            juce::Desktop::getInstance().getDisplays().getDisplayForRect (dialog->getScreenBounds()))
    {
        const auto area = display->userArea;
        auto bounds = dialog->getBounds();
        bounds = bounds.withSizeKeepingCentre (std::min (bounds.getWidth(), area.getWidth()),
                                               std::min (bounds.getHeight(), area.getHeight()));
        dialog->setBounds (bounds.constrainedWithin (area));
    }
}

void MainComponent::applyAutoMixSourceChoice (int result, juce::AlertWindow& dialog)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (autoMixEngine == nullptr || statusBar == nullptr)
        return;
    // Cancel and Escape give 0 and end here; the switch in the status bar goes back to off and no
    // setting is touched.
    if (result != 1)
    {
        statusBar->setAutoMixOn (false);
        return;
    }

    const int source = comboIndex (dialog, "src");
    const int algorithm = comboIndex (dialog, "algorithm");
    const int dramaturgy = comboIndex (dialog, "dram");
    const int variant = juce::jlimit (0, maxVariant, comboIndex (dialog, "variant"));
    const double bpmMin = bpmField (dialog, "bpmMin");
    const double bpmMax = bpmField (dialog, "bpmMax");

    settings::automixAlgorithm.store (juce::jlimit (0, 1, algorithm));
    AutoMixPlanOptions plan;
    plan.enabled = dramaturgy >= 1;
    // Row 3 gives curve 2, the reverse of the shift made when the dialog was filled. Off is stored
    // further down as -1, because 0 is already the first curve.
    plan.curveShape = plan.enabled ? std::min (dramaturgy - 1, maxCurve) : 0;
    plan.character = variant;
    plan.bpmMin = bpmMin;
    plan.bpmMax = bpmMax;
    plan.startEndBpm = 0.0;
    plan.minutes = planMinutes;
    autoMixEngine->planOptions = plan;
    settings::automixPlanDramaturgy.store (dramaturgy < 1 ? -1 : std::min (dramaturgy - 1, maxCurve));
    settings::automixPlanVariant.store (variant);
    settings::automixPlanBpmMin.store (bpmMin);
    settings::automixPlanBpmMax.store (bpmMax);
    if (auto* user = getUserSettings())
        settings::saveAutomix (user);

    // The folder row is the one after the last playlist. With three playlists the rows are 0 for
    // the library, 1 to 3 for the lists and 4 for the folder, and only 4 is greater than the size.
    if (source > 0 && source > (int)autoMixPlaylists.size())
    {
        pickAutoMixFolder();
        return;
    }
    if (source > 0)
        autoMixEngine->setSource (autoMixPlaylists[(size_t)(source - 1)].id, {});
    else
        autoMixEngine->setSource (0, {});
    // Last, so that the engine already has its plan and source when it is switched on.
    autoMixEngine->setEnabled (true);
}

void MainComponent::pickAutoMixFolder()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Component::SafePointer<MainComponent> safe (this);
    // Shared by both ways of asking for a folder. The chooser's callback holds a copy, since this
    // function has returned by the time the user answers.
    auto answer = [safe] (const juce::File& folder)
    {
        if (safe != nullptr)
            safe->onAutoMixFolderChosen (folder);
    };
    if (chooseAutoMixFolder)
    {
        chooseAutoMixFolder (answer);
        return;
    }
    // launchAsync returns at once, so the chooser is a member; as a local it would be destroyed
    // while its window is open.
    autoMixFolderChooser = std::make_unique<juce::FileChooser> (
        tr ("Ordner für AutoMix wählen"), settings::chooserStartFolder ("autoMixFolder"), "");
    autoMixFolderChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [answer] (const juce::FileChooser& chooser)
        {
            settings::rememberChooserFolder ("autoMixFolder", chooser.getResult());
            answer (chooser.getResult());
        });
}

void MainComponent::onAutoMixFolderChosen (const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (autoMixEngine == nullptr)
        return;
    // A cancelled chooser returns an empty File, which falls through to switching off, as does a
    // path that is no directory.
    if (folder != juce::File() && folder.isDirectory())
    {
        autoMixEngine->setSource (0, folder.getFullPathName());
        autoMixEngine->setEnabled (true);
        return;
    }
    if (statusBar != nullptr)
        statusBar->setAutoMixOn (false);
}
