/*
 * Plays the part of a MIDI controller: the mappings of the chosen profile fill a table, and a pad
 * or slider in a row sends that row's MIDI messages to the mapper under the profile's device name.
 * The search text filters `profiles` into `visibleProfiles`, the box picks from those, and
 * selectedProfile, an index into `profiles`, is what the table callbacks read. The table reuses
 * its row controls, so a control can be given another mapping during a press and has to release
 * the old one first. A separate read-only view shows an example profile as XML.
 */
#include "ui/controllers/MidiControllerSimulatorComponent.h"

#include "settings/Localisation.h"
#include "ui/controllers/ControllerPageStyle.h"

using Profile = MidiControllerProfile;

namespace
{
constexpr int margin = 12;
constexpr int rowHeight = 30;
constexpr int tableRowHeight = 32;
constexpr int captionWidth = 112;
constexpr int maxBoxWidth = 360;
constexpr int boxGap = 8;
constexpr int infoHeight = 24;
constexpr int gap = 5;
constexpr int controlInset = 2;
constexpr int sliderBoxWidth = 46;
constexpr int sliderBoxHeight = 20;
constexpr int sliderStart = 64;
constexpr int maxValue = 127;
constexpr int labelHeight = 28;
constexpr float templateFontHeight = 14.0f;

constexpr juce::uint8 noteOnStatus = 0x90;
constexpr juce::uint8 noteOffStatus = 0x80;
constexpr juce::uint8 controlStatus = 0xB0;
constexpr juce::uint8 pitchStatus = 0xE0;

// The mapper is given this name with each message. A profile without devices falls back to its own
// name, as sendValue() sends nothing under an empty one.
juce::String deviceNameOf (const Profile& p)
{
    return p.devices.isEmpty() ? p.name : p.devices[0];
}
} // namespace

// --- MidiSimulatorControl

MidiSimulatorControl::MidiSimulatorControl()
{
    // The literal is split because "C" is a hex digit and would otherwise be read as part of the
    // escape before it.
    pad.setButtonText (tr ("DR\xc3\x9c"
                           "CKEN"));
    pad.onStateChange = [this]
    {
        // A press lasts while the mouse button is held on the pad, whatever the drawn state does
        // meanwhile (the pointer slipping over the edge, a refresh of the table): one press sends
        // one message on and one off, so that a press that completes a learn does not also run
        // the learned action.
        const bool down = pad.getState() == juce::Button::buttonDown || pad.isMouseButtonDown();
        // The callback also comes for state changes such as hovering; only a change between held
        // and not held gets past this test.
        if (down == pressed)
            return;
        // Set before sending, so that a state change or table refresh set off by the message
        // already sees the new state and does not send it again.
        pressed = down;
        sendValue (down ? maxValue : 0);
    };
    slider.setRange (0.0, (double)maxValue, 1.0);
    // The start value is set without notification and before the handler exists, so building a row
    // sends no message.
    slider.setValue ((double)sliderStart, juce::dontSendNotification);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, sliderBoxWidth, sliderBoxHeight);
    slider.onValueChange = [this] { sendValue (juce::roundToInt (slider.getValue())); };
    addAndMakeVisible (pad);
    // The slider starts hidden; setMapping() then shows either the pad or the slider, which share
    // the same bounds.
    addChildComponent (slider);
}

void MidiSimulatorControl::resized()
{
    pad.setBounds (getLocalBounds().reduced (controlInset));
    slider.setBounds (getLocalBounds().reduced (controlInset));
}

void MidiSimulatorControl::setMapping (MidiMapper* m, const juce::String& device, const Profile::Mapping& r,
                                       bool isContinuous)
{
    // The table hands a control its row again on every refresh; a press in progress on the same
    // row goes on, one on another row is released there first.
    const bool sameRow = mapper == m && deviceName == device && row.type == r.type &&
                         row.channel == r.channel && row.number == r.number && continuous == isContinuous;
    if (pressed && !sameRow)
    {
        // Has to run before the fields below are overwritten, since sendValue() reads mapper,
        // deviceName and row. A held note thus gets its note-off on its own channel and number,
        // not on those of the new row.
        sendValue (0);
        pressed = false;
    }
    mapper = m;
    deviceName = device;
    row = r;
    continuous = isContinuous;
    pad.setVisible (!continuous);
    slider.setVisible (continuous);
    // Without a mapper the control stays enabled, though sendValue() then sends nothing. Disabling
    // this component also disables the pad and slider inside it, and the tooltip gives the reason.
    const bool available = mapper == nullptr || mapper->getRegistry().isAvailable (row.action);
    setEnabled (available);
    const auto tip = available ? juce::String()
                               : tr ("In der 2-Deck-Ansicht nicht verf\xc3\xbc"
                                     "gbar");
    pad.setTooltip (tip);
    slider.setTooltip (tip);
}

