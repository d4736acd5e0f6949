#include "ui/controllers/ControllerDeviceEmulatorComponent.h"

#include <cmath>

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/controllers/ControllerPageStyle.h"
#include "ui/controllers/ControllerTexts.h"

namespace
{
constexpr float titleFontHeight = 16.0f;
constexpr float smallFontHeight = 12.0f;
constexpr int margin = 14;
constexpr int titleHeight = 28;
constexpr int descriptionHeight = 46;
constexpr int smallGap = 6;
constexpr int profileRowHeight = 30;
constexpr int profileLabelWidth = 100;
constexpr int profileBoxWidth = 380;
constexpr int toggleGap = 8;
constexpr int buttonRowHeight = 32;
constexpr int startWidth = 160;
constexpr int allWidth = 170;
constexpr int exportWidth = 210;
constexpr int statusGap = 5;
constexpr int statusHeight = 24;
constexpr int separatorLength = 60;
constexpr float selectionAlpha = 0.35f;
const juce::String midiPrefix (juce::CharPointer_UTF8 ("MIDI \xc2\xb7 "));
const juce::String hidPrefix (juce::CharPointer_UTF8 ("HID \xc2\xb7 "));
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
} // namespace

ControllerDeviceEmulatorComponent::ControllerDeviceEmulatorComponent (MidiMapper& m,
                                                                      kelvo::hid::ControllerManager* h)
    : mapper (m), hidManager (h), emulator (m, h)
{
    title.setText (tr (("Virtuelles DJ-Ger\xc3\xa4t")), juce::dontSendNotification);
    title.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    description.setText (
        tr (("Der Emulator speist virtuelle MIDI-/HID-Daten in die produktiven Kelvo-Decoder ein, "
             "pr\xc3\xbc"
             "ft Aktionen, Layer, Regler, Jog-/Encoderdaten und rendert LED-/Display-Feedback. Er "
             "ersetzt die Softwarepr\xc3\xbc"
             "fung ohne Hardware; Firmware, Treiber und Elektrik werden erst durch einen realen "
             "Ger\xc3\xa4tetest zertifiziert.")),
        juce::dontSendNotification);
    description.setFont (juce::Font (smallFontHeight));
    description.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    description.setJustificationType (juce::Justification::topLeft);
    profileLabel.setText (tr (("Ger\xc3\xa4teprofil")), juce::dontSendNotification);
    profileBox.setTextWhenNothingSelected (tr (("Profil w\xc3\xa4hlen")));
    profileBox.onChange = [this] { updateSelectionInfo(); };
    dryRunToggle.setButtonText (tr (("Sicherer Dry-Run (keine Deck-/Mixer\xc3\xa4nderung)")));
    dryRunToggle.setToggleState (true, juce::dontSendNotification);
    dryRunToggle.setTooltip (tr (
        ("Dekodiert alle Eingaben und protokolliert Aktionen, ohne den laufenden Mix zu ver\xc3\xa4ndern")));
    startButton.setButtonText (tr ("Volltest starten"));
    startButton.onClick = [this] { runSelectedProfile(); };
    allButton.setButtonText (tr (("Alle Profile pr\xc3\xbc"
                                  "fen")));
    allButton.onClick = [this] { runAllProfiles(); };
    exportButton.setButtonText (tr (("Pr\xc3\xbc"
                                     "fbericht exportieren\xe2\x80\xa6")));
    exportButton.setEnabled (false);
    exportButton.onClick = [this] { chooseExport(); };
    statusLabel.setFont (juce::Font (smallFontHeight));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    reportView.setFont (controllerpages::codeFont (smallFontHeight));
    reportView.setColours ({ theme::colour (theme::backgroundPrimary), theme::colour (theme::textPrimary),
                             theme::colour (theme::borderSubtle), theme::colour (theme::accentPrimary),
                             theme::colour (theme::accentPrimary).withAlpha (selectionAlpha) });

    for (auto* c : std::initializer_list<juce::Component*>{ &title, &description, &profileLabel, &profileBox,
                                                            &dryRunToggle, &startButton, &allButton,
                                                            &exportButton, &statusLabel, &reportView })
        addAndMakeVisible (c);

    refreshProfiles();
}

ControllerDeviceEmulatorComponent::~ControllerDeviceEmulatorComponent()
{
    profileBox.onChange = nullptr;
}

void ControllerDeviceEmulatorComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void ControllerDeviceEmulatorComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto cut = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    title.setBounds (cut (titleHeight));
    description.setBounds (cut (descriptionHeight));
    cut (smallGap);
    auto row = cut (profileRowHeight);
    auto left = [&row] (int w) { return row.removeFromLeft (std::min (w, row.getWidth())); };
    // As wide as its text in the interface's language ("Профиль устройства" did not fit 100).
    const auto border = profileLabel.getBorderSize().getLeftAndRight();
    profileLabel.setBounds (left (std::max (
        profileLabelWidth,
        juce::roundToInt (std::ceil (
            getLookAndFeel().getLabelFont (profileLabel).getStringWidthFloat (profileLabel.getText()))) +
            border)));
    profileBox.setBounds (left (profileBoxWidth));
    left (toggleGap);
    dryRunToggle.setBounds (row);
    cut (smallGap);
    row = cut (buttonRowHeight);
    startButton.setBounds (left (startWidth));
    left (smallGap);
    allButton.setBounds (left (allWidth));
    left (smallGap);
    exportButton.setBounds (left (exportWidth));
    cut (statusGap);
    statusLabel.setBounds (cut (statusHeight));
    cut (statusGap);
    reportView.setBounds (area);
}

void ControllerDeviceEmulatorComponent::refreshIfChanged()
{
    const auto midi = mapper.getProfileLibrary().getRevision();
    const auto hid = hidManager != nullptr ? hidManager->getProfileRevision() : 0;
    if (midi == midiRevision && hid == hidRevision)
        return;
    refreshProfiles();
    if (lastReport.has_value() &&
        installedText (lastReport->hid ? kindHid : kindMidi, lastReport->profileId) != lastReportProfileText)
    {
        lastReport.reset();
        exportButton.setEnabled (false);
    }
}

std::optional<std::pair<std::int32_t, juce::String>> ControllerDeviceEmulatorComponent::selectedKey() const
{
    const int index = profileBox.getSelectedItemIndex();
    if (index < 0 || index >= static_cast<int> (entries.size()))
        return std::nullopt;
    const auto& e = entries[static_cast<size_t> (index)];
    const auto& id = e.kind == kindHid ? hidProfiles[static_cast<size_t> (e.index)].id
                                       : midiProfiles[static_cast<size_t> (e.index)].id;
    return std::pair{ e.kind, id };
}

juce::String ControllerDeviceEmulatorComponent::installedText (std::int32_t kind,
                                                               const juce::String& id) const
{
    if (kind == kindHid)
    {
        for (const auto& p : hidProfiles)
            if (p.id == id)
                return kelvo::hid::ProfileLibrary::profileFileText (p);
    }
    else
        for (const auto& p : midiProfiles)
            if (p.id == id)
                return MidiControllerProfileLibrary::profileFileText (p);
    return {};
}

void ControllerDeviceEmulatorComponent::refreshProfiles()
{
    const auto previous = selectedKey();
    midiRevision = mapper.getProfileLibrary().getRevision();
    hidRevision = hidManager != nullptr ? hidManager->getProfileRevision() : 0;
    midiProfiles = mapper.getProfileLibrary().getProfiles();
    hidProfiles =
        hidManager != nullptr ? hidManager->getProfiles() : std::vector<kelvo::hid::ControllerProfile>{};
    entries.clear();
    profileBox.clear (juce::dontSendNotification);
    int selectedId = 1;
    auto add = [&] (std::int32_t kind, size_t i, const juce::String& id, const juce::String& text)
    {
        entries.push_back ({ kind, static_cast<std::int32_t> (i) });
        profileBox.addItem (text, static_cast<int> (entries.size()));
        if (previous.has_value() && previous->first == kind && previous->second == id)
            selectedId = static_cast<int> (entries.size());
    };
    for (size_t i = 0; i < midiProfiles.size(); ++i)
        add (kindMidi, i, midiProfiles[i].id, midiPrefix + midiProfiles[i].name);
    for (size_t i = 0; i < hidProfiles.size(); ++i)
        add (kindHid, i, hidProfiles[i].id, hidPrefix + hidProfiles[i].name);
    if (!entries.empty())
        profileBox.setSelectedId (selectedId, juce::dontSendNotification);
    updateSelectionInfo();
}

void ControllerDeviceEmulatorComponent::updateSelectionInfo()
{
    const int index = profileBox.getSelectedItemIndex();
    if (index >= 0 && index < static_cast<int> (entries.size()))
    {
        const auto& e = entries[static_cast<size_t> (index)];
        size_t inputs = 0, outputs = 0;
        if (e.kind == kindHid)
        {
            inputs = hidProfiles[static_cast<size_t> (e.index)].inputs.size();
            outputs = hidProfiles[static_cast<size_t> (e.index)].outputs.size();
        }
        else
        {
            inputs = midiProfiles[static_cast<size_t> (e.index)].mappings.size();
            outputs = midiProfiles[static_cast<size_t> (e.index)].feedback.size();
        }
        startButton.setEnabled (true);
        statusLabel.setText (juce::String (inputs) + " " + tr ("Eingaben") + dot + juce::String (outputs) +
                                 " " + tr ("Feedbackfelder"),
                             juce::dontSendNotification);
        return;
    }
    statusLabel.setText (tr (("Keine Ger\xc3\xa4teprofile installiert")), juce::dontSendNotification);
    startButton.setEnabled (false);
}

