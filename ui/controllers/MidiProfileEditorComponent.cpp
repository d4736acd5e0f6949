/*
 * Edits one MIDI controller profile at a time in a working copy, editedProfile, while profiles
 * holds a snapshot of the library to compare against and to reload from. Picking a profile copies
 * it into the working copy and fills the fields, and selecting a table row sends that mapping to
 * the controls on the right. Those controls write into the selected row at once, whereas the text
 * fields and the status box are only read back by gatherProfileFields before a save or a
 * duplicate. Code that fills controls sets the updating flag, so the change handlers don't take
 * the fill for user input. Nothing reaches the mapper's library until a save or a confirmed
 * delete, and both then report through onProfilesChanged.
 */
#include "ui/controllers/MidiProfileEditorComponent.h"

#include "settings/Localisation.h"
#include "ui/controllers/ControllerPageStyle.h"
#include "ui/controllers/ControllerTexts.h"

#include <array>

using Profile = MidiControllerProfile;

namespace
{
constexpr int margin = 12;
constexpr int rowHeight = 30;
constexpr int tableRowHeight = 28;
constexpr int fieldCaptionWidth = 112;
constexpr int profileCaptionWidth = 54;
constexpr int searchWidth = 160;
constexpr int minProfileBoxWidth = 120;
// Width kept free to the right of the profile box: the gaps and the new, duplicate and save
// buttons take 6 + 52 + 4 + 86 + 4 + 72 + 4 = 228, which leaves 110 for the delete button.
constexpr int profileBoxReserve = 338;
constexpr int newWidth = 52;
constexpr int duplicateWidth = 86;
constexpr int saveWidth = 72;
constexpr int smallGap = 4;
constexpr int gap = 6;
constexpr int wideGap = 12;
constexpr int messageHeight = 24;
constexpr int messageGap = 5;
constexpr int controlCaptionWidth = 104;
constexpr int mappingButtonWidth = 170;
constexpr int controlRowGap = 5;
constexpr float tableShare = 0.6f;
constexpr int numberBoxWidth = 48;
constexpr int numberBoxHeight = 20;
constexpr int maxChannel = 16;
constexpr int maxNumber = 127;
// Highest number freshProfileId appends before it gives up counting and asks for another kind of
// id.
constexpr int maxIdSuffix = 10000;

// One table column as the constructor adds it. A title with translated set goes through tr, the
// others are shown as written, and a maximum of -1 means the width has no upper limit.
struct ColumnSpec
{
    int id;
    const char* title;
    bool translated;
    int width, minimum, maximum;
};
constexpr ColumnSpec columns[] = { { MidiProfileEditorComponent::actionColumn, "AKTION", true, 300, 150, -1 },
                                   { MidiProfileEditorComponent::midiColumn, "MIDI", false, 125, 90, 170 },
                                   { MidiProfileEditorComponent::modeColumn, "MODUS", true, 95, 70, 130 } };

// Type box ids: 1 note, 2 cc, 3 pitch; sysex has no item.
int typeItem (int type)
{
    // A type without an item gives 0, which leaves the box with nothing selected; applyType
    // ignores that value, so showing such a row doesn't alter its type.
    switch (type)
    {
    case Profile::messageNote:
        return 1;
    case Profile::messageCc:
        return 2;
    case Profile::messagePitch:
        return 3;
    default:
        return 0;
    }
}

// Inverse of typeItem. Every id other than 2 and 3 becomes a note, 0 included, so the caller has
// to turn away an empty selection first.
int typeFromItem (int id)
{
    return id == 2 ? Profile::messageCc : id == 3 ? Profile::messagePitch : Profile::messageNote;
}

// Mode box ids 1..6 are the modes automatic..relative-signed-bit; centered velocity has no item.
int modeItem (int mode)
{
    // Relies on the listed modes being consecutive numbers. A mode outside the range gives 0, an
    // empty selection that applyMode leaves alone.
    return mode >= Profile::modeAutomatic && mode <= Profile::modeRelativeSignedBit ? mode + 1 : 0;
}

// Fine box: item 1 is no fine controller (7 bit), items 2..129 the numbers 0..127.
constexpr int noFineItem = 1;

int fineItem (const Profile::Mapping& m)
{
    // The shift by two keeps 0 for "nothing selected" and 1 for "no fine controller": an lsb of 32
    // becomes item 34, and applyFine takes the 2 off again.
    return m.lsb >= 0 && m.lsb <= maxNumber ? m.lsb + 2 : noFineItem;
}

int modeFromItem (int id)
{
    // Items 2 to 6 go back to the mode one below their id, so item 4 is mode 3. Item 1 and unknown
    // ids mean automatic.
    return id >= 2 && id <= 6 ? id - 1 : Profile::modeAutomatic;
}

juce::String modeText (int mode)
{
    switch (mode)
    {
    case Profile::modeAbsolute:
        return tr ("Absolut");
    case Profile::modeInverted:
        return tr ("Invertiert");
    case Profile::modeRelativeBinaryOffset:
        return "Relativ: Binary Offset";
    case Profile::modeRelativeTwosComplement:
        return "Relativ: 1/127";
    case Profile::modeRelativeSignedBit:
        return "Relativ: Signed Bit";
    default:
        return tr ("Automatisch");
    }
}

// Starting point for a new profile. No id is set here, because saveEditedProfile treats an empty
// id as the sign that a fresh one has to be made.
Profile emptyProfile()
{
    Profile p;
    p.support = Profile::supportCommunity;
    p.source = "Kelvo Profile Editor";
    p.sourceLicense = tr ("Vom Benutzer erstelltes Profil");
    return p;
}
} // namespace