// Turns a value from 0 to 127 into the messages a device would send for this mapping. Values
// outside the range are clamped, and types other than note and pitch are sent as control changes.
std::vector<juce::MidiMessage> MidiSimulatorControl::buildMessages (const Profile::Mapping& r, int value)
{
    const int v = juce::jlimit (0, maxValue, value);
    // Mappings count channels from 1 and the status byte counts from 0, in its low four bits: a
    // note on channel 10 gives 0x90 | 9 = 0x99. The clamp keeps a wrong channel from spilling into
    // the message type.
    const auto channel = (juce::uint8)juce::jlimit (0, 15, r.channel - 1);
    const auto number = r.number & 0x7f;
    // Zero is sent as a real note-off and not as a note-on with velocity 0.
    if (r.type == Profile::messageNote)
        return { v > 0 ? juce::MidiMessage (noteOnStatus | channel, number, v)
                       : juce::MidiMessage (noteOffStatus | channel, number, 0) };
    // Using the value for both data bytes reaches both ends of the range: 0 gives 0 and 127 gives
    // 127 * 129 = 16383. A single filled byte would stop short of the top.
    if (r.type == Profile::messagePitch)
        return { juce::MidiMessage (pitchStatus | channel, v, v) }; // the 14-bit value v * 129
    // The high part goes first under the mapping's number, then the low part under its lsb. With
    // number 1, lsb 33 and value 64, controller 1 and then controller 33 are sent with 64,
    // together 64 * 128 + 64 = 8256.
    if (Profile::isFourteenBit (r))
        return { juce::MidiMessage (controlStatus | channel, number, v),
                 juce::MidiMessage (controlStatus | channel, r.lsb & 0x7f, v) };
    return { juce::MidiMessage (controlStatus | channel, number, v) };
}

// A 14-bit mapping shows both controllers, such as "1+33".
juce::String MidiSimulatorControl::numberText (const Profile::Mapping& r)
{
    return Profile::isFourteenBit (r) ? juce::String (r.number) + "+" + juce::String (r.lsb)
                                      : juce::String (r.number);
}

void MidiSimulatorControl::sendValue (int value)
{
    // A control that has not been given a mapping yet has no mapper, so moving it does nothing.
    if (mapper == nullptr || deviceName.isEmpty())
        return;
    // The whole list is built before the first message goes out, so both halves of a 14-bit pair
    // come from the same row even if handling the first one changes it.
    for (const auto& message : buildMessages (row, value))
        mapper->processMidiMessage (message, deviceName);
}

// --- MidiControllerSimulatorComponent

MidiControllerSimulatorComponent::MidiControllerSimulatorComponent (MidiMapper& m) : mapper (m)
{
    controllerpages::setCaption (caption, tr ("Controllerprofil"));
    caption.setFont (juce::Font());
    caption.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    controllerpages::setPlaceholder (searchField, tr ("Hersteller oder Modell suchen\xe2\x80\xa6"));
    controllerpages::setCaption (infoLine, {});

    auto& header = table.getHeader();
    // A maximum of -1 means no limit. With stretching on, the other two columns stop at 160 and
    // 320 pixels and this one can take the rest of a wide table.
    header.addColumn (tr ("AKTION"), actionColumn, 360, 180, -1);
    header.addColumn ("MIDI", midiColumn, 120, 90, 160);
    header.addColumn (tr ("SIMULATOR"), simulatorColumn, 220, 130, 320);
    header.setStretchToFitActive (true);
    table.setModel (this);
    table.setRowHeight (tableRowHeight);
    table.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));

    searchField.onTextChange = [this] { refreshProfileList(); };
    profileBox.onChange = [this] { profileChosen(); };

    for (auto* c :
         std::initializer_list<juce::Component*>{ &caption, &profileBox, &searchField, &infoLine, &table })
        addAndMakeVisible (c);

    // Must come before refreshProfileList(), which filters this copy and does not ask the library
    // again. reloadProfiles() is the way to pick up later changes.
    profiles = mapper.getProfileLibrary().getProfiles();
    refreshProfileList();
}

