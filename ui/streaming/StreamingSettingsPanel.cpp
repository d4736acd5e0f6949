/*
 * Edits the streaming settings, tests the encoder program and starts or stops the stream. Values
 * travel in a circle: loadFromService fills the controls from the service, collectSettings reads
 * them back, and applySettings hands the result to the service and then to the settings file. The
 * encoder test runs on its own thread and returns its result through the message thread, where a
 * generation number sorts out stale answers. refreshState locks the form while the service is busy
 * and writes the service's status. The status line is shared by saving, testing and streaming, so
 * the last writer wins.
 */
#include "ui/streaming/StreamingSettingsPanel.h"

#include "settings/Localisation.h"
#include "settings/MessageTranslation.h"
#include "settings/Settings.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"

#include <unistd.h>

namespace streaming
{
namespace
{
// The values index both rowTexts and rowLabels, so a new row needs its text at the same position:
// videoSourceRow is 4, and rowTexts[4] is "Videoquelle". The constructor walks all of rowLabels
// and reads rowTexts with the same index, so the two must also agree in length.
enum Row
{
    pathRow,
    urlRow,
    keyRow,
    formatRow,
    videoSourceRow,
    audioBitrateRow,
    videoBitrateRow,
    resolutionRow,
    frameRateRow,
    presetRow
};

const char* const rowTexts[] = { "FFmpeg-Pfad", "Server-/Ziel-URL", "Stream-Key",    "Protokoll / Container",
                                 "Videoquelle", "Audio-Bitrate",    "Video-Bitrate", "Auflösung",
                                 "Bildrate",    "Encoder-Preset" };

constexpr float titleFontSize = 18.0f;
constexpr float textFontSize = 11.5f;
constexpr float editorFontSize = 12.0f;
constexpr juce::uint8 placeholderAlpha = 140;
constexpr juce::uint8 startStopAlpha = 66;
constexpr juce::juce_wchar maskCharacter = 0x2022;

constexpr int checkStopWaitMs = 2000;

juce::String titleText (bool low)
{
    return low ? tr ("Audio-Streaming (DaZO)") : tr ("Audio-/Videostreaming");
}

juce::String descriptionText (bool low)
{
    return low ? tr ("Im DaZO-Modus bleibt Audio-Streaming verfügbar. Video ist zum Schutz schwacher "
                     "Hardware "
                     "deaktiviert.")
               : tr ("Kelvo sendet den echten Master nach Limiter an FFmpeg. Für Video kann FFmpeg den "
                     "Desktop "
                     "oder das Kelvo-Fenster aufnehmen.");
}

// A box without a selection reports -1, which becomes 0, the first entry. The upper bound keeps
// the result usable as an array index.
int selectedIndex (const juce::ComboBox& box, int highest)
{
    return juce::jlimit (0, highest, box.getSelectedItemIndex());
}
} // namespace

// One encoder check on a thread of its own: the program may take seconds to answer, or never.
struct StreamingSettingsPanel::CheckRun : public juce::Thread
{
    // Runs on the message thread and copies the typed text, so that the thread itself never has to
    // read the editor.
    CheckRun (StreamingSettingsPanel& panel, juce::String typedPath, int timeoutMs, int generation)
        : juce::Thread ("Encoder Check"), safePanel (&panel), typed (std::move (typedPath)),
          timeout (timeoutMs), generation (generation)
    {
    }

    void run() override
    {
        // The lambda lets the check ask whether it should give up, which is how stopCheck can end
        // it before the timeout.
        const auto check = checkEncoder (typed, timeout, [this] { return threadShouldExit(); });
        // A check that was told to stop reports nothing: the panel is closing or a newer check is
        // about to start.
        if (threadShouldExit())
            return;
        // Components may be touched on the message thread only. The lambda holds copies and not
        // this, because the CheckRun may already be deleted when the message is delivered.
        juce::MessageManager::callAsync (
            [panel = safePanel, check, generation = generation]
            {
                // Two guards, as a posted message cannot be called back. The panel may be gone by
                // now, or a newer check may have begun: if run 1 has posted its answer and a
                // second click raises checkGeneration to 2, the answer of run 1 is dropped.
                if (auto* p = panel.getComponent(); p != nullptr && p->checkGeneration == generation)
                    p->showCheck (check);
            });
    }

