/*
 * Shows the mapper's actions as a table in which a control can be learned for an action or its
 * assignment deleted, imports controller profiles and opens the studio. The mapper holds the learn
 * target, and the row colours, texts and buttons are derived from it at each refresh. An import
 * goes from the file chooser to handleImportResult, runs on a worker thread and returns to the
 * message thread in importFinished. Meanwhile the importing flag refuses a second import and keeps
 * the status line for progress. Callbacks that may come after the page has gone hold a weak
 * reference to it.
 */
#include "ui/controllers/MidiLearnComponent.h"

#include "controllers/hid/ControllerManager.h"
#include "controllers/midi/MidiMapper.h"
#include "core/FailureNotice.h"
#include "settings/ChooserFolders.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/controllers/ControllerPageStyle.h"
#include "ui/controllers/ControllerTexts.h"
#include "ui/controllers/ImportReportWindow.h"
#include "ui/controllers/MidiControllerStudio.h"

namespace
{
constexpr int margin = 10;
constexpr int hintHeight = 32;
constexpr int hintGap = 4;
constexpr int topRowHeight = 30;
constexpr int statusHeight = 34; // two lines of the status font
constexpr int importWidth = 230;
constexpr int studioWidth = 150;
constexpr int buttonGap = 8;
constexpr int boxGap = 4;
constexpr int boxHeight = 28;
constexpr int tableGap = 6;
constexpr int rowHeight = 26;
constexpr int pageWidth = 620;
constexpr int pageHeight = 640;
constexpr int cellInset = 6;
constexpr float fontHeight = 12.0f;
constexpr float statusMinScale = 0.65f;
constexpr float hintMinScale = 0.7f;
constexpr float blinkOnAlpha = 0.3f;
constexpr float blinkOffAlpha = 0.12f;
// The juce::uint8 type selects the 0 to 255 form of Colour::withAlpha; 0x80 is 128 of 255, about
// half opaque.
constexpr juce::uint8 oddRowAlpha = 0x80;
constexpr float unavailableAlpha = 0.55f;
constexpr float unavailableTextFactor = 0.35f;
// Must not be 0, which is the menu's result when it is dismissed without a choice.
constexpr int deleteItem = 1;
constexpr const char* separator = "  \xc2\xb7  ";
constexpr const char* importPatterns = "*.midi.xml;*.kelvomidi.xml;*.kelvohid.xml;*.xml";
constexpr const char* hidSuffix = ".kelvohid.xml";

// juce::String's plain char constructor expects ASCII, so the dot has to go through fromUTF8.
juce::String sep()
{
    return juce::String::fromUTF8 (separator);
}

bool hiddenInTwoDecks (const juce::String& id)
{
    return id.startsWith ("deck3.") || id.startsWith ("deck4.") || id == "global.deck.select3" ||
           id == "global.deck.select4";
}

// Turns a fraction into an alpha byte and clamps it: 0.12 gives 30.6, rounded to 31, and 1.2 gives
// 255.
juce::uint8 alphaOf (float fraction)
{
    return (juce::uint8)juce::jlimit (0, 255, juce::roundToInt (fraction * 255.0f));
}
} // namespace