MidiControllerSimulatorComponent::~MidiControllerSimulatorComponent()
{
    // The table holds a plain pointer to this object as its model. Detaching it first keeps it
    // from calling back while the members are being destroyed.
    table.setModel (nullptr);
}

void MidiControllerSimulatorComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void MidiControllerSimulatorComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto top = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    auto row = top (rowHeight);
    caption.setBounds (row.removeFromLeft (std::min (captionWidth, row.getWidth())));
    // The box takes half of what the caption leaves, up to 360 pixels, and the search field gets
    // the rest. At a width of 800 that is 332 for the box and 324 for the field; at 1000 it is 360
    // and 496.
    profileBox.setBounds (row.removeFromLeft (std::min (row.getWidth() / 2, maxBoxWidth)));
    row.removeFromLeft (std::min (boxGap, row.getWidth()));
    searchField.setBounds (row);
    top (gap);
    infoLine.setBounds (top (infoHeight));
    top (gap);
    table.setBounds (area);
}

// Returns null when nothing is selected. The pointer leads into `profiles` and must not be kept
// across reloadProfiles(), which replaces the vector.
const MidiControllerProfile* MidiControllerSimulatorComponent::getSelectedProfile() const
{
    return selectedProfile >= 0 && selectedProfile < (int)profiles.size() ? &profiles[(size_t)selectedProfile]
                                                                          : nullptr;
}

void MidiControllerSimulatorComponent::reloadProfiles()
{
    const auto* current = getSelectedProfile();
    // The id is copied because `current` points into the vector that the next line replaces.
    // Positions may shift in the new list, so the profile is found again by id.
    const auto id = current != nullptr ? current->id : juce::String();
    profiles = mapper.getProfileLibrary().getProfiles();
    // If the id is gone this stays -1, and refreshProfileList() then falls back to the first
    // profile that passes the filter.
    selectedProfile = -1;
    for (int i = 0; i < (int)profiles.size(); ++i)
        if (profiles[(size_t)i].id == id)
            selectedProfile = i;
    refreshProfileList();
}

void MidiControllerSimulatorComponent::refreshProfileList()
{
    const auto filter = searchField.getText().trim().toLowerCase();
    {
        // profileChosen() returns at once while this is set, so rebuilding the box cannot
        // overwrite selectedProfile halfway. The inner block ends the guard before the table is
        // refreshed.
        const juce::ScopedValueSetter<bool> guard (updating, true);
        visibleProfiles.clear();
        profileBox.clear (juce::dontSendNotification);
        int selectedPosition = 0;
        for (int i = 0; i < (int)profiles.size(); ++i)
        {
            const auto& p = profiles[(size_t)i];
            // Name, manufacturer and devices are searched as one lower-case string, so the match
            // ignores case and can run across two neighbouring fields.
            const auto key =
                (p.name + " " + p.manufacturer + " " + p.devices.joinIntoString (" ")).toLowerCase();
            if (filter.isNotEmpty() && !key.contains (filter))
                continue;
            // Maps the box's positions back to `profiles`. If the filter leaves profiles 1 and 4,
            // this holds {1, 4}; item id 2 then means profile 4.
            visibleProfiles.push_back (i);
            if (i == selectedProfile)
                selectedPosition = (int)visibleProfiles.size();
            profileBox.addItem (p.name + "  (" + juce::String ((int)p.mappings.size()) + ")",
                                (int)visibleProfiles.size());
        }
        // When the filter hides the selected profile, the first match takes its place. That choice
        // is stored below, so clearing the search does not bring the earlier selection back.
        if (selectedPosition == 0 && !visibleProfiles.empty())
            selectedPosition = 1;
        selectedProfile = selectedPosition > 0 ? visibleProfiles[(size_t)selectedPosition - 1] : -1;
        profileBox.setSelectedId (selectedPosition, juce::dontSendNotification);
    }
    updateInfo();
    refreshTable();
}