    juce::Component::SafePointer<StreamingSettingsPanel> safePanel;
    juce::String typed;
    int timeout;
    int generation;
};

StreamingSettingsPanel::StreamingSettingsPanel (StreamingService& s, juce::PropertiesFile* settingsFile)
    : service (s), userSettings (settingsFile)
{
    const bool low = settings::daZoLowResMode.load();
    titleLabel.setText (titleText (low), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (titleFontSize, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    descriptionLabel.setText (descriptionText (low), juce::dontSendNotification);
    descriptionLabel.setFont (juce::Font (textFontSize));
    descriptionLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    for (size_t i = 0; i < rowLabels.size(); ++i)
    {
        rowLabels[i].setText (tr (rowTexts[i]), juce::dontSendNotification);
        rowLabels[i].setFont (juce::Font (textFontSize));
        rowLabels[i].setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    }
    statusLabel.setFont (juce::Font (textFontSize));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    statusLabel.setJustificationType (juce::Justification::centredLeft);

    const std::pair<juce::TextEditor*, const char*> editors[] = {
        { &pathEditor, "Automatisch suchen oder FFmpeg-Pfad eintragen" },
        { &urlEditor, "z. B. rtmp://server/live" },
        { &keyEditor, "Stream-Key des Anbieters" },
    };
    for (const auto& [editor, placeholder] : editors)
    {
        editor->setFont (juce::Font (editorFontSize));
        editor->setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::insetBox));
        editor->setColour (juce::TextEditor::textColourId, theme::colour (theme::textPrimary));
        editor->setColour (juce::TextEditor::outlineColourId, theme::colour (theme::borderSubtle));
        editor->setTextToShowWhenEmpty (tr (placeholder),
                                        theme::colour (theme::textSecondary).withAlpha (placeholderAlpha));
    }
    // Masks the display alone: getText still returns the real key, which collectSettings relies
    // on.
    keyEditor.setPasswordCharacter (maskCharacter);

    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". The code elsewhere
    // works with the index, which starts at 0 and is the number stored in the settings.
    formatBox.addItemList ({ formatName (0), formatName (1), formatName (2) }, 1);
    videoSourceBox.addItemList (
        { tr (videoSourceName (0)), tr (videoSourceName (1)), tr (videoSourceName (2)) }, 1);
    // The items are added in array order, so a box index is also the array index. collectSettings
    // depends on this when it looks up the chosen value.
    for (size_t i = 0; i < audioBitrates.size(); ++i)
        audioBitrateBox.addItem (juce::String (audioBitrates[i]) + " kbit/s", (int)i + 1);
    for (size_t i = 0; i < videoBitrates.size(); ++i)
        videoBitrateBox.addItem (juce::String (videoBitrates[i]) + " kbit/s", (int)i + 1);
    for (size_t i = 0; i < resolutions.size(); ++i)
        resolutionBox.addItem (juce::String (resolutions[i].first) + juce::String::fromUTF8 (" \xc3\x97 ") +
                                   juce::String (resolutions[i].second),
                               (int)i + 1);
    for (size_t i = 0; i < frameRates.size(); ++i)
        frameRateBox.addItem (juce::String (frameRates[i]) + " fps", (int)i + 1);
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i], (int)i + 1);
    presetBox.setEditableText (true); // a stored preset outside the list shows as its text
    for (auto* box : { &formatBox, &videoSourceBox, &audioBitrateBox, &videoBitrateBox, &resolutionBox,
                       &frameRateBox, &presetBox })
        box->setColour (juce::ComboBox::backgroundColourId, theme::colour (theme::insetBox));

    browseButton.setButtonText (tr ("Durchsuchen …"));
    checkButton.setButtonText (tr ("FFmpeg prüfen"));
    applyButton.setButtonText (tr ("Einstellungen übernehmen"));
    startStopButton.setButtonText (tr ("STREAM STARTEN"));
    startStopButton.setColour (juce::TextButton::buttonColourId,
                               theme::colour (theme::accentDanger).withAlpha (startStopAlpha));
    startStopButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::accentDanger));
    browseButton.onClick = [this] { browseFfmpeg(); };
    checkButton.onClick = [this] { checkFfmpeg(); };
    applyButton.onClick = [this] { applySettings(); };
    startStopButton.onClick = [this] { toggleStream(); };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);
    for (auto& label : rowLabels)
        addAndMakeVisible (label);
    for (auto* c : std::initializer_list<juce::Component*>{
             &pathEditor, &urlEditor, &keyEditor, &formatBox, &videoSourceBox, &audioBitrateBox,
             &videoBitrateBox, &resolutionBox, &frameRateBox, &presetBox, &browseButton, &checkButton,
             &applyButton, &startStopButton, &statusLabel })
        addAndMakeVisible (c);

    loadFromService();
    // Forced, so that enabled states, button text and status line are set even if the status
    // equals the remembered one.
    refreshState (true);
    startTimer (refreshIntervalMs);
}