MidiLearnComponent::MidiLearnComponent (MidiMapper& m, kelvo::hid::ControllerManager* c)
    : mapper (m), controllers (c)
{
    statusLabel.setFont (juce::Font (fontHeight));
    statusLabel.setMinimumHorizontalScale (statusMinScale);
    profileBox.setTextWhenNothingSelected (tr ("Controller Presets"));
    importButton.setButtonText (tr ("Controllerprofile importieren\xe2\x80\xa6"));
    importButton.setTooltip (
        tr ("Kelvo-Profile laden oder Mixxx-*.midi.xml-Dateien und ganze Controllerordner \xc3\xbc"
            "bersetzen"));
    importButton.onClick = [this] { chooseMixxxMappings(); };
    studioButton.setButtonText (tr ("Controller-Studio\xe2\x80\xa6"));
    studioButton.setTooltip (tr ("Installierte Profile ohne angeschlossenes MIDI-Ger\xc3\xa4t testen"));
    studioButton.onClick = [this] { openControllerStudio(); };

    table.setModel (this);
    table.setRowHeight (rowHeight);
    table.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));
    table.setColour (juce::ListBox::outlineColourId, theme::colour (theme::borderSubtle));
    table.setOutlineThickness (1);
    // With no other flag set, the user cannot resize, drag, sort or hide a column.
    constexpr int visibleOnly = juce::TableHeaderComponent::visible;
    auto& header = table.getHeader();
    header.addColumn (tr ("AKTION"), actionColumn, 300, 180, -1, visibleOnly);
    header.addColumn (tr ("ZUWEISUNG"), assignmentColumn, 170, 120, -1, visibleOnly);
    // Minimum and maximum are both 90, so stretching to fit shares the remaining width between the
    // other two columns.
    header.addColumn ({}, buttonColumn, 90, 90, 90, visibleOnly);
    header.setStretchToFitActive (true);

    hintLabel.setText (
        tr ("Rechtsklick auf eine Zeile l\xc3\xb6scht die Zuweisung \xc2\xb7 Learn-Zuweisungen "
            "gelten f\xc3\xbcr das jeweilige MIDI-Ger\xc3\xa4t \xc2\xb7 LED-/Regler-Feedback ist "
            "bei Profilen mit MIDI-Ausgang aktiv"),
        juce::dontSendNotification);
    hintLabel.setFont (juce::Font (fontHeight));
    hintLabel.setMinimumHorizontalScale (hintMinScale);

    for (auto* comp : std::initializer_list<juce::Component*>{ &statusLabel, &profileBox, &importButton,
                                                               &studioButton, &table, &hintLabel })
        addAndMakeVisible (comp);

    controllerpages::setNoChoicesTexts (*this);
    // The callback captures this page, so the destructor has to clear it.
    mapper.onChange = [this] { refreshTable(); };
    startTimer (timerIntervalMs);
    // Fills the status line, the profile box and the studio button now instead of some ticks
    // later.
    refreshStatus();
    setSize (pageWidth, pageHeight);
}

MidiLearnComponent::~MidiLearnComponent()
{
    stopTimer();
    // An import under way ends first: it works on the mapper and the HID manager.
    importWorker.stop();
    mapper.onChange = nullptr;
    // With onChange already cleared, cancelling the learn cannot call back into a page that is
    // being taken down.
    mapper.cancelLearn();
    studioWindow.reset();
    fileChooser.reset();
    // The table is a member and outlives this body, so it must stop using the page as its model
    // first.
    table.setModel (nullptr);
}

void MidiLearnComponent::setDeckCount (int decks)
{
    // Two stays two and any other number becomes four, so 3 gives 4.
    deckCount = decks == 2 ? 2 : 4;
    mapper.getRegistry().setDeckCount (deckCount);
    // A learn waiting on an action of deck 3 or 4 ends here. The row's button is disabled once the
    // registry calls the action unavailable, so the user could not cancel it there.
    if (const auto target = mapper.getLearnTarget();
        target.isNotEmpty() && deckCount == 2 && hiddenInTwoDecks (target))
        mapper.cancelLearn();
    refreshTable();
}

void MidiLearnComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

// Takes the hint from the bottom and the other rows from the top; the table gets the rest. At 620
// by 640 the margins leave 600 by 620, the hint and its gap take 36 and the upper rows 74, so the
// table is 510 high. The profile box is 600 - 230 - 8 - 150 - 8 = 204 wide.
void MidiLearnComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    hintLabel.setBounds (area.removeFromBottom (std::min (hintHeight, area.getHeight())));
    area.removeFromBottom (std::min (hintGap, area.getHeight()));
    // The status line has the page's whole width and room for two lines: beside the two buttons
    // it was cut after a few words ("0 recognised automat…").
    statusLabel.setBounds (area.removeFromTop (std::min (statusHeight, area.getHeight())));
    area.removeFromTop (std::min (boxGap, area.getHeight()));
    auto row = area.removeFromTop (std::min (topRowHeight, area.getHeight()));
    importButton.setBounds (row.removeFromRight (std::min (importWidth, row.getWidth())));
    row.removeFromRight (std::min (buttonGap, row.getWidth()));
    studioButton.setBounds (row.removeFromRight (std::min (studioWidth, row.getWidth())));
    row.removeFromRight (std::min (buttonGap, row.getWidth()));
    profileBox.setBounds (row.withSizeKeepingCentre (row.getWidth(), std::min (boxHeight, row.getHeight())));
    area.removeFromTop (std::min (tableGap, area.getHeight()));
    table.setBounds (area);
}