// Builds the boxes and the table first, connects the handlers next and loads the profiles last,
// since loading fills the controls and needs their items to exist.
MidiProfileEditorComponent::MidiProfileEditorComponent (MidiMapper& m) : mapper (m)
{
    using namespace controllerpages;
    setCaption (caption, tr ("Profil"));
    setPlaceholder (searchField, tr ("Profil suchen\xe2\x80\xa6"));
    newButton.setButtonText (tr ("Neu"));
    duplicateButton.setButtonText (tr ("Duplizieren"));
    saveButton.setButtonText (tr ("Speichern"));
    deleteButton.setButtonText (tr ("L\xc3\xb6schen"));
    setCaption (nameLabel, tr ("Name"));
    setCaption (manufacturerLabel, tr ("Hersteller"));
    setCaption (devicesLabel, tr ("MIDI-Ger\xc3\xa4tenamen"));
    setPlaceholder (devicesField, tr ("Portnamen mit Komma trennen"));
    setCaption (statusLabel, tr ("Status"));
    statusBox.addItem (tr ("Importiert"), 1);
    statusBox.addItem (tr ("Community"), 2);
    statusBox.addItem (tr ("Verifiziert"), 3);
    statusBox.addItem (tr ("Zertifiziert"), 4);
    setCaption (licenceLabel, tr ("Lizenz"));

    auto& header = table.getHeader();
    for (const auto& c : columns)
        header.addColumn (c.translated ? tr (c.title) : juce::String (c.title), c.id, c.width, c.minimum,
                          c.maximum);
    // Lets the header spread the columns over the table's width, within each column's minimum and
    // maximum, so the widths above are only starting values.
    header.setStretchToFitActive (true);
    table.setModel (this);
    table.setRowHeight (tableRowHeight);
    table.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));

    addButton.setButtonText (tr ("Zuweisung hinzuf\xc3\xbcgen"));
    removeButton.setButtonText (tr ("Zuweisung entfernen"));
    setCaption (actionFilterLabel, tr ("Aktion suchen"));
    setPlaceholder (actionFilter, tr ("Aktion filtern\xe2\x80\xa6"));
    setCaption (actionLabel, tr ("Kelvo-Aktion"));
    setCaption (typeLabel, tr ("MIDI-Typ"));
    typeBox.addItem ("Note", 1);
    typeBox.addItem ("CC", 2);
    typeBox.addItem ("Pitch-Wheel", 3);
    setCaption (channelLabel, tr ("Kanal"));
    // The item id is the channel itself, so showMapping and applyChannel need no offset.
    for (int ch = 1; ch <= maxChannel; ++ch)
        channelBox.addItem (juce::String (ch), ch);
    setCaption (numberLabel, tr ("Nummer"));
    numberSlider.setRange (0.0, (double)maxNumber, 1.0);
    numberSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, numberBoxWidth, numberBoxHeight);
    setCaption (fineLabel, tr ("Fein-CC"));
    fineBox.addItem (juce::String::fromUTF8 ("\xe2\x80\x94"), noFineItem);
    // Ids start at 2 because item 1 is the dash for no fine controller.
    for (int n = 0; n <= maxNumber; ++n)
        fineBox.addItem (juce::String (n), n + 2);
    setCaption (modeLabel, tr ("Wertmodus"));
    modeBox.addItem (tr ("Automatisch"), 1);
    modeBox.addItem (tr ("Absolut"), 2);
    modeBox.addItem (tr ("Invertiert"), 3);
    modeBox.addItem ("Relativ: Binary Offset", 4);
    modeBox.addItem ("Relativ: 1/127", 5);
    modeBox.addItem ("Relativ: Signed Bit", 6);
    messageLine.setFont (juce::Font (smallFontHeight));
    messageLine.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));

    // Typing in the search field only narrows the list. The loaded profile and its edits stay,
    // even when the filter hides its entry.
    searchField.onTextChange = [this] { refreshProfileList(); };
    profileBox.onChange = [this]
    {
        if (updating)
            return;
        // Item ids are positions in visibleProfiles, from 1.
        const int id = profileBox.getSelectedId() - 1;
        if (id >= 0 && id < (int)visibleProfiles.size())
            loadProfile (visibleProfiles[(size_t)id]);
    };
    newButton.onClick = [this] { newProfile(); };
    duplicateButton.onClick = [this] { duplicateProfile(); };
    saveButton.onClick = [this] { saveEditedProfile(); };
    deleteButton.onClick = [this] { confirmDeleteProfile(); };
    addButton.onClick = [this] { addMapping(); };
    removeButton.onClick = [this] { removeSelectedMapping(); };
    // The empty id makes refreshActionList look for the selected row's own action, so filtering
    // doesn't change the assignment.
    actionFilter.onTextChange = [this] { refreshActionList ({}); };
    actionBox.onChange = [this] { applyAction(); };
    typeBox.onChange = [this] { applyType(); };
    channelBox.onChange = [this] { applyChannel(); };
    numberSlider.onValueChange = [this] { applyNumber(); };
    fineBox.onChange = [this] { applyFine(); };
    modeBox.onChange = [this] { applyMode(); };

    for (auto* c : std::initializer_list<juce::Component*>{
             &caption,           &searchField,  &profileBox,   &newButton,   &duplicateButton,
             &saveButton,        &deleteButton, &nameLabel,    &nameField,   &manufacturerLabel,
             &manufacturerField, &devicesLabel, &devicesField, &statusLabel, &statusBox,
             &licenceLabel,      &licenceField, &table,        &addButton,   &removeButton,
             &actionFilterLabel, &actionFilter, &actionLabel,  &actionBox,   &typeLabel,
             &typeBox,           &channelLabel, &channelBox,   &numberLabel, &numberSlider,
             &fineLabel,         &fineBox,      &modeLabel,    &modeBox,     &messageLine })
        addAndMakeVisible (c);

    reloadProfiles();
}