StreamingSettingsPanel::~StreamingSettingsPanel()
{
    stopTimer();
    // The thread has to end before its object goes: run uses members of CheckRun that would be
    // destroyed under it. An answer already posted finds the SafePointer empty.
    stopCheck();
}

void StreamingSettingsPanel::stopCheck()
{
    // A check that has finished is still held here until the next one or the destructor. For such
    // a run the wait below returns at once.
    if (checkRun == nullptr)
        return;
    // The check polls the request and ends its program at once; threads are never killed.
    checkRun->signalThreadShouldExit();
    // Waits up to 2 seconds, then logs and waits without limit. This blocks the calling thread, so
    // how long the window can hang depends on how soon checkEncoder reacts to the exit request.
    if (!checkRun->waitForThreadToExit (checkStopWaitMs))
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "Streaming: die FFmpeg-Prüfung endet nicht rechtzeitig, es wird weiter gewartet."));
        checkRun->waitForThreadToExit (-1);
    }
    // Reached only after the thread has ended, so the object can be deleted.
    checkRun.reset();
}

void StreamingSettingsPanel::loadFromService()
{
    const auto s = service.getSettings();
    // The false keeps the editor from telling its listeners, since loading is not an edit by the
    // user.
    pathEditor.setText (s.ffmpegPath, false);
    urlEditor.setUrl (s.serverUrl);
    keyEditor.setText (s.streamKey, false);
    // A stored number outside the list is pulled to its nearest end: 7 selects index 2.
    formatBox.setSelectedItemIndex (juce::jlimit (0, 2, s.format), juce::dontSendNotification);
    // In low resource mode the box shows the first entry, but the stored source is untouched:
    // collectSettings does not read this box then.
    videoSourceBox.setSelectedItemIndex (
        settings::daZoLowResMode.load() ? 0 : juce::jlimit (0, 2, s.videoSource), juce::dontSendNotification);
    const auto same = [] (int v) { return v; };
    // A stored value that is not in the list is shown as one of the list's entries. Applying the
    // form outside the low resource mode then writes that entry's value, not the former one. For
    // the audio bitrate this holds in both modes.
    audioBitrateBox.setSelectedItemIndex (nearestIndex (audioBitrates, s.audioBitrate, same),
                                          juce::dontSendNotification);
    videoBitrateBox.setSelectedItemIndex (nearestIndex (videoBitrates, s.videoBitrate, same),
                                          juce::dontSendNotification);
    // Sizes are matched by width alone. Applying writes width and height of the chosen pair
    // together, so a stored height that differs from the list is replaced.
    resolutionBox.setSelectedItemIndex (
        nearestIndex (resolutions, s.width, [] (const auto& r) { return r.first; }),
        juce::dontSendNotification);
    frameRateBox.setSelectedItemIndex (nearestIndex (frameRates, s.fps, same), juce::dontSendNotification);
    // Set as text, not by index, so that a preset missing from the list is kept and goes back
    // unchanged when applied.
    presetBox.setText (s.x264Preset, juce::dontSendNotification);
}

StreamingSettings StreamingSettingsPanel::collectSettings() const
{
    // Starts from the service's own settings and overwrites what the form edits. Fields without a
    // control here, and the video fields in low resource mode, thereby keep their values.
    auto s = service.getSettings();
    s.ffmpegPath = pathEditor.getText().trim();
    s.serverUrl = urlEditor.getUrl().trim();
    s.streamKey = keyEditor.getText().trim();
    s.format = selectedIndex (formatBox, 2);
    const bool low = settings::daZoLowResMode.load();
    if (!low)
        s.videoSource = selectedIndex (videoSourceBox, 2);
    // The second argument is the highest index that may be read, so it has to move with the length
    // of the list. The same holds for the 5, 4 and 4 below.
    s.audioBitrate = audioBitrates[(size_t)selectedIndex (audioBitrateBox, 5)];
    if (!low)
    {
        s.videoBitrate = videoBitrates[(size_t)selectedIndex (videoBitrateBox, 5)];
        const auto& size = resolutions[(size_t)selectedIndex (resolutionBox, 4)];
        s.width = size.first;
        s.height = size.second;
        s.fps = frameRates[(size_t)selectedIndex (frameRateBox, 4)];
        s.x264Preset = presetBox.getText();
    }
    return s;
}