// A table row is an index into the registry's action list; a row outside it gives null. The
// pointer leads into that list and is meant for use within the call: callbacks that run later keep
// a copy of the id, or look the row up again.
const juce::String* MidiLearnComponent::actionIdAt (int row) const
{
    const auto& actions = mapper.getRegistry().getActions();
    return row >= 0 && row < (int)actions.size() ? &actions[(size_t)row].id : nullptr;
}

int MidiLearnComponent::getNumRows()
{
    return (int)mapper.getRegistry().getActions().size();
}

juce::Colour MidiLearnComponent::rowColour (int row) const
{
    const auto* id = actionIdAt (row);
    if (id == nullptr)
        return theme::colour (theme::backgroundPanel);
    // The learn target is tested first, so its warning colour replaces the stripes and the
    // dimming. The timer flips blink between the two strengths.
    if (*id == mapper.getLearnTarget())
        return theme::colour (theme::accentWarning)
            .withAlpha (alphaOf (blink ? blinkOnAlpha : blinkOffAlpha));
    auto colour = row % 2 == 0 ? theme::colour (theme::backgroundPanel)
                               : theme::colour (theme::backgroundPanelActive).withAlpha (oddRowAlpha);
    // Scales the alpha the row already has, so the stripes stay distinguishable: an odd row goes
    // from 128 to about 70.
    if (!mapper.getRegistry().isAvailable (*id))
        colour = colour.withAlpha (alphaOf (colour.getFloatAlpha() * unavailableAlpha));
    return colour;
}

void MidiLearnComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool)
{
    g.fillAll (rowColour (row));
}

juce::String MidiLearnComponent::assignmentText (int row) const
{
    const auto* id = actionIdAt (row);
    if (id == nullptr)
        return {};
    if (*id == mapper.getLearnTarget())
        return tr ("wartet auf MIDI \xe2\x80\xa6");
    const auto text = controllertexts::assignment (mapper.describeMappingForAction (*id));
    return text.isNotEmpty() ? text : juce::String::fromUTF8 ("\xe2\x80\x94");
}

void MidiLearnComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    const auto* id = actionIdAt (row);
    // The button column is a real component made by refreshComponentForCell, so nothing is painted
    // under it.
    if (id == nullptr || column == buttonColumn)
        return;
    const auto& registry = mapper.getRegistry();
    // Dims the text of an unavailable action to 35 percent of its alpha. The waiting text further
    // down leaves this factor out.
    const float f = registry.isAvailable (*id) ? 1.0f : unavailableTextFactor;
    juce::Colour colour;
    juce::String text;
    juce::Font font (fontHeight);
    if (column == actionColumn)
    {
        text = MidiActionRegistry::displayTitle (registry.getActions()[(size_t)row]);
        colour = theme::colour (theme::textPrimary);
        colour = colour.withAlpha (colour.getFloatAlpha() * f);
    }
    else if (*id == mapper.getLearnTarget())
    {
        text = assignmentText (row);
        colour = theme::colour (theme::accentWarning);
        font = juce::Font (fontHeight, juce::Font::bold);
    }
    else
    {
        const auto described = controllertexts::assignment (mapper.describeMappingForAction (*id));
        colour = theme::colour (described.isNotEmpty() ? theme::accentPrimary : theme::textSecondary);
        colour = colour.withAlpha (colour.getFloatAlpha() * f);
        text = described.isNotEmpty() ? described : juce::String::fromUTF8 ("\xe2\x80\x94");
    }
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, cellInset, 0, width - 2 * cellInset, height, juce::Justification::centredLeft, true);
}