MidiProfileEditorComponent::~MidiProfileEditorComponent()
{
    // The page is the table's model, so it is detached before the members the model methods read
    // are destroyed.
    table.setModel (nullptr);
}

void MidiProfileEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

// Cuts the page from the top down, takes the message line from the bottom, and splits the rest
// between the table and the mapping controls. Both helpers clamp to what is left, so a window that
// is too small gives empty bounds and not negative ones.
void MidiProfileEditorComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto top = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    auto left = [] (juce::Rectangle<int>& r, int w)
    { return r.removeFromLeft (std::max (0, std::min (w, r.getWidth()))); };

    auto row = top (rowHeight);
    caption.setBounds (left (row, profileCaptionWidth));
    searchField.setBounds (left (row, searchWidth));
    left (row, gap);
    // Takes all but the reserve, yet at least 120 wide; in a narrow window the buttons after it
    // shrink instead, as each can only have what remains.
    profileBox.setBounds (left (row, std::max (minProfileBoxWidth, row.getWidth() - profileBoxReserve)));
    left (row, gap);
    newButton.setBounds (left (row, newWidth));
    left (row, smallGap);
    duplicateButton.setBounds (left (row, duplicateWidth));
    left (row, smallGap);
    saveButton.setBounds (left (row, saveWidth));
    left (row, smallGap);
    deleteButton.setBounds (row);

    top (8);
    row = top (rowHeight);
    // The gap comes off before halving, so both fields are equally wide: a row of 800 gives (800 -
    // 12) / 2 = 394 on each side.
    auto half = left (row, (row.getWidth() - wideGap) / 2);
    nameLabel.setBounds (left (half, fieldCaptionWidth));
    nameField.setBounds (half);
    left (row, wideGap);
    manufacturerLabel.setBounds (left (row, fieldCaptionWidth));
    manufacturerField.setBounds (row);

    top (gap);
    row = top (rowHeight);
    auto twoThirds = left (row, row.getWidth() * 2 / 3);
    devicesLabel.setBounds (left (twoThirds, fieldCaptionWidth));
    devicesField.setBounds (twoThirds);
    left (row, wideGap);
    statusLabel.setBounds (left (row, fieldCaptionWidth));
    statusBox.setBounds (row);

    top (gap);
    row = top (rowHeight);
    licenceLabel.setBounds (left (row, fieldCaptionWidth));
    licenceField.setBounds (row);

    top (10);
    // Taken from the bottom before the split, so the message line runs the full width under both
    // the table and the controls.
    messageLine.setBounds (area.removeFromBottom (std::min (messageHeight, area.getHeight())));
    area.removeFromBottom (std::min (messageGap, area.getHeight()));

    // With an area 800 wide the table part gets 480, and after the gap of 10 the controls have
    // 310.
    auto tablePart = left (area, juce::roundToInt ((float)area.getWidth() * tableShare));
    auto buttons = tablePart.removeFromBottom (std::min (rowHeight, tablePart.getHeight()));
    tablePart.removeFromBottom (std::min (messageGap, tablePart.getHeight()));
    table.setBounds (tablePart);
    addButton.setBounds (left (buttons, mappingButtonWidth));
    left (buttons, gap);
    removeButton.setBounds (left (buttons, mappingButtonWidth));

    left (area, 10);
    const std::pair<juce::Label*, juce::Component*> controls[] = { { &actionFilterLabel, &actionFilter },
                                                                   { &actionLabel, &actionBox },
                                                                   { &typeLabel, &typeBox },
                                                                   { &channelLabel, &channelBox },
                                                                   { &numberLabel, &numberSlider },
                                                                   { &fineLabel, &fineBox },
                                                                   { &modeLabel, &modeBox } };
    for (auto& [label, control] : controls)
    {
        // Seven rows of 28 with a gap of 5 after each need 231 in height. Rows beyond the
        // available height end up flat.
        auto r = area.removeFromTop (std::min (tableRowHeight, area.getHeight()));
        label->setBounds (left (r, controlCaptionWidth));
        control->setBounds (r);
        area.removeFromTop (std::min (controlRowGap, area.getHeight()));
    }
}