void StreamingSettingsPanel::setStatusText (const juce::String& text, juce::Colour colour)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, colour);
}

// Does nothing while the service is busy; the apply button is disabled then, and toggleStream
// calls this for an idle service only. The service gets the settings before the file does, so they
// are in effect even if saving fails.
void StreamingSettingsPanel::applySettings()
{
    if (StreamingService::isBusy (service.getStatus()))
        return;
    const auto s = collectSettings();
    service.setSettings (s);
    // Starts as failed, so that a panel without a settings file reports "applied, but not saved"
    // without a case of its own.
    auto outcome = settings::SettingsWriter::Outcome::failed;
    if (userSettings != nullptr)
    {
        s.save (*userSettings);
        // For the answer below; a slow disk holds the window up only so long.
        outcome = settings::SettingsWriter::instance().saveAndWait (
            *userSettings, settings::SettingsWriter::messageThreadWaitMs);
    }
    if (outcome == settings::SettingsWriter::Outcome::written)
        statusLabel.setText (tr ("Streaming-Einstellungen gespeichert."), juce::dontSendNotification);
    else if (outcome == settings::SettingsWriter::Outcome::stillRunning)
        setStatusText (tr (juce::String::fromUTF8 ("Die Einstellungen werden noch gespeichert …")),
                       theme::colour (theme::accentWarning));
    else
        setStatusText (tr ("Streaming-Einstellungen übernommen, aber nicht gespeichert."),
                       theme::colour (theme::accentWarning));
}

// Tests the text as typed, applied or not. The former check is stopped first, so two never run at
// once; the click can therefore block for as long as stopCheck waits.
void StreamingSettingsPanel::checkFfmpeg()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopCheck();
    checkDone = false;
    setStatusText (tr (juce::String::fromUTF8 ("FFmpeg wird geprüft …")),
                   theme::colour (theme::textSecondary));
    // checkGeneration is raised here and compared in the posted callback, both on the message
    // thread, so it needs no lock.
    checkRun = std::make_unique<CheckRun> (*this, pathEditor.getText(), checkTimeoutMs, ++checkGeneration);
    checkRun->startThread();
}

void StreamingSettingsPanel::showCheck (const EncoderCheck& check)
{
    checkDone = true;
    using Outcome = EncoderCheck::Outcome;
    // Built from up to three parts: the message for the outcome, the path unless nothing was
    // found, and the detail in brackets if there is one.
    auto text = tr (juce::String::fromUTF8 (encoderCheckMessage (check.outcome)));
    if (check.outcome != Outcome::notFound)
        text << check.path;
    if (check.detail.isNotEmpty())
        text << " (" << check.detail << ")";
    setStatusText (text, theme::colour (check.isFound() ? theme::statusReady : theme::accentDanger));
}

void StreamingSettingsPanel::browseFfmpeg()
{
    const auto typed = pathEditor.getText().trim();
    // The dialog opens at the typed path if that is absolute. Empty or relative text falls back to
    // the home folder, as juce::File expects an absolute path.
    const auto start = typed.isNotEmpty() && juce::File::isAbsolutePath (typed)
                           ? juce::File (typed)
                           : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Any executable will do here; the programs have no name ending to filter on.
    chooser = std::make_unique<juce::FileChooser> (tr ("FFmpeg-Programm auswählen"), start, "*");
    // The dialog runs asynchronously and the panel may be closed meanwhile, so the callback holds
    // a SafePointer and not this.
    juce::Component::SafePointer<StreamingSettingsPanel> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc)
                          {
                              if (self == nullptr)
                                  return;
                              const auto file = fc.getResult();
                              // A cancelled dialog returns an empty File. The test for a regular
                              // file is needed beside access, because folders normally pass X_OK
                              // as well. If a test fails, the typed path stays as it was.
                              if (file != juce::File() && file.existsAsFile() &&
                                  ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
                                  self->pathEditor.setText (file.getFullPathName(), true);
                              // This deletes the chooser that fc refers to, so it comes last and
                              // nothing may use fc after it.
                              self->chooser.reset();
                          });
}