// The table hands over the cell's existing component, and this method must either return it or
// delete it and return another or null.
juce::Component* MidiLearnComponent::refreshComponentForCell (int row, int column, bool,
                                                              juce::Component* existing)
{
    if (column != buttonColumn)
    {
        delete existing;
        return nullptr;
    }
    auto* button = dynamic_cast<juce::TextButton*> (existing);
    if (button == nullptr)
    {
        delete existing;
        button = new juce::TextButton (tr ("LEARN"));
        button->setColour (juce::TextButton::buttonOnColourId, theme::colour (theme::accentWarning));
    }
    // The table reuses a button for other rows as it scrolls, so its state, text, tooltip and
    // click handler are all set again for the present row.
    if (const auto* id = actionIdAt (row))
    {
        const bool waiting = *id == mapper.getLearnTarget();
        const bool available = mapper.getRegistry().isAvailable (*id);
        // A notification here would count as a click and run onClick, toggling the learn from
        // inside a refresh.
        button->setToggleState (waiting, juce::dontSendNotification);
        button->setButtonText (waiting ? tr ("ABBRUCH") : tr ("LEARN"));
        button->setEnabled (available);
        button->setTooltip (available ? juce::String()
                                      : tr ("In der 2-Deck-Ansicht nicht verf\xc3\xbc"
                                            "gbar"));
        // The click comes later, when the pointer into the registry may no longer hold, so the
        // handler keeps its own copy of the id.
        const auto actionId = *id;
        button->onClick = [this, actionId] { toggleLearn (actionId); };
    }
    return button;
}

// Null for a row the table has no components for, such as one scrolled out of view.
juce::TextButton* MidiLearnComponent::getLearnButton (int row) const
{
    return dynamic_cast<juce::TextButton*> (table.getCellComponent (buttonColumn, row));
}

// A press on the waiting row cancels; a press on another row starts a learn for that action. The
// refresh then relabels the buttons of both rows.
void MidiLearnComponent::toggleLearn (const juce::String& actionId)
{
    if (mapper.getLearnTarget() != actionId)
        mapper.startLearn (actionId);
    else
        mapper.cancelLearn();
    refreshTable();
}

// Decides whether the menu item is enabled. An action hidden by the two-deck view keeps its
// assignment until it is available again.
bool MidiLearnComponent::canDeleteRow (int row) const
{
    const auto* id = actionIdAt (row);
    return id != nullptr && mapper.getRegistry().isAvailable (*id) && mapper.hasMappingForAction (*id);
}

void MidiLearnComponent::cellClicked (int row, int, const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu() || actionIdAt (row) == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem (deleteItem, tr ("Zuweisung l\xc3\xb6schen"), canDeleteRow (row));
    // The menu returns at once and answers later, by which time the page may have been deleted.
    juce::WeakReference<MidiLearnComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&table),
                        [safe, row] (int result)
                        {
                            if (safe != nullptr)
                                safe->deleteMenuChosen (row, result);
                        });
}

void MidiLearnComponent::deleteMenuChosen (int row, int result)
{
    // Looks the row up again, since the list may have changed while the menu was open.
    const auto* id = actionIdAt (row);
    if (result != deleteItem || id == nullptr)
        return;
    mapper.removeMappingsForAction (*id);
}

void MidiLearnComponent::refreshTable()
{
    // updateContent brings the row count and the buttons up to date; the texts and colours painted
    // by this class need the repaint as well.
    table.updateContent();
    table.repaint();
}

void MidiLearnComponent::timerCallback()
{
    blink = !blink;
    if (++tickCount % statusEveryTicks == 0)
        refreshStatus();
    // Repaints for the blinking alone, so an idle page costs no drawing. The button does not
    // change with blink and needs no refresh.
    if (mapper.getLearnTarget().isNotEmpty())
        table.repaint();
}