// The table shows the working copy, so each change to the number of mappings has to be followed by
// updateContent before rows are selected.
int MidiProfileEditorComponent::getNumRows()
{
    return (int)editedProfile.mappings.size();
}

void MidiProfileEditorComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll (controllerpages::rowBackground (row, selected));
}

// Text as painted, built from the working copy and so showing unsaved edits. A row outside the
// list gives an empty text, as does an unknown column.
juce::String MidiProfileEditorComponent::cellText (int row, int column) const
{
    if (row < 0 || row >= (int)editedProfile.mappings.size())
        return {};
    const auto& m = editedProfile.mappings[(size_t)row];
    if (column == actionColumn)
    {
        // An action the registry doesn't know is shown by its raw id, so the row can still be
        // recognised and reassigned.
        const auto* action = mapper.getRegistry().findAction (m.action);
        return action != nullptr ? MidiActionRegistry::displayTitle (*action) : m.action;
    }
    if (column == midiColumn)
    {
        const juce::String kind = m.type == Profile::messageNote    ? "Note "
                                  : m.type == Profile::messagePitch ? "Pitch "
                                                                    : "CC ";
        // A mapping with a fine controller shows both numbers: a control change with number 1 and
        // lsb 33 on channel 2 reads "CC 1+33 / CH 2".
        const auto number = Profile::isFourteenBit (m) ? juce::String (m.number) + "+" + juce::String (m.lsb)
                                                       : juce::String (m.number);
        return kind + number + " / CH " + juce::String (m.channel);
    }
    if (column == modeColumn)
        return modeText (m.mode);
    return {};
}

void MidiProfileEditorComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height,
                                            bool)
{
    const auto colour = theme::colour (column == actionColumn ? theme::textPrimary : theme::textSecondary);
    controllerpages::drawCellText (g, cellText (row, column), colour, width, height);
}

// Link from the table's selection to the controls. The table passes -1 when nothing is selected,
// which showMapping turns into disabled controls.
void MidiProfileEditorComponent::selectedRowsChanged (int lastRowSelected)
{
    showMapping (lastRowSelected);
}

void MidiProfileEditorComponent::setMessage (const juce::String& text)
{
    messageLine.setText (text, juce::dontSendNotification);
}

// Takes a new snapshot and finds the edited profile again by its id, since its position may have
// changed. The working copy is then replaced, either by the installed version or by an empty
// profile, so unsaved edits are lost; libraryChanged calls this only when that is meant.
void MidiProfileEditorComponent::reloadProfiles()
{
    const auto id = editedProfile.id;
    profiles = mapper.getProfileLibrary().getProfiles();
    selectedProfile = -1;
    for (int i = 0; i < (int)profiles.size(); ++i)
        if (profiles[(size_t)i].id == id)
            selectedProfile = i;
    refreshProfileList();
    if (selectedProfile < 0)
        newProfile();
    else
        loadProfile (selectedProfile);
}

// Takes over a changed library without throwing away edits where possible. If the loaded profile B
// moves from index 1 to 2 because another was added before it, its text is the same and only the
// index is updated. If B is gone or its content differs, the page reloads.
void MidiProfileEditorComponent::libraryChanged()
{
    auto fresh = mapper.getProfileLibrary().getProfiles();
    const bool fromInstalled = selectedProfile >= 0 && selectedProfile < (int)profiles.size();
    int now = -1;
    for (int i = 0; i < (int)fresh.size(); ++i)
        if (fromInstalled && fresh[(size_t)i].id == profiles[(size_t)selectedProfile].id)
            now = i;
    // Compares the old snapshot with the new one, not with the working copy, so the user's own
    // edits don't count as a change. The test of now comes before the lists are indexed with it.
    const bool unchanged =
        fromInstalled && now >= 0 &&
        MidiControllerProfileLibrary::profileFileText (fresh[(size_t)now]) ==
            MidiControllerProfileLibrary::profileFileText (profiles[(size_t)selectedProfile]);
    if (fromInstalled && !unchanged)
    {
        reloadProfiles();
        return;
    }
    // A new or duplicated profile, or one whose installed source is as it was: edits stay.
    profiles = std::move (fresh);
    // Stays -1 for a profile that has no installed source, since the search above ran without a
    // match.
    selectedProfile = now;
    refreshProfileList();
}