void MidiControllerSimulatorComponent::profileChosen()
{
    if (updating)
        return;
    const int position = profileBox.getSelectedId() - 1;
    selectedProfile =
        position >= 0 && position < (int)visibleProfiles.size() ? visibleProfiles[(size_t)position] : -1;
    updateInfo();
    refreshTable();
}

void MidiControllerSimulatorComponent::refreshTable()
{
    // updateContent() follows the row count and refreshes the cell components. The repaint is for
    // the painted cells, whose text changes even when the new profile has as many rows as the old.
    table.updateContent();
    table.repaint();
}

void MidiControllerSimulatorComponent::updateInfo()
{
    const auto* p = getSelectedProfile();
    const auto text = p != nullptr
                          ? juce::String ((int)p->mappings.size()) + " " + tr ("simulierbare Zuweisungen") +
                                juce::String::fromUTF8 (" \xc2\xb7 ") + deviceNameOf (*p)
                          : tr ("Keine Controllerprofile installiert");
    infoLine.setText (text, juce::dontSendNotification);
}

int MidiControllerSimulatorComponent::getNumRows()
{
    const auto* p = getSelectedProfile();
    return p != nullptr ? (int)p->mappings.size() : 0;
}

void MidiControllerSimulatorComponent::paintRowBackground (juce::Graphics& g, int row, int, int,
                                                           bool selected)
{
    g.fillAll (controllerpages::rowBackground (row, selected));
}

juce::String MidiControllerSimulatorComponent::cellText (int row, int column) const
{
    const auto* p = getSelectedProfile();
    // The table may ask for a row that the profile just chosen does not have, so the row is
    // checked against the current mappings.
    if (p == nullptr || row < 0 || row >= (int)p->mappings.size())
        return {};
    const auto& m = p->mappings[(size_t)row];
    if (column == actionColumn)
    {
        const auto* action = mapper.getRegistry().findAction (m.action);
        // An action the registry does not know is shown by its raw id, so the row can still be
        // recognised.
        return action != nullptr ? MidiActionRegistry::displayTitle (*action) : m.action;
    }
    if (column == midiColumn)
    {
        const juce::String kind = m.type == Profile::messageNote    ? "Note "
                                  : m.type == Profile::messagePitch ? "Pitch "
                                                                    : "CC ";
        // A 14-bit control change on channel 1 reads "CH 1 · CC 1+33".
        return "CH " + juce::String (m.channel) + juce::String::fromUTF8 (" \xc2\xb7 ") + kind +
               MidiSimulatorControl::numberText (m);
    }
    return {};
}

void MidiControllerSimulatorComponent::paintCell (juce::Graphics& g, int row, int column, int width,
                                                  int height, bool)
{
    // The control component covers this cell, so there is nothing to paint beneath it.
    if (column == simulatorColumn)
        return;
    const auto colour = theme::colour (column == actionColumn ? theme::textPrimary : theme::textSecondary);
    controllerpages::drawCellText (g, cellText (row, column), colour, width, height);
}

// The table hands over `existing`, which must be either returned or deleted here. Reusing it
// matters beyond speed: a new control on every refresh would cut off a press in progress.
juce::Component* MidiControllerSimulatorComponent::refreshComponentForCell (int row, int column, bool,
                                                                            juce::Component* existing)
{
    if (column != simulatorColumn)
    {
        delete existing;
        return nullptr;
    }
    // The cast also gives null when there is no component yet, so the first call for a cell
    // creates one; deleting a null pointer does nothing.
    auto* control = dynamic_cast<MidiSimulatorControl*> (existing);
    if (control == nullptr)
    {
        delete existing;
        control = new MidiSimulatorControl();
    }
    const auto* p = getSelectedProfile();
    if (p != nullptr && row >= 0 && row < (int)p->mappings.size())
    {
        const auto& m = p->mappings[(size_t)row];
        const auto* action = mapper.getRegistry().findAction (m.action);
        // An unknown action counts as not continuous and gets a pad. The control copies the
        // mapping, so it does not depend on `profiles` staying in place.
        control->setMapping (&mapper, deviceNameOf (*p), m, action != nullptr && action->continuous);
    }
    return control;
}

// --- MidiProfileFormatComponent

