/*
 * Runs installed MIDI and HID controller profiles through an emulator and shows, keeps and exports
 * the resulting reports. The profile box, the entries list and the two copied profile lists are
 * rebuilt together, so a box row leads through its entry to one profile. A single test runs
 * directly on the message thread, while a check of every profile hands copies to a worker and
 * returns its results by a message. Reports are stored by kind and profile id together with the
 * profile's text at test time, and a report whose text no longer matches the installed profile is
 * dropped. Refreshing must therefore come before any comparison or test, since the comparison
 * reads the copied lists.
 */
#include "ui/controllers/ControllerDeviceEmulatorComponent.h"

#include <cmath>

#include "core/ErrorReason.h"
#include "core/FileCopy.h"
#include "settings/ChooserFolders.h"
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
constexpr const char* exportKind = "certificationReport";
// Passed to the JSON writer as the greatest number of decimal places for a floating-point value.
constexpr int jsonDecimalPlaces = 15;

// Why a report could not be written.
// list_tr_texts: table
constexpr kelvo::ErrorReason writeReasons[] = {
    { "Der Datenträger ist voll.", kelvo::ErrorKind::noSpace },
    { "Die Datei oder ihr Ordner ist schreibgeschützt.", kelvo::ErrorKind::readOnly },
    { "Der Ordner existiert nicht.", kelvo::ErrorKind::notFound },
    { "Der Datenträger ist voll oder nicht beschreibbar.", kelvo::ErrorKind::ioError },
    { "Der Dateiname ist zu lang.", kelvo::ErrorKind::nameTooLong },
    { "Die Datei konnte nicht geschrieben werden.", kelvo::ErrorKind::other },
};

// Both checks are needed: for a path that does not exist, JUCE's hasWriteAccess asks the parent
// folder, so a missing folder below a writable one would pass on that check alone.
bool takesFiles (const juce::File& folder)
{
    return folder.isDirectory() && folder.hasWriteAccess();
}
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
    // Runs when the user picks another profile. refreshProfiles rebuilds the box with
    // dontSendNotification, so this handler does not see a half-filled list; code that refreshes
    // has to update the report view itself.
    profileBox.onChange = [this]
    {
        updateSelectionInfo();
        showSelectedReport();
    };
    dryRunToggle.setButtonText (tr (("Sicherer Dry-Run (keine Deck-/Mixer\xc3\xa4nderung)")));
    // On from the start, so changing decks or the mixer takes a deliberate click by the user.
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

    // Comes last because it sets the selection, the status text and the button states. It also
    // records the library revisions, so a later refreshIfChanged returns early until a library
    // changes.
    refreshProfiles();
}

ControllerDeviceEmulatorComponent::~ControllerDeviceEmulatorComponent()
{
    // A check under way ends after the profile it is at: it works on the emulator.
    cancelCheck = true;
    // The flag has to be set before this call, otherwise the loop in the worker would go through
    // all its remaining profiles. The job uses this page's emulator and cancelCheck through a
    // plain pointer, so it must be over before those members go.
    checkWorker.stop();
    profileBox.onChange = nullptr;
}

void ControllerDeviceEmulatorComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void ControllerDeviceEmulatorComponent::resized()
{
    // Rows are cut from the top and the report view takes what is left. The fixed rows and gaps
    // add up to 182 pixels: a page 600 high has 572 inside its margins, which leaves 390 for the
    // report.
    auto area = getLocalBounds().reduced (margin);
    // Limits each cut to the height still there, so a low page shrinks its lower rows to nothing.
    // At a height of 60, 32 remain inside the margins: the title takes 28, the description 4 and
    // the rest 0.
    auto cut = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    title.setBounds (cut (titleHeight));
    description.setBounds (cut (descriptionHeight));
    cut (smallGap);
    auto row = cut (profileRowHeight);
    auto left = [&row] (int w) { return row.removeFromLeft (std::min (w, row.getWidth())); };
    // As wide as its text in the interface's language ("Профиль устройства" did not fit 100).
    const auto border = profileLabel.getBorderSize().getLeftAndRight();
    // The text width is rounded up before the border is added, so a fraction of a pixel does not
    // shorten the text. A text 117.3 wide with 10 of border gives 128, and a short one stays at
    // the minimum of 100.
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
    // Comparing two numbers makes a call without changes cheap: the profiles are copied again only
    // when one of the revisions differs. Without a HID manager its revision counts as 0 here and
    // in refreshProfiles, so it does not look like a change.
    const auto midi = mapper.getProfileLibrary().getRevision();
    const auto hid = hidManager != nullptr ? hidManager->getProfileRevision() : 0;
    if (midi == midiRevision && hid == hidRevision)
        return;
    refreshProfiles();
    // A report of a profile that changed or went away is no longer offered.
    for (auto it = tested.begin(); it != tested.end();)
    {
        // The revision belongs to the whole library, so a change to one profile moves it for all
        // of them. Comparing the profile's own text keeps the reports of the untouched ones.
        if (installedText (it->first.first, it->first.second) == it->second.profileText)
        {
            ++it;
            continue;
        }
        // Must come before the erase below, which destroys the key this iterator points to.
        shownSections.erase (it->first);
        it = tested.erase (it);
    }
    updateExportButton();
    showSelectedReport();
}

void ControllerDeviceEmulatorComponent::showSelectedReport()
{
    // The view is in one of two states: the joined text of a full check, where choosing a profile
    // scrolls to its section, or a single report. Choosing a profile that has no section leaves
    // the first state for good, and the reports are then shown one at a time from the tested map.
    const auto key = selectedKey();
    if (!key.has_value())
        return;
    if (const auto section = shownSections.find (*key); section != shownSections.end())
    {
        reportView.scrollLineToTop (section->second);
        return;
    }
    // The view already holds this profile's report, so its text is not built again. A repeated
    // test is not held up by this, because runSelectedProfile sets the text itself.
    if (shownReport == key)
        return;
    // Another profile's report would read as this one's.
    shownSections.clear();
    shownReport.reset();
    if (const auto it = tested.find (*key); it != tested.end())
    {
        reportView.setText (controllertexts::reportText (it->second.report));
        shownReport = key;
    }
    else
    {
        reportView.clear();
    }
}

std::optional<kelvo::hardware::CertificationReport> ControllerDeviceEmulatorComponent::getLastReport() const
{
    // The report is returned as a copy, so a caller can go on using it after the tested map
    // changes.
    const auto key = selectedKey();
    if (!key.has_value())
        return std::nullopt;
    // refreshIfChanged drops the reports of profiles that changed since their test.
    const auto it = tested.find (*key);
    if (it == tested.end())
        return std::nullopt;
    return it->second.report;
}

void ControllerDeviceEmulatorComponent::updateExportButton()
{
    // Earlier reports stay in the tested map while a full check runs, so having a report is not
    // enough to enable the button.
    exportButton.setEnabled (!checkingAll && getLastReport().has_value());
}

std::optional<std::pair<std::int32_t, juce::String>> ControllerDeviceEmulatorComponent::selectedKey() const
{
    // Names the selection by kind and id because row numbers shift when the lists are copied
    // again. With three MIDI and two HID profiles, row 4 is the entry of kind HID with index 1, so
    // the id comes from hidProfiles[1]. No selection gives index -1 and no key.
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
    // Searches the page's own copies, so the answer is as recent as the last refreshProfiles;
    // callers refresh first. If an id occurs twice within a kind, the first one counts.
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
    // A profile that is no longer installed gives the empty text, which differs from the text
    // stored with its report.
    return {};
}