// Rebuilds the box from the snapshot and the search text, matching name and manufacturer without
// regard to case. If the filter leaves profiles 2 and 5, they get items 1 and 2, and picking item
// 2 loads visibleProfiles[1], which is 5.
void MidiProfileEditorComponent::refreshProfileList()
{
    const auto filter = searchField.getText().trim().toLowerCase();
    const juce::ScopedValueSetter<bool> guard (updating, true);
    visibleProfiles.clear();
    profileBox.clear (juce::dontSendNotification);
    int selectedPosition = -1;
    for (int i = 0; i < (int)profiles.size(); ++i)
    {
        const auto& p = profiles[(size_t)i];
        const auto key = (p.name + " " + p.manufacturer).toLowerCase();
        if (filter.isNotEmpty() && !key.contains (filter))
            continue;
        // Pushed even when the profile has no name and so gets no item; otherwise the ids of the
        // entries after it would no longer match their positions.
        visibleProfiles.push_back (i);
        if (i == selectedProfile)
            selectedPosition = (int)visibleProfiles.size();
        if (p.name.isNotEmpty())
            profileBox.addItem (p.name, (int)visibleProfiles.size());
    }
    // 0 clears the selection, which is the case for an unsaved profile and for one the filter
    // hides.
    profileBox.setSelectedId (selectedPosition > 0 ? selectedPosition : 0, juce::dontSendNotification);
}

// Copies the installed profile into the working copy. The entry in profiles is left untouched,
// because libraryChanged needs it as it was loaded.
void MidiProfileEditorComponent::loadProfile (int index)
{
    if (index < 0 || index >= (int)profiles.size())
        return;
    selectedProfile = index;
    editedProfile = profiles[(size_t)index];
    // The held fine numbers are keyed by row index and would otherwise turn up in rows of the new
    // profile.
    fineOfSwitchedRows.clear();
    showProfileFields();
    table.updateContent();
    table.repaint();
    if (editedProfile.mappings.empty())
    {
        table.deselectAllRows();
        showMapping (-1);
    }
    else
    {
        // Row 0 may already have been selected for the previous profile, in which case the table
        // reports nothing; the direct call fills the controls either way.
        table.selectRow (0);
        showMapping (0);
    }
    setMessage (tr ("Profil geladen") + juce::String::fromUTF8 (" \xc2\xb7 ") + editedProfile.id);
    deleteButton.setEnabled (true);
}

// Drops the working copy, unsaved edits included, and starts an empty one. With selectedProfile at
// -1 the refresh at the end also empties the profile box, and there is nothing installed to delete
// yet.
void MidiProfileEditorComponent::newProfile()
{
    selectedProfile = -1;
    editedProfile = emptyProfile();
    fineOfSwitchedRows.clear();
    showProfileFields();
    table.updateContent();
    table.deselectAllRows();
    table.repaint();
    showMapping (-1);
    setMessage (tr ("Neues Profil"));
    deleteButton.setEnabled (false);
    refreshProfileList();
}

// Turns the current state into an unsaved copy. The fields are read first, so text typed but not
// yet saved goes into the copy; the mappings and the selected row stay as they are.
void MidiProfileEditorComponent::duplicateProfile()
{
    gatherProfileFields();
    // The empty id makes the next save choose a fresh one, so the original isn't overwritten.
    editedProfile.id = {};
    editedProfile.name = editedProfile.name + " " + tr ("Kopie");
    editedProfile.support = Profile::supportCommunity;
    selectedProfile = -1;
    showProfileFields();
    refreshProfileList();
    setMessage (tr ("Profil dupliziert \xe2\x80\x93 bitte speichern"));
    deleteButton.setEnabled (false);
}

// Fills the fields without notifications. The status item is the support value plus one, since an
// item id of 0 would mean no selection; gatherProfileFields subtracts it again.
void MidiProfileEditorComponent::showProfileFields()
{
    const juce::ScopedValueSetter<bool> guard (updating, true);
    nameField.setText (editedProfile.name, false);
    manufacturerField.setText (editedProfile.manufacturer, false);
    licenceField.setText (editedProfile.sourceLicense, false);
    devicesField.setText (editedProfile.devices.joinIntoString (", "), false);
    statusBox.setSelectedId (editedProfile.support + 1, juce::dontSendNotification);
}