MidiProfileFormatComponent::MidiProfileFormatComponent()
{
    label.setText (
        tr ("Kelvo-Profilformat \xe2\x80\x93 diese Vorlage kann kopiert, bearbeitet und importiert "
            "werden."),
        juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    textView.setMultiLine (true, true);
    textView.setReadOnly (true);
    textView.setScrollbarsShown (true);
    textView.setFont (controllerpages::codeFont (templateFontHeight));
    // Passing false sets the text without a change notification.
    textView.setText (templateText(), false);
    addAndMakeVisible (label);
    addAndMakeVisible (textView);
}

void MidiProfileFormatComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void MidiProfileFormatComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    label.setBounds (area.removeFromTop (std::min (labelHeight, area.getHeight())));
    area.removeFromTop (std::min (gap, area.getHeight()));
    textView.setBounds (area);
}

// Builds the example from pairs, so that the XML lines stay the same in every language while the
// remarks between them are translated.
juce::String MidiProfileFormatComponent::templateText()
{
    // Each line: its indent, then the text; a negative indent marks a comment, whose text is
    // the interface's language.
    static const std::pair<int, const char*> lines[] = {
        { 0, R"(<?xml version="1.0" encoding="UTF-8"?>)" },
        { 0, R"(<KELVOCONTROLLERPROFILE schema="2")" },
        { 2, R"(id="user-mein-controller")" },
        { 2, R"(name="Mein Controller")" },
        { 2, R"(manufacturer="Hersteller")" },
        { 2, R"(author="Name")" },
        { 2, R"(source="Kelvo Profile Editor")" },
        { 2, R"(sourceLicense="User-created profile")" },
        { 2, R"(support="community">)" },
        { 2, R"(<DEVICES>)" },
        { -4, "Exakter oder im Portnamen enthaltener Ger\xc3\xa4tename" },
        { 4, R"(<DEVICE name="Mein Controller MIDI"/>)" },
        { 2, R"(</DEVICES>)" },
        { -2, "Optional: abweichender MIDI-Ausgang fuer LEDs/Fader" },
        { 2, R"(<OUTPUTS><DEVICE name="Mein Controller MIDI OUT"/></OUTPUTS>)" },
        { 2, R"(<MAPPINGS>)" },
        { -4, "type: note | cc | pitch; mode zusaetzlich relative-*" },
        { 4, R"(<MAP type="note" channel="1" number="0")" },
        { 9, R"(action="deck1.play" mode="automatic"/>)" },
        { 4, R"(<MAP type="cc" channel="1" number="7")" },
        { 9, R"(action="deck1.volume" mode="absolute" takeover="pickup"/>)" },
        { -4, "14 Bit, Shift-Layer und relativer Encoder" },
        { 4, R"(<MAP type="cc" channel="1" number="1" lsb="33")" },
        { 9, R"(action="deck1.pitch" mode="absolute"/>)" },
        { 4, R"(<MAP type="note" channel="1" number="40")" },
        { 9, R"(setState="shift" stateValue="1" releaseStateValue="0"/>)" },
        { 4, R"(<MAP type="cc" channel="1" number="10" action="deck1.filter")" },
        { 9, R"(mode="relative-twos-complement" step="0.01" when="shift=1"/>)" },
        { 2, R"(</MAPPINGS>)" },
        { 2, R"(<FEEDBACK>)" },
        { 4, R"(<OUTPUT type="note" value="boolean" channel="1" number="0")" },
        { 12, R"(action="deck1.play" off="0" on="127"/>)" },
        { 2, R"(</FEEDBACK>)" },
        { 0, R"(</KELVOCONTROLLERPROFILE>)" },
    };
    juce::StringArray out;
    for (const auto& [indent, text] : lines)
    {
        // The sign only marks a remark and its size is still the indent: -4 gives four spaces and
        // then "<!-- ". The text is what tr() looks up, so changing it also changes the key. A
        // translation must not contain two hyphens in a row, which XML forbids inside a comment.
        if (indent < 0)
            out.add (juce::String::repeatedString (" ", -indent) + "<!-- " +
                     tr (juce::String::fromUTF8 (text)) + " -->");
        else
            out.add (juce::String::repeatedString (" ", indent) + juce::String::fromUTF8 (text));
    }
    return out.joinIntoString ("\n");
}