void ControllerDeviceEmulatorComponent::refreshProfiles()
{
    // Read before anything is replaced: selectedKey looks through the old entries into the old
    // profile copies.
    const auto previous = selectedKey();
    // The revisions are read before the profiles are copied. If a library changed in between, the
    // older number would be kept and the next refreshIfChanged would copy again.
    midiRevision = mapper.getProfileLibrary().getRevision();
    hidRevision = hidManager != nullptr ? hidManager->getProfileRevision() : 0;
    midiProfiles = mapper.getProfileLibrary().getProfiles();
    hidProfiles =
        hidManager != nullptr ? hidManager->getProfiles() : std::vector<kelvo::hid::ControllerProfile>{};
    entries.clear();
    profileBox.clear (juce::dontSendNotification);
    // ComboBox keeps id 0 for no selection, so row i has id i + 1. The value 1 is the fallback to
    // the first row when the previous profile is gone.
    int selectedId = 1;
    auto add = [&] (std::int32_t kind, size_t i, const juce::String& id, const juce::String& text)
    {
        // The entry is added before the item, so the new size of the list is the item's id, and
        // row numbers match positions in entries.
        entries.push_back ({ kind, static_cast<std::int32_t> (i) });
        profileBox.addItem (text, static_cast<int> (entries.size()));
        if (previous.has_value() && previous->first == kind && previous->second == id)
            selectedId = static_cast<int> (entries.size());
    };
    for (size_t i = 0; i < midiProfiles.size(); ++i)
        add (kindMidi, i, midiProfiles[i].id, midiPrefix + midiProfiles[i].name);
    for (size_t i = 0; i < hidProfiles.size(); ++i)
        add (kindHid, i, hidProfiles[i].id, hidPrefix + hidProfiles[i].name);
    // Sends no notification, so the selection info is updated by the call below. The report view
    // is left alone here and is brought up to date by the callers that need it.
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
        // During a full check the worker is using the emulator, so a single test must stay
        // unavailable even when the user chooses another profile.
        startButton.setEnabled (!checkingAll);
        updateExportButton();
        // While a full check runs, this label shows its progress, which the counts of the selected
        // profile must not replace.
        if (!checkingAll)
            statusLabel.setText (juce::String (inputs) + " " + tr ("Eingaben") + dot +
                                     juce::String (outputs) + " " + tr ("Feedbackfelder"),
                                 juce::dontSendNotification);
        return;
    }
    // refreshProfiles selects a row whenever there is one, so reaching this point means that both
    // lists are empty.
    statusLabel.setText (tr (("Keine Ger\xc3\xa4teprofile installiert")), juce::dontSendNotification);
    startButton.setEnabled (false);
    updateExportButton();
}

kelvo::hardware::CertificationReport
ControllerDeviceEmulatorComponent::runProfileTest (const ProfileEntry& entry)
{
    // The test runs on the calling thread and returns when it is done. The entry must come from
    // the current list, because its index is used on the profile copies without a check.
    const bool dryRun = dryRunToggle.getToggleState();
    // The emulator stops a pending learn so that its messages are not learned; the user's learn
    // goes on afterwards.
    const auto learning = mapper.getLearnTarget();
    auto report = entry.kind == kindHid
                      ? emulator.testHidProfile (hidProfiles[static_cast<size_t> (entry.index)], dryRun)
                      : emulator.testMidiProfile (midiProfiles[static_cast<size_t> (entry.index)], dryRun);
    // Learning is resumed only if no target is set now, so a learn that is already active is not
    // replaced.
    if (learning.isNotEmpty() && mapper.getLearnTarget().isEmpty())
        mapper.startLearn (learning);
    return report;
}