// Splits at commas, semicolons and line breaks outside double quotes. The text "Pad, Left"; Keys
// gives two names, and the quotes stay part of the first, so joining the names for display and
// splitting them again gives the same list.
juce::StringArray MidiProfileEditorComponent::splitDeviceNames (const juce::String& text)
{
    juce::StringArray names;
    juce::String token;
    bool quoted = false;
    // Trims the collected name and drops it when empty or already listed. The comparison respects
    // case, so names that differ only in case are both kept.
    auto flush = [&]
    {
        const auto t = token.trim();
        if (t.isNotEmpty() && !names.contains (t, false))
            names.add (t);
        token.clear();
    };
    // Steps by whole characters and not by bytes, so names with umlauts stay intact.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == ',' || c == ';' || c == '\n' || c == '\r'))
        {
            flush();
            continue;
        }
        token += juce::String::charToString (c);
    }
    // The last name has no separator after it and would be lost without this.
    flush();
    return names;
}

// Brings the working copy up to date with the fields. The mapping rows need no such step, as their
// controls write directly. With no status selected, 0 - 1 is limited to 0.
void MidiProfileEditorComponent::gatherProfileFields()
{
    editedProfile.name = nameField.getText().trim();
    editedProfile.manufacturer = manufacturerField.getText().trim();
    editedProfile.sourceLicense = licenceField.getText().trim();
    editedProfile.support = juce::jlimit (0, 3, statusBox.getSelectedId() - 1);
    editedProfile.devices = splitDeviceNames (devicesField.getText());
}

juce::String MidiProfileEditorComponent::freshProfileId (const juce::String& name) const
{
    // The library numbers an id only when a profile of another name holds it; a new profile must
    // not replace one of the same name either, nor a stored file that did not load.
    auto& library = mapper.getProfileLibrary();
    const auto installed = library.getProfiles();
    // An id counts as taken when an installed profile has it or its file exists on disk.
    auto taken = [&] (const juce::String& id)
    {
        for (const auto& p : installed)
            if (p.id == id)
                return true;
        const auto file = library.fileForId (id);
        return file != juce::File() && file.exists();
    };
    const auto base = Profile::makeUserProfileId (name);
    // The plain id is tried first, then numbered ones from 2: if base and base-2 are taken, the
    // result is base-3.
    auto id = base;
    for (int suffix = 2; taken (id) && suffix <= maxIdSuffix; ++suffix)
        id = base + "-" + juce::String (suffix);
    // Reached with a taken id only when the count has run out; ids made from an empty name are
    // then tried until one is free.
    while (taken (id))
        id = Profile::makeUserProfileId ({});
    return id;
}

void MidiProfileEditorComponent::saveEditedProfile()
{
    gatherProfileFields();
    const bool fresh = editedProfile.id.isEmpty();
    // The new id goes into a copy at first. If saving fails, the working copy still has no id, and
    // the next attempt counts as new again.
    auto toSave = editedProfile;
    if (fresh)
        toSave.id = freshProfileId (toSave.name);

    const auto result = mapper.saveControllerProfile (toSave);
    if (result.failed())
    {
        messageLine.setColour (juce::Label::textColourId, theme::colour (theme::accentDanger));
        setMessage (tr ("Fehler") + ": " + controllertexts::profileMessage (result.getErrorMessage()));
        return;
    }
    editedProfile.id = toSave.id;
    messageLine.setColour (juce::Label::textColourId, theme::colour (theme::accentPrimary));
    setMessage (tr ("Profil gespeichert") + juce::String::fromUTF8 (" \xc2\xb7 ") + editedProfile.id);
    // The snapshot is renewed before onProfilesChanged runs, so a libraryChanged that follows
    // compares against the saved version and not the one from before.
    profiles = mapper.getProfileLibrary().getProfiles();
    selectedProfile = -1;
    for (int i = 0; i < (int)profiles.size(); ++i)
        if (profiles[(size_t)i].id == editedProfile.id)
            selectedProfile = i;
    refreshProfileList();
    deleteButton.setEnabled (true);
    if (onProfilesChanged)
        onProfilesChanged();
}