void StreamingSettingsPanel::toggleStream()
{
    // From an error the button starts again, as it reads.
    if (StreamingService::isBusy (service.getStatus()))
        service.stop();
    else
    {
        // Applied before the start, so that the stream runs with what the form shows and not with
        // what was applied last. A failed save does not hold up the start.
        applySettings();
        service.start();
    }
    // Forced, so the status line shows the service's state at once and replaces the message
    // applySettings has just written.
    refreshState (true);
}

void StreamingSettingsPanel::refreshState (bool force)
{
    const int status = service.getStatus();
    const bool low = settings::daZoLowResMode.load();
    // Saves work and also protects the status line: without this return, an unforced call with
    // nothing changed would overwrite the result of a check or a save with "Offline".
    if (!force && status == lastStatus && low == lastLowResource)
        return;

    const bool busy = StreamingService::isBusy (status);
    // The start/stop button is left out of this list on purpose of use: it must stay clickable
    // while busy, or the stream could not be stopped here.
    for (auto* c : std::initializer_list<juce::Component*>{
             &pathEditor, &urlEditor, &keyEditor, &formatBox, &videoSourceBox, &audioBitrateBox,
             &videoBitrateBox, &resolutionBox, &frameRateBox, &presetBox, &browseButton, &checkButton,
             &applyButton })
        c->setEnabled (!busy);
    const bool video = !busy && !low;
    // Has to follow the loop above, which enabled these controls for any idle service. Idle in low
    // resource mode, they go from enabled back to disabled, while URL, key and audio bitrate stay
    // editable.
    for (auto* c : std::initializer_list<juce::Component*>{ &videoSourceBox, &videoBitrateBox, &resolutionBox,
                                                            &frameRateBox, &presetBox })
        c->setEnabled (video);
    for (const int row : { videoSourceRow, videoBitrateRow, resolutionRow, frameRateRow, presetRow })
        rowLabels[(size_t)row].setEnabled (video);

    titleLabel.setText (titleText (low), juce::dontSendNotification);
    descriptionLabel.setText (descriptionText (low), juce::dontSendNotification);
    // Takes the service's value again, so that leaving the low resource mode brings the stored
    // source back in place of the forced first entry. toggleStream applies the form before it
    // starts, so a fresh choice survives this.
    videoSourceBox.setSelectedItemIndex (low ? 0 : juce::jlimit (0, 2, service.getSettings().videoSource),
                                         juce::dontSendNotification);
    startStopButton.setButtonText (busy ? tr ("STREAM STOPPEN") : tr ("STREAM STARTEN"));

    switch (status)
    {
    case StreamingService::connecting:
        setStatusText (tr ("Verbindung wird aufgebaut …"), theme::colour (theme::textSecondary));
        break;
    case StreamingService::onAir:
        setStatusText ("ON AIR", theme::colour (theme::accentDanger));
        break;
    case StreamingService::stopping:
        setStatusText (tr ("Stream wird beendet …"), theme::colour (theme::textSecondary));
        break;
    case StreamingService::error:
        setStatusText (tr ("Fehler: ") + settings::translateLeading (service.getLastError(),
                                                                     StreamingService::messageTexts(),
                                                                     StreamingService::countedMessageTexts()),
                       theme::colour (theme::accentWarning));
        break;
    // Covers offline and any status without a case of its own.
    default:
        setStatusText (tr ("Offline"), theme::colour (theme::textSecondary));
        break;
    }
    // Stored at the end as the pair the next unforced call compares with.
    lastStatus = status;
    lastLowResource = low;
}