void ControllerDeviceEmulatorComponent::runSelectedProfile()
{
    // The emulator is in use on the worker during a full check, and a second test must not run on
    // it at the same time.
    if (checkingAll)
        return;
    // A test always runs on the profile in force: a profile that changed since the list was
    // copied is copied again, and one that went away is not tested in place of another.
    const auto wanted = selectedKey();
    refreshIfChanged();
    // refreshProfiles falls back to the first row when the wanted profile is gone, and that row
    // must not be tested in its place. Together with the index check below this also makes sure
    // that wanted holds a key when it is dereferenced further down.
    if (selectedKey() != wanted)
        return;
    const int index = profileBox.getSelectedItemIndex();
    if (index < 0 || index >= static_cast<int> (entries.size()))
        return;
    auto report = runProfileTest (entries[static_cast<size_t> (index)]);
    reportView.setText (controllertexts::reportText (report));
    // The line numbers belonged to the text just replaced; if they stayed, showSelectedReport
    // would scroll by them instead of showing the right report.
    shownSections.clear();
    shownReport = wanted;
    statusLabel.setText (controllertexts::reportSummary (report), juce::dontSendNotification);
    // The report is moved away here, so its text and its summary have to be made before this line.
    // The lists were refreshed above, so the stored text is that of the profile just tested.
    tested[*wanted] = { std::move (report), installedText (wanted->first, wanted->second) };
    updateExportButton();
}

void ControllerDeviceEmulatorComponent::runAllProfiles()
{
    if (checkingAll)
        return;
    refreshIfChanged();
    // The worker tests copies of the profiles as they are now; the page goes on meanwhile.
    std::vector<CheckJob> jobs;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        CheckJob job;
        if (e.kind == kindHid)
        {
            const auto& p = hidProfiles[static_cast<size_t> (e.index)];
            job.key = { kindHid, p.id };
            job.hid = p;
        }
        else
        {
            const auto& p = midiProfiles[static_cast<size_t> (e.index)];
            job.key = { kindMidi, p.id };
            job.midi = p;
        }
        job.label = profileBox.getItemText (static_cast<int> (i));
        jobs.push_back (std::move (job));
    }
    checkingAll = true;
    // refreshIfChanged may run during the check and move midiRevision and hidRevision on, so the
    // revisions the copies belong to are kept separately for checkAllFinished.
    checkedRevisions = { midiRevision, hidRevision };
    startButton.setEnabled (false);
    allButton.setEnabled (false);
    exportButton.setEnabled (false);
    statusLabel.setText ("0 / " + juce::String (jobs.size()), juce::dontSendNotification);

    // The emulator stops a pending learn so that its messages are not learned; the user's learn
    // comes back when the check is done.
    const auto learning = mapper.getLearnTarget();
    // Read here because the toggle is a component and belongs to the message thread. Changing it
    // during the check has no effect on the profiles still to come.
    const bool dryRun = dryRunToggle.getToggleState();
    juce::WeakReference<ControllerDeviceEmulatorComponent> safe (this);
    auto shown = std::make_shared<std::atomic<bool>> (true); // false while a progress update waits
    // The job holds the page in two ways: the plain pointer serves the worker, which the
    // destructor stops first, and the weak reference serves the messages, which may arrive after
    // the page has gone.
    checkWorker.post (
        [this, safe, jobs = std::move (jobs), learning, dryRun, shown]() mutable
        {
            CheckResult result;
            juce::MemoryOutputStream text;
            const auto separator = "\n" + juce::String::repeatedString ("=", separatorLength) + "\n\n";
            const auto lineBreaks = [] (const juce::String& t)
            {
                int n = 0;
                for (auto p = t.getCharPointer(); !p.isEmpty(); ++p)
                    n += *p == '\n' ? 1 : 0;
                return n;
            };
            int line = 0;
            for (size_t i = 0; i < jobs.size() && !cancelCheck; ++i)
            {
                const auto& job = jobs[i];
                // The exchange lets one progress message wait at a time. If the message thread is
                // busy while several profiles finish, their updates are skipped instead of piling
                // up, and the next one is posted after the waiting one has run.
                if (shown->exchange (false))
                    juce::MessageManager::callAsync (
                        [safe, shown,
                         text = juce::String (i) + " / " + juce::String (jobs.size()) + dot + job.label]
                        {
                            // Set before the checks below, so the next update can be posted even
                            // if this one shows nothing.
                            shown->store (true);
                            if (safe != nullptr && safe->checkingAll)
                                safe->statusLabel.setText (text, juce::sendNotificationSync);
                        });
                // runAllProfiles fills exactly one of the two optionals in each job, so an empty
                // hid means that midi holds the profile.
                auto report = job.hid.has_value() ? emulator.testHidProfile (*job.hid, dryRun)
                                                  : emulator.testMidiProfile (*job.midi, dryRun);
                result.passed += report.passed;
                result.failed += report.failed;
                result.skipped += report.skipped;
                // The shown text is made here too: over a thousand lines took the message thread
                // a third of a second.
                const auto reportText = controllertexts::reportText (report);
                text << reportText << separator;
                // Must be recorded before line is advanced, as it is the start of this report and
                // not its end.
                result.sections.emplace_back (job.key, line);
                line += lineBreaks (reportText) + lineBreaks (separator);
                // Taken from the copy that was tested, not from the installed list, which may have
                // changed since. checkAllFinished compares the two to find outdated reports.
                auto profileText = job.hid.has_value()
                                       ? kelvo::hid::ProfileLibrary::profileFileText (*job.hid)
                                       : MidiControllerProfileLibrary::profileFileText (*job.midi);
                // The report is moved last, after its counts and its text have been used.
                result.tested.emplace_back (job.key,
                                            TestedProfile{ std::move (report), std::move (profileText) });
            }
            result.text = text.toUTF8();
            // The result is handed over as a whole, so the tested map and the controls are touched
            // on the message thread only, and no lock is needed for them.
            juce::MessageManager::callAsync (
                [safe, result = std::move (result), learning]() mutable
                {
                    if (safe != nullptr)
                        safe->checkAllFinished (std::move (result), learning);
                });
        });
}