// Asks first and deletes in the answer. A new or duplicated profile has no id, so there is nothing
// to ask about.
void MidiProfileEditorComponent::confirmDeleteProfile()
{
    if (editedProfile.id.isEmpty())
        return;
    // Taken now because the box is asynchronous: the answer applies to the profile that was named
    // in the question, whatever the page holds by then.
    const auto id = editedProfile.id;
    // The page can be closed while the question is open; the weak reference then becomes null and
    // the answer does nothing.
    juce::WeakReference<MidiProfileEditorComponent> safe (this);
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (tr ("Controllerprofil l\xc3\xb6schen"))
                       .withMessage (tr ("Dieses Profil wirklich dauerhaft l\xc3\xb6schen?") + "\n\n" +
                                     editedProfile.name)
                       .withButton (tr ("L\xc3\xb6schen"))
                       .withButton (tr ("Abbrechen"))
                       .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (
        options,
        [safe, id] (int result)
        {
            // The first button answers 1.
            if (safe == nullptr || result != 1)
                return;
            auto& page = *safe;
            const auto r = page.mapper.deleteControllerProfile (id);
            if (r.failed())
            {
                page.messageLine.setColour (juce::Label::textColourId, theme::colour (theme::accentDanger));
                page.setMessage (controllertexts::profileMessage (r.getErrorMessage()));
                return;
            }
            if (page.onProfilesChanged)
                page.onProfilesChanged();
            // Checked a second time, as the callback may have led to the page being destroyed.
            if (safe == nullptr)
                return;
            // A factory profile that the deleted one had replaced is back under the same id: the
            // page shows it; otherwise it starts a new profile.
            page.editedProfile = Profile();
            // reloadProfiles searches for the id of the working copy, so the deleted id is all
            // that has to be left in it.
            page.editedProfile.id = id;
            page.reloadProfiles();
        });
}

// Appends a row with the registry's first action and the lowest number that no note on channel 1
// uses. With 0, 1 and 3 in use it takes 2; with all 128 in use it stays at 0.
void MidiProfileEditorComponent::addMapping()
{
    Profile::Mapping row;
    const auto& actions = mapper.getRegistry().getActions();
    if (!actions.empty())
        row.action = actions.front().id;
    std::array<bool, maxNumber + 1> used{};
    // The range test also protects the array, since a loaded mapping's number is used as the
    // index.
    for (const auto& m : editedProfile.mappings)
        if (m.type == Profile::messageNote && m.channel == 1 && m.number >= 0 && m.number <= maxNumber)
            used[(size_t)m.number] = true;
    row.number = 0;
    for (int n = 0; n <= maxNumber; ++n)
        if (!used[(size_t)n])
        {
            row.number = n;
            break;
        }
    editedProfile.mappings.push_back (row);
    // The table has to know the new row count before the last row can be selected; the selection
    // then fills the controls through selectedRowsChanged.
    table.updateContent();
    table.selectRow ((int)editedProfile.mappings.size() - 1);
    table.repaint();
}

void MidiProfileEditorComponent::removeSelectedMapping()
{
    const int row = table.getSelectedRow();
    if (row < 0 || row >= (int)editedProfile.mappings.size())
        return;
    editedProfile.mappings.erase (editedProfile.mappings.begin() + row);
    fineOfSwitchedRows.clear(); // the rows below moved up
    table.updateContent();
    const int count = (int)editedProfile.mappings.size();
    if (count == 0)
    {
        table.deselectAllRows();
        showMapping (-1);
    }
    else
    {
        // Keeps the selection in place, or on the new last row: removing index 2 of three rows
        // leaves two, so min (2, 1) selects 1.
        const int next = std::min (row, count - 1);
        table.selectRow (next);
        // A selection that stayed on the same index reports no change.
        showMapping (next);
    }
    table.repaint();
}

// Points into the mappings vector, so the pointer is good only until rows are added or removed.
// Null means no row is selected, and the apply methods then do nothing.
MidiControllerProfile::Mapping* MidiProfileEditorComponent::selectedRow()
{
    if (selectedMapping < 0 || selectedMapping >= (int)editedProfile.mappings.size())
        return nullptr;
    return &editedProfile.mappings[(size_t)selectedMapping];
}

// Makes a row the target of the apply methods and shows its values. An index outside the list,
// such as -1, leaves no target and disables the controls, which keep their last values.
void MidiProfileEditorComponent::showMapping (int row)
{
    selectedMapping = row >= 0 && row < (int)editedProfile.mappings.size() ? row : -1;
    const bool valid = selectedMapping >= 0;
    for (auto* c : std::initializer_list<juce::Component*>{ &actionFilter, &actionBox, &typeBox, &channelBox,
                                                            &numberSlider, &modeBox, &removeButton })
        c->setEnabled (valid);
    fineBox.setEnabled (valid && editedProfile.mappings[(size_t)selectedMapping].type == Profile::messageCc);
    if (!valid)
        return;

    const juce::ScopedValueSetter<bool> guard (updating, true);
    const auto& m = editedProfile.mappings[(size_t)selectedMapping];
    // Cleared before the list is built, because a leftover filter could hide the row's own action.
    actionFilter.clear();
    refreshActionList (m.action);
    typeBox.setSelectedId (typeItem (m.type), juce::dontSendNotification);
    // Limited for display only; the mapping keeps its stored channel until the user picks one.
    channelBox.setSelectedId (juce::jlimit (1, maxChannel, m.channel), juce::dontSendNotification);
    numberSlider.setValue ((double)m.number, juce::dontSendNotification);
    fineBox.setSelectedId (fineItem (m), juce::dontSendNotification);
    modeBox.setSelectedId (modeItem (m.mode), juce::dontSendNotification);
}