void MidiLearnComponent::refreshStatus()
{
    auto text = controllertexts::statusLine (mapper.getStatusText());
    if (controllers != nullptr)
        text << sep() << controllertexts::statusLine (controllers->getStatusText());
    // During an import the line shows its progress, which this periodic text would overwrite.
    if (!importing)
        statusLabel.setText (text, juce::dontSendNotification);

    const int midiCount = mapper.getProfileLibrary().countProfiles();
    const int hidCount = controllers != nullptr ? (int)controllers->getProfiles().size() : 0;
    studioButton.setEnabled (midiCount + hidCount > 0);

    // Rebuilt on a changed count only, because clearing the box at every status refresh would also
    // drop the user's selection.
    if (midiCount != lastProfileCount)
    {
        lastProfileCount = midiCount;
        profileBox.clear (juce::dontSendNotification);
        // A ComboBox keeps id 0 for no selection. Empty summaries use up no id, so "A", "" and "B"
        // give ids 1 and 2; an id is therefore not a position in the summaries.
        int id = 1;
        for (const auto& summary : mapper.getProfileSummaries())
            if (summary.isNotEmpty())
                profileBox.addItem (summary, id++);
    }
}

void MidiLearnComponent::chooseMixxxMappings()
{
    // Held in a member because the chooser must live until its asynchronous dialog has answered.
    fileChooser = std::make_unique<juce::FileChooser> (
        tr ("Controllerprofil oder Profilordner w\xc3\xa4hlen"),
        settings::chooserStartFolder ("controllerProfile"), importPatterns, false);
    juce::WeakReference<MidiLearnComponent> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                  juce::FileBrowserComponent::canSelectFiles |
                                  juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& chooser)
                              {
                                  settings::rememberChooserFolder ("controllerProfile", chooser.getResult());
                                  if (safe != nullptr)
                                      safe->handleImportResult (chooser.getResult());
                              });
}

void MidiLearnComponent::handleImportResult (const juce::File& chosen)
{
    // The chosen file was returned by value, so it stays valid when the chooser goes.
    fileChooser.reset();
    // A cancelled dialog gives an empty File.
    if (chosen == juce::File() || importing)
        return;

    // A folder is searched for both kinds and a file ending in .kelvohid.xml, in any case, for HID
    // alone, but both need a HID manager. Everything else is treated as MIDI.
    ImportKind kind = ImportKind::midiOnly;
    if (chosen.isDirectory() && controllers != nullptr)
        kind = ImportKind::midiAndHid;
    else if (controllers != nullptr && chosen.getFileName().endsWithIgnoreCase (hidSuffix))
        kind = ImportKind::hidOnly;

    importing = true;
    importButton.setEnabled (false);
    {
        // The worker writes these fields too. The block ends the lock before importProgressText
        // takes the same mutex, which is not recursive and would otherwise block this thread.
        const std::lock_guard<std::mutex> hold (progressLock);
        progressDone = progressTotal = 0;
        progressFile.clear();
    }
    statusLabel.setText (importProgressText(), juce::dontSendNotification);

    // The worker tells the page at most one update at a time; the page reads the latest.
    juce::WeakReference<MidiLearnComponent> safe (this);
    // Runs on the worker thread and writes the page's fields through this, which holds because the
    // destructor ends the worker before those fields go.
    const auto progress = [this, safe] (int done, int total, const juce::String& file)
    {
        {
            const std::lock_guard<std::mutex> hold (progressLock);
            progressDone = done;
            progressTotal = total;
            progressFile = file;
        }
        // True means the page has taken the last update. If files 1 to 5 are reported while the
        // message thread is busy, the first call posts a message, the other four just store their
        // values, and the page then shows 5.
        if (progressShown.exchange (false))
            juce::MessageManager::callAsync (
                [safe]
                {
                    if (safe == nullptr)
                        return;
                    // Set before the text is read: a report arriving after the read then posts a
                    // message of its own. The other way round, the last one could go unseen.
                    safe->progressShown = true;
                    // Told to the label's listeners, so that a screen reader follows the progress.
                    if (safe->importing)
                        safe->statusLabel.setText (safe->importProgressText(), juce::sendNotificationSync);
                });
    };
    auto& midiMapper = mapper;
    auto* hid = controllers;
    importWorker.post (
        [safe, kind, chosen, progress, &midiMapper, hid]
        {
            ImportResult result;
            result.kind = kind;
            if (kind != ImportKind::hidOnly)
                result.midi = midiMapper.importControllerProfileFiles (chosen, progress);
            // The HID kinds are chosen only when a manager exists, so hid is not null here. A part
            // that is not run leaves its result empty, which importFinished tests.
            if (kind != ImportKind::midiOnly)
                result.hid = hid->importProfiles (chosen, progress);
            // The result travels by value, and the page is touched on the message thread alone,
            // where it could also have been deleted meanwhile.
            juce::MessageManager::callAsync (
                [safe, result]
                {
                    if (safe != nullptr)
                        safe->importFinished (result);
                });
        });
}