kelvo::hardware::CertificationReport
ControllerDeviceEmulatorComponent::runProfileTest (const ProfileEntry& entry)
{
    const bool dryRun = dryRunToggle.getToggleState();
    // The emulator stops a pending learn so that its messages are not learned; the user's learn
    // goes on afterwards.
    const auto learning = mapper.getLearnTarget();
    auto report = entry.kind == kindHid
                      ? emulator.testHidProfile (hidProfiles[static_cast<size_t> (entry.index)], dryRun)
                      : emulator.testMidiProfile (midiProfiles[static_cast<size_t> (entry.index)], dryRun);
    if (learning.isNotEmpty() && mapper.getLearnTarget().isEmpty())
        mapper.startLearn (learning);
    return report;
}

void ControllerDeviceEmulatorComponent::runSelectedProfile()
{
    // A test always runs on the profile in force: a profile that changed since the list was
    // copied is copied again, and one that went away is not tested in place of another.
    const auto wanted = selectedKey();
    refreshIfChanged();
    if (selectedKey() != wanted)
        return;
    const int index = profileBox.getSelectedItemIndex();
    if (index < 0 || index >= static_cast<int> (entries.size()))
        return;
    lastReport = runProfileTest (entries[static_cast<size_t> (index)]);
    lastReportProfileText = installedText (wanted->first, wanted->second);
    reportView.setText (controllertexts::reportText (*lastReport));
    statusLabel.setText (controllertexts::reportSummary (*lastReport), juce::dontSendNotification);
    exportButton.setEnabled (true);
}

void ControllerDeviceEmulatorComponent::runAllProfiles()
{
    refreshIfChanged();
    juce::MemoryOutputStream text;
    int passed = 0, failed = 0, skipped = 0;
    const auto separator = "\n" + juce::String::repeatedString ("=", separatorLength) + "\n\n";
    for (const auto& entry : entries)
    {
        const auto report = runProfileTest (entry);
        passed += report.passed;
        failed += report.failed;
        skipped += report.skipped;
        text << controllertexts::reportText (report) << separator;
    }
    lastReport.reset();
    exportButton.setEnabled (false);
    reportView.setText (text.toUTF8());
    statusLabel.setText (trCount ((int)entries.size(), "%1 Profil", "%1 Profile") + dot +
                             juce::String (passed) + " " + tr ("bestanden") + dot + juce::String (failed) +
                             " " + tr ("fehlgeschlagen") + dot + juce::String (skipped) + " " +
                             tr ("übersprungen"),
                         juce::dontSendNotification);
}

juce::File ControllerDeviceEmulatorComponent::defaultExportFile() const
{
    if (!lastReport.has_value())
        return {};
    const auto name = lastReport->profileId + "-emulation.json";
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents == juce::File() ? juce::File (name) : documents.getChildFile (name);
}

juce::File ControllerDeviceEmulatorComponent::withJsonExtension (const juce::File& file)
{
    return file.hasFileExtension ("json") ? file : file.withFileExtension (".json");
}

void ControllerDeviceEmulatorComponent::chooseExport()
{
    if (!lastReport.has_value())
        return;
    exportChooser = std::make_unique<juce::FileChooser> (tr (("Hardware-Emulationsbericht speichern")),
                                                         defaultExportFile(), "*.json", false);
    juce::Component::SafePointer<ControllerDeviceEmulatorComponent> safe (this);
    exportChooser->launchAsync (juce::FileBrowserComponent::saveMode |
                                    juce::FileBrowserComponent::canSelectFiles |
                                    juce::FileBrowserComponent::warnAboutOverwriting,
                                [safe] (const juce::FileChooser& chooser)
                                {
                                    if (safe == nullptr)
                                        return;
                                    const auto chosen = chooser.getResult();
                                    if (chosen != juce::File())
                                        safe->exportChosen (chosen);
                                    safe->exportChooser.reset();
                                });
}

void ControllerDeviceEmulatorComponent::exportChosen (const juce::File& chosen)
{
    const auto target = withJsonExtension (chosen);
    if (lastReport.has_value() && lastReport->writeJsonFile (target))
        statusLabel.setText (tr (("Pr\xc3\xbc"
                                  "fbericht gespeichert")) +
                                 ": " + target.getFullPathName(),
                             juce::dontSendNotification);
    else
        statusLabel.setText (tr (("Pr\xc3\xbc"
                                  "fbericht konnte nicht gespeichert werden")),
                             juce::dontSendNotification);
}