// Rebuilds the action box so that item n stands for actionIds[n - 1]. An empty wantedId falls back
// to the selected row's action. If the filter hides that action, the box goes blank and the row
// keeps its assignment.
void MidiProfileEditorComponent::refreshActionList (juce::String wantedId)
{
    if (wantedId.isEmpty())
        if (const auto* row = selectedRow())
            wantedId = row->action;
    const auto filter = actionFilter.getText().trim().toLowerCase();
    const juce::ScopedValueSetter<bool> guard (updating, true);
    actionIds.clearQuick();
    actionBox.clear (juce::dontSendNotification);
    int wantedItem = 0;
    for (const auto& action : mapper.getRegistry().getActions())
    {
        const auto title = MidiActionRegistry::displayTitle (action);
        if (filter.isNotEmpty() && !(title.toLowerCase() + " " + action.id).contains (filter))
            continue;
        // An action without a title gets no item but still takes a position, which keeps ids and
        // positions in step.
        actionIds.add (action.id);
        const int item = actionIds.size();
        if (action.id == wantedId)
            wantedItem = item;
        if (title.isNotEmpty())
            actionBox.addItem (title, item);
    }
    actionBox.setSelectedId (wantedItem, juce::dontSendNotification);
}

void MidiProfileEditorComponent::applyAction()
{
    auto* row = updating ? nullptr : selectedRow();
    if (row == nullptr)
        return;
    // A blank box gives -1, which changes nothing.
    const int index = actionBox.getSelectedId() - 1;
    if (index >= 0 && index < actionIds.size())
        row->action = actionIds[index];
    table.repaintRow (selectedMapping);
}

// Writes the type and parks the fine number when the row stops being a control change. A CC with
// lsb 33 switched to note gets lsb -1 and 33 is held for the row; a further switch to pitch leaves
// it held, and going back to CC restores it.
void MidiProfileEditorComponent::applyType()
{
    auto* row = updating ? nullptr : selectedRow();
    if (row == nullptr || typeBox.getSelectedId() == 0)
        return;
    row->type = typeFromItem (typeBox.getSelectedId());
    // Only a control change has a fine half; the row keeps its number for a switch back.
    if (row->type != Profile::messageCc && row->lsb >= 0)
    {
        fineOfSwitchedRows[selectedMapping] = row->lsb;
        row->lsb = -1;
        // The box is set silently, since applyFine would otherwise run and erase the number just
        // held.
        const juce::ScopedValueSetter<bool> guard (updating, true);
        fineBox.setSelectedId (noFineItem, juce::dontSendNotification);
    }
    else if (const auto held = fineOfSwitchedRows.find (selectedMapping);
             row->type == Profile::messageCc && held != fineOfSwitchedRows.end())
    {
        row->lsb = held->second;
        fineOfSwitchedRows.erase (held);
        const juce::ScopedValueSetter<bool> guard (updating, true);
        fineBox.setSelectedId (fineItem (*row), juce::dontSendNotification);
    }
    fineBox.setEnabled (row->type == Profile::messageCc);
    table.repaintRow (selectedMapping);
}

void MidiProfileEditorComponent::applyChannel()
{
    auto* row = updating ? nullptr : selectedRow();
    if (row == nullptr || channelBox.getSelectedId() == 0)
        return;
    row->channel = juce::jlimit (1, maxChannel, channelBox.getSelectedId());
    table.repaintRow (selectedMapping);
}

void MidiProfileEditorComponent::applyNumber()
{
    auto* row = updating ? nullptr : selectedRow();
    if (row == nullptr)
        return;
    // The slider works in doubles, so the value is rounded and limited to 0 to 127 before it is
    // stored.
    row->number = juce::jlimit (0, maxNumber, juce::roundToInt (numberSlider.getValue()));
    table.repaintRow (selectedMapping);
}

void MidiProfileEditorComponent::applyFine()
{
    auto* row = updating ? nullptr : selectedRow();
    if (row == nullptr || fineBox.getSelectedId() == 0)
        return;
    // Item 1 switches the fine controller off; item 34 stores 34 - 2 = 32.
    row->lsb =
        fineBox.getSelectedId() == noFineItem ? -1 : juce::jlimit (0, maxNumber, fineBox.getSelectedId() - 2);
    // A choice made by hand replaces any number held from an earlier type switch.
    fineOfSwitchedRows.erase (selectedMapping);
    table.repaintRow (selectedMapping);
}

void MidiProfileEditorComponent::applyMode()
{
    auto* row = updating ? nullptr : selectedRow();
    // Nothing is selected when the row's mode has no item; that mode is kept until the user picks
    // a listed one.
    if (row == nullptr || modeBox.getSelectedId() == 0)
        return;
    row->mode = modeFromItem (modeBox.getSelectedId());
    table.repaintRow (selectedMapping);
}