void ControllerDeviceEmulatorComponent::checkAllFinished (CheckResult result, juce::String learning)
{
    // Cleared first, because updateSelectionInfo and updateExportButton below read it to decide
    // which buttons may be used.
    checkingAll = false;
    ++checksFinished;
    allButton.setEnabled (true);
    if (learning.isNotEmpty() && mapper.getLearnTarget().isEmpty())
        mapper.startLearn (learning);

    // The new results replace everything stored before, including reports of single tests.
    tested.clear();
    for (auto& [key, t] : result.tested)
        tested[key] = std::move (t);
    reportView.setText (result.text);
    shownReport.reset();
    shownSections.clear();
    for (const auto& [key, line] : result.sections)
        shownSections[key] = line;
    // Profiles changed meanwhile are offered only as they are installed now.
    refreshIfChanged();
    // refreshIfChanged returns early if the page already took the change during the check. Say the
    // check began at MIDI revision 7 and the page refreshed to 8 meanwhile: the page's number
    // matches the library, yet the reports may describe older profiles. Comparing with the
    // revisions from the start catches this.
    if (checkedRevisions != std::pair{ mapper.getProfileLibrary().getRevision(),
                                       hidManager != nullptr ? hidManager->getProfileRevision() : 0 })
        for (auto it = tested.begin(); it != tested.end();)
        {
            if (installedText (it->first.first, it->first.second) == it->second.profileText)
            {
                ++it;
                continue;
            }
            shownSections.erase (it->first);
            it = tested.erase (it);
        }
    updateSelectionInfo();
    showSelectedReport();
    // Written last, because updateSelectionInfo puts the counts of the selected profile into the
    // same label. The number of profiles is that of all tested ones, including those whose reports
    // were just dropped as outdated.
    statusLabel.setText (trCount ((int)result.tested.size(), "%1 Profil", "%1 Profile") + dot +
                             juce::String (result.passed) + " " + tr ("bestanden") + dot +
                             juce::String (result.failed) + " " + tr ("fehlgeschlagen") + dot +
                             juce::String (result.skipped) + " " + tr ("übersprungen"),
                         juce::dontSendNotification);
}

