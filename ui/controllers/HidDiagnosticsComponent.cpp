/*
 * Shows what the HID manager is doing and lets the user feed it reports, record them and play them
 * back. A timer polls the manager, rebuilds the profile box when the list's signature changes and
 * rewrites the log when its text changes. The user's actions share one status line with the
 * manager: actionResult, while not empty, takes precedence, and each new action clears it first.
 * Capture and replay pass through an asynchronous file chooser, whose completion calls
 * captureChosen or replayChosen.
 */
#include "ui/controllers/HidDiagnosticsComponent.h"

#include <cmath>

#include "settings/Localisation.h"
#include "ui/controllers/ControllerPageStyle.h"
#include "ui/controllers/ControllerTexts.h"

namespace
{
constexpr int margin = 12;
constexpr int statusHeight = 26;
constexpr int statusGap = 4;
constexpr int rowHeight = 30;
// This and the next two are least widths; a longer caption makes its button wider.
constexpr int rescanWidth = 150;
constexpr int captureWidth = 180;
constexpr int replayWidth = 190;
// Room added to the measured text, for both sides together.
constexpr int captionPadding = 16;
constexpr int simulateWidth = 160;
constexpr int hexWidth = 230;
constexpr int gap = 6;
constexpr int logGap = 8;
// Pads the direction so that the profile names line up; a longer direction is not cut.
constexpr int directionWidth = 11;
constexpr const char* captureFileName = "Kelvo-HID-Capture.ndjson";
constexpr const char* capturePattern = "*.ndjson";

juce::String localTime (juce::int64 timestampMs)
{
    // Whole seconds in the system's zone; the milliseconds are written apart.
    return juce::Time ((timestampMs / 1000) * 1000).formatted ("%H:%M:%S");
}
} // namespace

HidDiagnosticsComponent::HidDiagnosticsComponent (kelvo::hid::ControllerManager& m) : manager (m)
{
    statusLabel.setFont (juce::Font (controllerpages::smallFontHeight));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    profileBox.setTextWhenNothingSelected (tr ("HID-Profil w\xc3\xa4hlen"));
    hexInput.setMultiLine (false);
    // The placeholder only shows the expected form; getText stays empty until the user types.
    controllerpages::setPlaceholder (hexInput, "01 00 00 00");
    simulateButton.setButtonText (tr ("Report simulieren"));
    rescanButton.setButtonText (tr ("Ger\xc3\xa4te neu suchen"));
    captureButton.setButtonText (tr ("Reports aufzeichnen\xe2\x80\xa6"));
    replayButton.setButtonText (tr ("Aufzeichnung wiedergeben\xe2\x80\xa6"));
    logView.setMultiLine (true);
    logView.setReadOnly (true);
    logView.setScrollbarsShown (true);
    logView.setCaretVisible (false);
    // The face depends on the language at construction, as the captions do.
    logView.setFont (controllerpages::codeFont (controllerpages::smallFontHeight));
    logView.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::backgroundPrimary));
    logView.setColour (juce::TextEditor::textColourId, theme::colour (theme::textSecondary));
    logView.setColour (juce::TextEditor::outlineColourId, theme::colour (theme::borderSubtle));

    // An action's result stays on the status line until the user does something else.
    simulateButton.onClick = [this] { injectReport(); };
    // Clearing comes before the action, so the line is already free when the action has something
    // to report.
    rescanButton.onClick = [this]
    {
        showActionResult ({});
        manager.requestRescan();
    };
    captureButton.onClick = [this]
    {
        showActionResult ({});
        toggleCapture();
    };
    replayButton.onClick = [this]
    {
        showActionResult ({});
        chooseReplay();
    };
    // Editing the input makes the last result out of date, so it goes at once.
    hexInput.onTextChange = [this] { showActionResult ({}); };
    // refreshProfiles changes the box without notification; otherwise a list update by the timer
    // would wipe a result the user is still reading.
    profileBox.onChange = [this] { showActionResult ({}); };

    for (auto* c :
         std::initializer_list<juce::Component*>{ &statusLabel, &profileBox, &hexInput, &simulateButton,
                                                  &rescanButton, &captureButton, &replayButton, &logView })
        addAndMakeVisible (c);

    // Filled once by hand, so the page is not empty for the first 250 ms.
    refreshProfiles();
    refreshDisplay();
    startTimer (refreshIntervalMs);
}

HidDiagnosticsComponent::~HidDiagnosticsComponent()
{
    // The base class would stop the timer too, but only after the members its callback uses are
    // gone.
    stopTimer();
}

void HidDiagnosticsComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void HidDiagnosticsComponent::resized()
{
    // Two rows: the injection (profile, bytes, "simulate") and under it the device and capture
    // buttons. In one row the profile box kept some 70 pixels and cut every name.
    auto area = getLocalBounds().reduced (margin);
    // Every strip is limited to the height left, so on a very low page the later controls shrink
    // to nothing.
    statusLabel.setBounds (area.removeFromTop (std::min (statusHeight, area.getHeight())));
    area.removeFromTop (std::min (statusGap, area.getHeight()));
    auto row = area.removeFromTop (std::min (rowHeight, area.getHeight()));
    // Holds row by reference, so after row is reassigned below, the same helper cuts from the
    // second row. Calls with gap just discard the piece.
    auto right = [&row] (int w) { return row.removeFromRight (std::min (w, row.getWidth())); };
    simulateButton.setBounds (right (simulateWidth));
    right (gap);
    hexInput.setBounds (right (hexWidth));
    right (gap);
    // The box gets what remains: on a page 900 wide the row has 876, the fixed parts take 160 + 6
    // + 230 + 6 = 402, and 474 are left.
    profileBox.setBounds (row);
    area.removeFromTop (std::min (gap, area.getHeight()));
    row = area.removeFromTop (std::min (rowHeight, area.getHeight()));
    // Each button as wide as its caption takes at the button's own font: French's "Rechercher à
    // nouveau les appareils" was shrunk to a few pixels high in a fixed width.
    auto captionWidth = [this, h = row.getHeight()] (juce::TextButton& b, int least)
    {
        const auto font = getLookAndFeel().getTextButtonFont (b, h);
        // Rounded up so that a fraction of a pixel cannot squeeze the text. A caption of 171.3
        // needs 172 + 16 = 188, which beats a least width of 150.
        return std::max (least,
                         (int)std::ceil (font.getStringWidthFloat (b.getButtonText())) + captionPadding);
    };
    // Placed from the right edge inwards, so the rescan button stands outermost.
    rescanButton.setBounds (right (captionWidth (rescanButton, rescanWidth)));
    right (gap);
    captureButton.setBounds (right (captionWidth (captureButton, captureWidth)));
    right (gap);
    replayButton.setBounds (right (captionWidth (replayButton, replayWidth)));
    area.removeFromTop (std::min (logGap, area.getHeight()));
    logView.setBounds (area);
}

juce::String
HidDiagnosticsComponent::profileSignatureOf (const std::vector<kelvo::hid::ControllerProfile>& profiles)
{
    // The line breaks keep id and name apart; without them "ab" with "c" would look the same as
    // "a" with "bc". Order counts too, because the box's item IDs are list positions.
    juce::String signature;
    for (const auto& p : profiles)
        signature << p.id << "\n" << p.name << "\n";
    return signature;
}

void HidDiagnosticsComponent::timerCallback()
{
    // Compared first so that the box is not cleared and refilled four times a second.
    if (profileSignatureOf (manager.getProfiles()) != profileSignature)
        refreshProfiles();
    refreshDisplay();
}

void HidDiagnosticsComponent::refreshProfiles()
{
    const auto profiles = manager.getProfiles();
    const int previous = profileBox.getSelectedItemIndex();
    profileBox.clear (juce::dontSendNotification);
    // An item's ID is its list position plus one, since 0 means no selection in a ComboBox.
    // Nameless profiles get no item but still use up their number: with the second of three
    // unnamed, the IDs are 1 and 3.
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].name.isNotEmpty())
            profileBox.addItem (profiles[i].name, (int)i + 1);
    // Taken from the same copy that filled the box, and before the early return, so an emptied
    // list is not rebuilt at each tick.
    profileSignature = profileSignatureOf (profiles);
    if (profiles.empty())
        return;
    const int position = previous >= 0 && previous < (int)profiles.size() ? previous : 0;
    profileBox.setSelectedId (position + 1, juce::dontSendNotification);
}

juce::String HidDiagnosticsComponent::buildLogText (
    const std::vector<kelvo::hid::ControllerManager::DeviceInfo>& devices,
    const std::vector<kelvo::hid::ControllerManager::ReportRecord>& records)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    juce::String text;
    // An estimate of 96 bytes a line to save reallocations, not a limit: 2 devices and 50 records
    // reserve 53 * 96 = 5088.
    text.preallocateBytes ((devices.size() + records.size() + 1) * 96);
    for (const auto& d : devices)
    {
        text << (d.open ? "[OK] " : "[!] ") << d.profileName << dot << d.product << dot << "VID "
             << juce::String::toHexString ((int)d.vendorId).toUpperCase() << " PID "
             << juce::String::toHexString ((int)d.productId).toUpperCase();
        if (d.lastError.isNotEmpty())
            text << dot << d.lastError;
        text << "\n";
    }
    text << "\n";
    // The milliseconds are padded to three digits: a remainder of 45 is written ".045", where
    // ".45" would read as 450.
    for (const auto& r : records)
        text << localTime (r.timestampMs) << "."
             << juce::String ((int)(r.timestampMs % 1000)).paddedLeft ('0', 3) << " "
             << r.direction.paddedRight (' ', directionWidth) << " " << r.profile << "  " << r.bytes << "\n";
    return text;
}