void StreamingSettingsPanel::resized()
{
    const int width = juce::jmax (0, getWidth() - 28);
    int rest = juce::jmax (0, getHeight() - 20);
    int y = 10;
    constexpr int x = 14;
    // Returns top and height of the next strip and moves on. All strips add up to 403 pixels, so
    // with the margins of 10 a height of 423 shows everything; below that the status line shrinks
    // first, then the rows above it.
    const auto take = [&] (int wanted)
    {
        const int got = juce::jmin (wanted, rest);
        rest -= got;
        const int top = y;
        y += got;
        return std::pair<int, int>{ top, got };
    };
    // Leaves 2 pixels free above and below, so a row of 30 holds a control of 26. Negative sizes
    // from a narrow panel become 0 here, which lets the callers subtract without checking.
    const auto control = [] (juce::Component& c, int cx, int top, int w, int h)
    { c.setBounds (cx, top + 2, juce::jmax (0, w), juce::jmax (0, h - 4)); };

    auto [ty, th] = take (26);
    titleLabel.setBounds (x, ty, width, th);
    auto [dy, dh] = take (44);
    descriptionLabel.setBounds (x, dy, width, dh);
    take (6);

    constexpr int labelWidth = 150;
    {
        auto [top, h] = take (30);
        rowLabels[pathRow].setBounds (x, top, juce::jmin (labelWidth, width), h);
        // Placed from the right edge inwards. With a width of 600 the browse button covers 506 to
        // 614, the check button 398 to 502, and the editor gets the remaining 230 from 164 to 394.
        // Below a width of 370 the editor has none left.
        const int right = x + width;
        control (browseButton, right - 108, top, 108, h);
        control (checkButton, right - 108 - 4 - 104, top, 104, h);
        control (pathEditor, x + labelWidth, top, width - labelWidth - 108 - 4 - 104 - 4, h);
        take (3);
    }
    for (auto [row, editor] :
         { std::pair<int, juce::TextEditor*>{ urlRow, &urlEditor }, { keyRow, &keyEditor } })
    {
        auto [top, h] = take (30);
        rowLabels[(size_t)row].setBounds (x, top, juce::jmin (labelWidth, width), h);
        control (*editor, x + labelWidth, top, width - labelWidth, h);
        take (3);
    }

    // Two columns with 12 pixels between them: a width of 600 gives 294 each, and an odd width
    // gives its spare pixel to the right one. At a width of 0 the left column is -6, which half
    // and control turn into 0.
    const int left = juce::jmin (width, width / 2 - 6);
    const int rightX = x + left + 12;
    const int rightWidth = width - left - 12;
    constexpr int halfLabel = 115;
    // The label comes first with up to 115 pixels and the control takes what is left: 179 of a 294
    // column. In a column narrower than the label the control vanishes before the label does.
    const auto half = [&] (int row, juce::Component& c, int hx, int hw, int top, int h)
    {
        const int lw = juce::jmin (halfLabel, juce::jmax (0, hw));
        rowLabels[(size_t)row].setBounds (hx, top, lw, h);
        control (c, hx + lw, top, hw - lw, h);
    };
    const std::array<std::tuple<int, juce::Component*, int, juce::Component*>, 3> pairs{ {
        { formatRow, &formatBox, videoSourceRow, &videoSourceBox },
        { audioBitrateRow, &audioBitrateBox, videoBitrateRow, &videoBitrateBox },
        { resolutionRow, &resolutionBox, frameRateRow, &frameRateBox },
    } };
    for (const auto& [leftRow, leftControl, rightRow, rightControl] : pairs)
    {
        auto [top, h] = take (30);
        half (leftRow, *leftControl, x, left, top, h);
        half (rightRow, *rightControl, rightX, rightWidth, top, h);
        take (3);
    }
    // The preset's row has no partner: the audio goes to the encoder through a pipe, not a port.
    {
        auto [top, h] = take (30);
        half (presetRow, presetBox, x, left, top, h);
        take (3);
    }

    take (6);
    {
        auto [top, h] = take (32);
        // The apply button has first claim on the width, then the gap, then the start button. All
        // three fit from 358 on; at 300 the start button shrinks to 300 - 190 - 8 = 102.
        const int applyWidth = juce::jmin (190, width);
        applyButton.setBounds (x, top, applyWidth, h);
        const int gap = juce::jmin (8, width - applyWidth);
        startStopButton.setBounds (x + applyWidth + gap, top, juce::jmin (160, width - applyWidth - gap), h);
    }
    take (8);
    auto [sy, sh] = take (50);
    statusLabel.setBounds (x, sy, width, sh);
}

void StreamingSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
    g.setColour (theme::colour (theme::borderSubtle));
    // The half pixel puts the 1 pixel line on pixel centres, which keeps it sharp, and the size
    // less 1 keeps the right and lower edges inside the panel.
    g.drawRoundedRectangle (0.5f, 0.5f, (float)juce::jmax (0, getWidth() - 1),
                            (float)juce::jmax (0, getHeight() - 1), 5.0f, 1.0f);
}
} // namespace streaming