juce::File ControllerDeviceEmulatorComponent::defaultExportFile() const
{
    const auto report = getLastReport();
    if (!report.has_value())
        return {};
    // A fresh account may have no documents folder: open where a file can be saved.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    auto folder = settings::chooserStartFolder (exportKind);
    // The home folder is passed over at first so that the documents folder is preferred, and it
    // comes back as the next choice. The temporary folder is used when none of these can be
    // written to.
    if (folder == home || !takesFiles (folder))
    {
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        if (!takesFiles (folder))
            folder = takesFiles (home) ? home : juce::File::getSpecialLocation (juce::File::tempDirectory);
    }
    return folder.getChildFile (report->profileId + "-emulation.json");
}

juce::File ControllerDeviceEmulatorComponent::withJsonExtension (const juce::File& file)
{
    // The comparison ignores case, so "report.JSON" stays as it is, while "report" and
    // "report.txt" both become "report.json".
    return file.hasFileExtension ("json") ? file : file.withFileExtension (".json");
}

void ControllerDeviceEmulatorComponent::chooseExport()
{
    if (!getLastReport().has_value())
        return;
    // Kept in a member because launchAsync returns at once and the chooser has to live until its
    // dialog is closed.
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
                                    // A cancelled dialog gives an empty file, and nothing is
                                    // written then.
                                    if (chosen != juce::File())
                                        safe->exportChosen (chosen);
                                    // Comes after the result has been read, because chooser refers
                                    // to the very object that is destroyed here.
                                    safe->exportChooser.reset();
                                });
}

juce::String
ControllerDeviceEmulatorComponent::writeReport (const kelvo::hardware::CertificationReport& report,
                                                const juce::File& file)
{
    // These two cases are tested beforehand so that the user gets a precise reason instead of a
    // general write error.
    if (file.isDirectory())
        return tr ("Unter diesem Namen liegt ein Ordner.");
    if (!file.getParentDirectory().isDirectory())
        return tr ("Der Ordner existiert nicht.");
    // Through a hidden file beside the target, which then takes its place.
    const auto json = juce::JSON::toString (report.toJson(), true, jsonDecimalPlaces).removeCharacters ("\r");
    const auto bytes = json.toUTF8();
    // sizeInBytes counts the terminating zero, which does not belong in the file: for "{}" it
    // gives 3, and 2 bytes are written. An error of 0 means success and becomes the empty text
    // that exportChosen checks for.
    const int error = kelvo::replaceFileWhole (file, bytes.getAddress(), bytes.sizeInBytes() - 1);
    return error == 0 ? juce::String() : tr (kelvo::reasonFor (error, writeReasons));
}

void ControllerDeviceEmulatorComponent::exportChosen (const juce::File& chosen)
{
    // Fetched again instead of being carried over from chooseExport, because the selection or the
    // profile may have changed while the dialog was open.
    const auto report = getLastReport();
    if (!report.has_value())
        return;
    const auto target = withJsonExtension (chosen);
    if (const auto reason = writeReport (*report, target); reason.isNotEmpty())
    {
        statusLabel.setText (tr (("Pr\xc3\xbc"
                                  "fbericht konnte nicht gespeichert werden")) +
                                 ": " + reason,
                             juce::dontSendNotification);
        return;
    }
    // Reached only after a successful write, so a folder that could not be written to is not
    // remembered.
    settings::rememberChooserFolder (exportKind, target);
    statusLabel.setText (tr (("Pr\xc3\xbc"
                              "fbericht gespeichert")) +
                             ": " + target.getFullPathName(),
                         juce::dontSendNotification);
}