void HidDiagnosticsComponent::showActionResult (const juce::String& text)
{
    // Stored as well as shown, because the next tick writes the label again from this field.
    actionResult = text;
    statusLabel.setText (text.isNotEmpty() ? text : controllertexts::statusLine (manager.getStatusText()),
                         juce::dontSendNotification);
}

void HidDiagnosticsComponent::refreshDisplay()
{
    statusLabel.setText (actionResult.isNotEmpty() ? actionResult
                                                   : controllertexts::statusLine (manager.getStatusText()),
                         juce::dontSendNotification);
    // Read at each refresh, so the caption also follows a capture that ends without a click here.
    captureButton.setButtonText (manager.capturing.load() ? tr ("Aufzeichnung stoppen")
                                                          : tr ("Reports aufzeichnen\xe2\x80\xa6"));
    const auto text = buildLogText (manager.getDevices(), manager.getRecentReports());
    // The view is read-only, so the text last set is its text; reading it back costs a copy.
    if (text != shownLog)
    {
        // Writing only on a change keeps the user's scroll position and selection while nothing
        // new arrives.
        shownLog = text;
        logView.setText (text, false);
        logView.moveCaretToEnd();
    }
}

void HidDiagnosticsComponent::injectReport()
{
    const auto profiles = manager.getProfiles();
    // Undoes the plus one of the item ID: 3 means index 2, and no selection gives -1.
    const int position = profileBox.getSelectedId() - 1;
    // The list is fetched anew and may have become shorter since the box was filled, so the upper
    // bound is checked too.
    if (position < 0 || position >= (int)profiles.size())
        return;
    juce::String result;
    // Bytes that cannot be parsed never reach the manager; its own refusal is translated instead,
    // and an empty result counts as success below.
    if (const auto bytes = kelvo::hid::parseHexBytes (hexInput.getText()); !bytes.has_value())
        result = tr ("Ung\xc3\xbcltige Hexbytes");
    else
        result = controllertexts::hidMessage (
            manager.injectReport (profiles[(size_t)position].id, *bytes).getErrorMessage());
    showActionResult (result.isNotEmpty() ? result : tr ("Report verarbeitet"));
}

void HidDiagnosticsComponent::toggleCapture()
{
    // Stopping needs no file, so this branch ends here and refreshes at once instead of leaving
    // the old caption until the next tick.
    if (manager.capturing.load())
    {
        manager.stopCapture();
        refreshDisplay();
        return;
    }
    // Kept in a member because the chooser must outlive this function while its dialog is open.
    captureChooser = std::make_unique<juce::FileChooser> (tr ("HID-Diagnoseaufzeichnung speichern"),
                                                          controllerpages::inDocuments (captureFileName),
                                                          capturePattern, false);
    // The page may be closed before the user answers; the pointer is then null and the answer is
    // dropped.
    juce::Component::SafePointer<HidDiagnosticsComponent> safe (this);
    captureChooser->launchAsync (juce::FileBrowserComponent::saveMode |
                                     juce::FileBrowserComponent::canSelectFiles |
                                     juce::FileBrowserComponent::warnAboutOverwriting,
                                 [safe] (const juce::FileChooser& chooser)
                                 {
                                     if (safe != nullptr)
                                         safe->captureChosen (chooser.getResult());
                                 });
}

void HidDiagnosticsComponent::captureChosen (const juce::File& file)
{
    juce::String error;
    // A cancelled dialog yields an empty File, which starts nothing and shows no error.
    if (file != juce::File())
        error = controllertexts::hidMessage (manager.startCapture (file).getErrorMessage());
    // The callback passes a File of its own, so destroying the chooser here leaves the argument
    // intact. Without a chooser the reset does nothing.
    captureChooser.reset();
    refreshDisplay();
    if (error.isNotEmpty())
        showActionResult (error);
}

void HidDiagnosticsComponent::chooseReplay()
{
    // Begins in the documents folder, where inDocuments also proposes to save a capture.
    replayChooser = std::make_unique<juce::FileChooser> (
        tr ("HID-Diagnoseaufzeichnung wiedergeben"),
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), capturePattern, false);
    juce::Component::SafePointer<HidDiagnosticsComponent> safe (this);
    replayChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                    juce::FileBrowserComponent::canSelectFiles,
                                [safe] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr)
                                        safe->replayChosen (chooser.getResult());
                                });
}

void HidDiagnosticsComponent::replayChosen (const juce::File& file)
{
    if (file != juce::File())
    {
        int count = 0;
        // The result is ready when the call returns, so the message thread is busy during the
        // replay. count is shown only on success; a failure shows its translated reason.
        const auto result = manager.replayCapture (file, count);
        showActionResult (result.failed() ? controllertexts::hidMessage (result.getErrorMessage())
                                          : juce::String (count) + " " + tr ("Reports reproduziert"));
    }
    replayChooser.reset();
}