juce::String MidiLearnComponent::importProgressText() const
{
    // One lock over all three fields keeps the count and the file name from the same report.
    const std::lock_guard<std::mutex> hold (progressLock);
    auto text = tr ("Import l\xc3\xa4uft \xe2\x80\xa6");
    // A total of 0 means nothing has been reported yet. With 3 of 12 done the text ends in "3 /
    // 12" and the file name.
    if (progressTotal > 0)
        text << " " << juce::String (progressDone) << " / " << juce::String (progressTotal);
    if (progressFile.isNotEmpty())
        text << sep() << progressFile;
    return text;
}

void MidiLearnComponent::importFinished (const ImportResult& result)
{
    // Cleared first, so that a progress message still in the queue leaves the final text alone and
    // refreshStatus may write again.
    importing = false;
    importButton.setEnabled (true);
    // The worker did the file part of the import; this step runs on the message thread, and before
    // midiStatus reads the mapper's status below.
    if (result.midi.has_value())
        mapper.finishProfileImport();

    juce::String status, title = tr ("Controllerprofile importieren");
    const auto midiStatus = [this] { return controllertexts::statusLine (mapper.getStatusText()); };
    const auto hidStatus = [this] { return controllertexts::statusLine (controllers->getStatusText()); };
    bool imported = false;
    // Null for a part that did not run. The branches below use just the pointers their kind has
    // filled, and hidStatus is called only where a manager exists.
    const auto* r = result.midi.has_value() ? &*result.midi : nullptr;
    const auto* s = result.hid.has_value() ? &*result.hid : nullptr;
    importMessage = controllertexts::importReport (r, s);
    if (result.kind == ImportKind::midiAndHid)
    {
        status = controllertexts::statusLine (r->summaryText()) + sep() +
                 controllertexts::statusLine (s->summaryText()) + sep() + midiStatus() + sep() + hidStatus();
        // One profile from either side is enough for the report to count as a success.
        imported = r->profiles > 0 || s->profiles > 0;
    }
    else if (result.kind == ImportKind::hidOnly)
    {
        title = tr ("HID-Controllerprofile importieren");
        // The status line takes the report's first line, or all of it if there is no line break.
        status = importMessage.upToFirstOccurrenceOf ("\n", false, false) + sep() + midiStatus() + sep() +
                 hidStatus();
        imported = s->profiles > 0;
    }
    else
    {
        status = importMessage.upToFirstOccurrenceOf ("\n", false, false) + sep() + midiStatus();
        imported = r->profiles > 0;
    }
    // This text stays until the next refreshStatus replaces it; the report window keeps the
    // details.
    statusLabel.setText (status, juce::dontSendNotification);
    // A report of what came in; an import that took nothing is a failure. Either may list many
    // files: the report's view scrolls.
    ImportReportWindow::show (title, importMessage,
                              imported ? juce::MessageBoxIconType::InfoIcon
                                       : juce::MessageBoxIconType::WarningIcon);
    refreshTable();
}

void MidiLearnComponent::openControllerStudio()
{
    // Built at the first opening and kept, because closing merely hides it; later openings find
    // the tabs as they were left.
    if (studioWindow == nullptr)
        studioWindow = std::make_unique<MidiSimulatorWindow> (mapper, controllers);
    // Brings the pages up to date before they are seen. If neither revision has moved, this does
    // nothing.
    studioWindow->getStudio().followProfileChanges();
    studioWindow->setVisible (true);
    // Entered once per opening, as the window may still be modal from before. The last argument
    // must stay false: studioWindow owns the window, and JUCE would otherwise delete it on
    // dismissal.
    if (!studioWindow->isCurrentlyModal (true))
        studioWindow->enterModalState (true, nullptr, false);
    studioWindow->toFront (true);
    studioWindow->grabKeyboardFocus();
}
