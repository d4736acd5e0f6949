/*
 * Lays out and runs a horizontal bar holding a record cell, a master tempo field, a clock, three
 * load meters and buttons that pass their clicks to callbacks. A timer tick samples the loads,
 * refreshes the labels and the clock, flips the recording blink and repaints the panel, and the
 * meters are painted from the values that tick stored. resized() computes the rectangles that
 * paint() and mouseDown() rely on, so a new element has to be placed there first. Tempo changes
 * from the arrows and from typed text both end in setMasterBpm(), which clamps the value and
 * rewrites the field. The two boxes on the right write straight to the shared settings and then
 * call the settings' change hook.
 */
#include "ui/waveform/StatusBar.h"

#include "audio/AudioEngine.h"
#include "audio/Recorder.h"
#include "core/FailureNotice.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/UiFont.h"

#include <charconv>
#include <cmath>

namespace
{
// Has to equal the number of entries added to bendStrengthBox, because it limits the stored index.
constexpr int bendStrengthItems = 4;
constexpr int clickModeItems = 2;
// On the 0 to 255 scale, so the highlighted news button gets about 28 % of the accent colour.
constexpr int newsMarkAlpha = 71;
constexpr int captionHeight = 11;
// One pixel more than captionHeight, so the tempo field and clock, which draw over the bar's own
// painting, leave the caption below them uncovered.
constexpr int cellBottomCaption = 12;
constexpr const char* newsDomain = "kelvo.pro";

// Alpha is kept as it is. The clamp matters for factors above 1: a channel of 200 at 1.5 would be
// 300 and stays at 255.
juce::Colour scaled (juce::Colour c, float factor)
{
    auto ch = [factor] (juce::uint8 v)
    { return (juce::uint8)juce::jlimit (0, 255, (int)std::lround (v * factor)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

// Shrinks each channel's distance to 255 instead of multiplying the channel, so black brightens
// too. With amount 0.06 a channel of 100 becomes 255 - 155 / 1.06, rounded to 109.
juce::Colour brightenedBy (juce::Colour c, float amount)
{
    auto ch = [amount] (juce::uint8 v) {
        return (juce::uint8)juce::jlimit (0, 255, (int)std::lround (255.0f - (255.0f - v) / (1.0f + amount)));
    };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

// Amount 0.1 divides each channel by 1.1, so 110 becomes 100.
juce::Colour darkenedBy (juce::Colour c, float amount)
{
    return scaled (c, 1.0f / (1.0f + amount));
}

juce::Colour tokenColour (const theme::ColourToken& t)
{
    return theme::colour (t);
}

juce::Colour insetDark()
{
    return scaled (tokenColour (theme::insetBox), 0.8f);
}

// Used for the load percentages: 62.5 gives 62 and 63.5 gives 64, while std::lround would turn
// 62.5 into 63.
int roundHalfEven (double v)
{
    return (int)std::nearbyint (v); // default rounding mode: to nearest, halves to even
}

// Strict number: the whole trimmed text, with "," accepted as the decimal mark.
std::optional<double> parseNumber (const juce::String& text)
{
    // "128,5" and "128.5" read the same. Text with both marks, such as "1,234.5", turns into
    // "1.234.5" and is refused below because the second point is left over.
    const auto s = text.trim().replaceCharacter (',', '.').toStdString();
    if (s.empty())
        return std::nullopt;
    double value = 0.0;
    // std::from_chars accepts a leading minus but no plus, so a plus is stepped over here.
    const auto* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars (first, s.data() + s.size(), value);
    // Requiring the end of the text refuses input such as "128 bpm". The finite check is needed
    // because from_chars also reads "inf" and "nan" as numbers.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

StatusBar::StatusBar (AudioEngine& e) : StatusBar (e, {}) {}

StatusBar::StatusBar (AudioEngine& e, LoadSources s) : engine (e), sources (std::move (s))
{
    // Promises that paint() covers the whole bounds, since nothing behind an opaque component gets
    // drawn. Both background branches in paint() have to keep filling everything.
    setOpaque (true);
    setComponentID ("statusBar");

    // Only the sources left empty get a default, so a caller can replace one reading and keep the
    // real ones for the rest.
    if (sources.processorTimes == nullptr)
        sources.processorTimes = [] { return systemload::readProcessorTimes(); };
    if (sources.memoryLoad == nullptr)
        sources.memoryLoad = [] { return systemload::readMemoryLoad(); };
    if (sources.dspLoad == nullptr)
        sources.dspLoad = [this]
        {
            auto& manager = engine.getDeviceManager();
            // -1 stands for "no device"; sampleLoad() takes a negative value as invalid, and the
            // tick then shows the warning about the missing audio device.
            return manager.getCurrentAudioDevice() != nullptr ? manager.getCpuUsage() : -1.0;
        };
    showError = [] (const juce::String& title, const juce::String& message) {
        kelvo::failurenotice::show ({ title, message });
    };

    statusLabel.setFont (juce::Font (statusFontHeight));
    statusLabel.setColour (juce::Label::textColourId, tokenColour (theme::textSecondary));
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setMinimumHorizontalScale (0.7f);

    tempoField.setFont (juce::Font (13.0f, juce::Font::bold));
    tempoField.setColour (juce::Label::textColourId, tokenColour (theme::accentPrimary));
    tempoField.setColour (juce::Label::backgroundColourId, insetDark());
    tempoField.setColour (juce::Label::backgroundWhenEditingColourId, tokenColour (theme::insetBox));
    tempoField.setColour (juce::Label::textWhenEditingColourId, tokenColour (theme::textPrimary));
    tempoField.setColour (juce::Label::outlineWhenEditingColourId, tokenColour (theme::accentPrimary));
    tempoField.setMinimumHorizontalScale (1.0f);
    tempoField.setJustificationType (juce::Justification::centred);
    // A single click does nothing, a double click opens the editor, and losing the focus commits
    // the text instead of discarding it.
    tempoField.setEditable (false, true, false);
    tempoField.setText (shortestNumberText (masterBpm), juce::dontSendNotification);
    tempoField.setTooltip (tr ("Master-BPM = AutoMix-Ziel-Tempo (Doppelklick oder ▲/▼ zum Ändern)"));
    // A label reports only text that differs from before, so the second handler covers confirming
    // the number already shown. Either way the tempo is committed and its callback runs.
    tempoField.onTextChange = [this] { commitMasterBpmText (tempoField.getText()); };
    tempoField.onCommitUnchanged = [this] { commitMasterBpmText (tempoField.getText()); };

    for (auto* b : { &upButton, &downButton })
    {
        b->setColour (juce::TextButton::buttonColourId, tokenColour (theme::insetBox));
        b->setColour (juce::TextButton::textColourOffId, tokenColour (theme::textSecondary));
    }
    // Steps from the stored tempo, not from the text in the field, so 127.5 goes to 128.5. At the
    // limits setMasterBpm() holds the value.
    upButton.onClick = [this] { setMasterBpm (masterBpm + 1.0, true); };
    downButton.onClick = [this] { setMasterBpm (masterBpm - 1.0, true); };

    clockLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    clockLabel.setColour (juce::Label::textColourId, tokenColour (theme::textPrimary));
    clockLabel.setColour (juce::Label::backgroundColourId, insetDark());
    clockLabel.setMinimumHorizontalScale (1.0f);
    clockLabel.setJustificationType (juce::Justification::centred);

    // The button flips its own state before onClick runs, so the handler below reads the new
    // state.
    autoMixButton.setClickingTogglesState (true);
    autoMixButton.setColour (juce::TextButton::buttonOnColourId, tokenColour (theme::statusReady));
    autoMixButton.setColour (juce::TextButton::textColourOnId, tokenColour (theme::backgroundPrimary));
    autoMixButton.setTooltip (tr ("AutoMix (Jukebox): wählt automatisch harmonisch und im Tempo passende "
                                  "Tracks und mixt sie nach DJ-Regeln ineinander"));
    autoMixButton.onClick = [this]
    {
        if (onAutoMixToggled != nullptr)
            onAutoMixToggled (autoMixButton.getToggleState());
    };

    vfxButton.setTooltip (tr ("VFX-Studio: audioreaktive Visuals (ISF/GLSL) zum Master-Signal"));
    vfxButton.onClick = [this]
    {
        if (onVfxStudio != nullptr)
            onVfxStudio();
    };

    newsButton.setTooltip (
        tr (juce::String::fromUTF8 ("Neuigkeiten & Changelog · Nach Updates suchen (") + newsDomain + ")"));
    newsButton.onClick = [this]
    {
        if (onNews != nullptr)
            onNews();
    };

    settingsButton.setButtonText (tr ("EINSTELLUNGEN"));
    settingsButton.setTooltip (tr ("Einstellungen (Themes · Audio-Setup · MIDI)"));
    settingsButton.onClick = [this]
    {
        if (onSettings != nullptr)
            onSettings();
    };

    bendLabel.setText (tr ("BEND"), juce::dontSendNotification);
    bendLabel.setFont (juce::Font (statusFontHeight, juce::Font::bold));
    bendLabel.setColour (juce::Label::textColourId, tokenColour (theme::textSecondary));
    bendLabel.setJustificationType (juce::Justification::centredLeft);

    for (auto* box : { &bendStrengthBox, &clickModeBox })
    {
        box->setColour (juce::ComboBox::backgroundColourId, tokenColour (theme::insetBox));
        box->setColour (juce::ComboBox::textColourId, tokenColour (theme::textPrimary));
        box->setColour (juce::ComboBox::outlineColourId, tokenColour (theme::borderSubtle));
    }
    // Item ids start at 1 because a combo box uses id 0 for "nothing selected". The settings store
    // the index, which starts at 0.
    bendStrengthBox.addItemList ({ "2 %", "5 %", "10 %", "20 %" }, 1);
    // A stored index outside the list is pulled to the nearest entry, so 7 selects "20 %". Without
    // a notification the setting itself is left unchanged.
    bendStrengthBox.setSelectedItemIndex (
        juce::jlimit (0, bendStrengthItems - 1, settings::waveBrakeStrength.load()),
        juce::dontSendNotification);
    bendStrengthBox.setTooltip (tr ("Pitch-Bend-Stärke (Klick auf die Waveform)"));
    bendStrengthBox.onChange = [this]
    {
        // Stores the position in the list, not the percentage: "10 %" is saved as 2. The value is
        // written before the hook runs, so a listener reads the new one.
        settings::waveBrakeStrength = bendStrengthBox.getSelectedItemIndex();
        if (settings::onWaveClickChanged != nullptr)
            settings::onWaveClickChanged();
    };

    // The stored value is the item index: 0 bends, 1 does nothing.
    clickModeBox.addItemList ({ tr ("Bend"), tr ("Aus") }, 1);
    clickModeBox.setSelectedItemIndex (juce::jlimit (0, clickModeItems - 1, settings::waveClickMode.load()),
                                       juce::dontSendNotification);
    clickModeBox.setTooltip (tr ("Klick auf spielende Waveform: Pitch Bend oder Aus"));
    clickModeBox.onChange = [this]
    {
        settings::waveClickMode = clickModeBox.getSelectedItemIndex();
        if (settings::onWaveClickChanged != nullptr)
            settings::onWaveClickChanged();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &statusLabel, &tempoField, &clockLabel, &autoMixButton, &vfxButton, &upButton, &downButton,
             &newsButton, &settingsButton, &bendStrengthBox, &clickModeBox, &bendLabel })
        addAndMakeVisible (c);

    startTimer (timerInterval());
    // Runs the first tick at once so that labels and meters have content before the first interval
    // has passed. It needs the load sources and showError set above. The labels have no size yet,
    // so fitLabelFont() returns early here.
    timerCallback();
}

StatusBar::~StatusBar()
{
    // Ends the ticks before the members that timerCallback() uses are destroyed.
    stopTimer();
}

// Read by the constructor and again on each tick, so a change of mode takes effect at the next
// tick without a notification.
int StatusBar::timerInterval() const
{
    return settings::daZoLowResMode.load() ? lowResourceTimerMs : timerMs;
}

// std::to_chars writes the fewest digits that read back as the same double, so 128.0 shows as
// "128" and 127.5 as "127.5". Committing an untouched field therefore doesn't shift the tempo. The
// longest such text fits the 32 bytes.
juce::String StatusBar::shortestNumberText (double value)
{
    char buffer[32];
    const auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return ec == std::errc() ? juce::String (buffer, (size_t)(end - buffer)) : juce::String (value);
}

// An infinite or NaN tempo becomes the minimum; other values are clamped to the range. The field
// is rewritten without a notification, or its onTextChange would lead back here. With notify set,
// the callback runs even when the tempo is the same as before.
void StatusBar::setMasterBpm (double bpm, bool notify)
{
    masterBpm = juce::jlimit (minMasterBpm, maxMasterBpm, std::isfinite (bpm) ? bpm : minMasterBpm);
    tempoField.setText (shortestNumberText (masterBpm), juce::dontSendNotification);
    if (notify && onMasterBpmChanged != nullptr)
        onMasterBpmChanged (masterBpm);
}

// Unreadable text puts the current tempo back into the field and doesn't notify. A number out of
// range is accepted and clamped, and the field then shows the clamped value.
void StatusBar::commitMasterBpmText (const juce::String& text)
{
    if (const auto value = parseNumber (text))
        setMasterBpm (*value, true);
    else
        tempoField.setText (shortestNumberText (masterBpm), juce::dontSendNotification);
}

void StatusBar::MasterTempoField::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Also reached when the focus leaves the field or a click lands elsewhere while it edits.
    const bool unchanged = editor.getText() == getText();
    // The base call closes the editor and may run onTextChange, whose handler could delete this
    // field. So the texts are compared beforehand, and the members are touched afterwards only if
    // the field still exists.
    const juce::Component::SafePointer<MasterTempoField> self (this);
    juce::Label::textEditorReturnKeyPressed (editor); // onTextChange for a changed text
    if (self != nullptr && unchanged && onCommitUnchanged != nullptr)
        onCommitUnchanged();
}

// Sets the look of the button only; onAutoMixToggled is left for real clicks, so a caller
// reporting its state here gets no echo.
void StatusBar::setAutoMixActive (bool on)
{
    autoMixButton.setToggleState (on, juce::dontSendNotification);
}

void StatusBar::setOnAir (bool on)
{
    // Repeated calls with the same state skip the new layout and the full repaint.
    if (on == onAir)
        return;
    onAir = on;
    // The badge takes its own place beside the panel.
    resized();
    repaint();
}

void StatusBar::setUpdateAvailable (const juce::String& version)
{
    updateAvailable = true;
    const auto accent = tokenColour (theme::accentPrimary);
    newsButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("NEWS \xe2\x97\x8f")));
    // The cast picks the overload that takes alpha from 0 to 255; the float overload expects 0 to
    // 1. The tick leaves this button alone, so the highlight stays.
    newsButton.setColour (juce::TextButton::buttonColourId, accent.withAlpha ((juce::uint8)newsMarkAlpha));
    newsButton.setColour (juce::TextButton::textColourOffId, accent);
    newsButton.setTooltip (tr ("Update verfügbar: v") + version +
                           tr (" — klicken zum Anzeigen & Herunterladen"));
}

// The higher threshold has to be tested first, as a value above it also passes the lower one. A
// percentage equal to a threshold already takes that colour.
juce::Colour StatusBar::levelColour (int percent)
{
    if (percent >= dangerPercent)
        return tokenColour (theme::accentDanger);
    if (percent >= warningPercent)
        return tokenColour (theme::accentWarning);
    return tokenColour (theme::statusReady);
}

// One decimal for a load that often stays small; a dash while no audio device is open.
juce::String StatusBar::getDspText() const
{
    return dspValid ? juce::String (dspPercent, 1) + "%"
                    : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93"));
}

// The processor and memory texts share loadValid, which turns true with the first successful
// processor reading.
juce::String StatusBar::getCpuText() const
{
    return loadValid ? juce::String (cpuPercent) + "%"
                     : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93"));
}

juce::String StatusBar::getRamText() const
{
    return loadValid ? juce::String (ramPercent) + "%"
                     : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93"));
}

// Minutes run on past 59 instead of turning into hours: 3750 seconds give "62:30". 3,600,000
// frames at 48000 Hz are 75 seconds, so "1:15". A rate of 0 gives "0:00" instead of a division by
// zero.
juce::String StatusBar::elapsedText (std::int64_t frames, double sampleRate)
{
    const auto seconds = sampleRate > 0.0 ? (std::int64_t) ((double)frames / sampleRate) : 0;
    return juce::String::formatted ("%d:%02d", (int)(seconds / 60), (int)(seconds % 60));
}

void StatusBar::sampleLoad()
{
    const double dsp = sources.dspLoad();
    // The load is a fraction, so 0.375 becomes 37.5 and an overload above 1 stays at 100.
    dspValid = dsp >= 0.0;
    dspPercent = dspValid ? juce::jlimit (0.0, 1.0, dsp) * 100.0 : 0.0;

    const auto times = sources.processorTimes();
    if (times)
    {
        // The processor load comes from the difference between two readings, so the first one can
        // only show 0 and serves as the base for the next.
        const double cpu = havePreviousTimes ? systemload::cpuPercentBetween (previousTimes, *times) : 0.0;
        // If a reading fails, this block is skipped: the last percentages stay on screen, and the
        // next difference spans the longer time. A failed memory reading alone shows 0.
        previousTimes = *times;
        havePreviousTimes = true;
        const auto ram = sources.memoryLoad();
        cpuPercent = juce::jlimit (0, 100, roundHalfEven (cpu));
        ramPercent = juce::jlimit (0, 100, ram.value_or (0));
        loadValid = true;
    }
}

void StatusBar::timerCallback()
{
    // The text is looked up on each tick, so a change of language reaches the button without
    // rebuilding the bar.
    const auto settingsText = tr ("EINSTELLUNGEN");
    if (settingsButton.getButtonText() != settingsText)
        settingsButton.setButtonText (settingsText);
    settingsButton.setTooltip (tr ("Einstellungen (Themes · Audio-Setup · MIDI)"));

    const bool lowRes = settings::daZoLowResMode.load();
    vfxButton.setEnabled (!lowRes);
    vfxButton.setTooltip (lowRes ? tr ("Im DaZO | LowRes - Mode nicht verfügbar")
                                 : tr ("VFX-Studio: audioreaktive Visuals (ISF/GLSL) zum Master-Signal"));
    // Restarted only when the mode has changed the interval; otherwise the running timer is left
    // alone.
    if (frameTimer.getInterval() != timerInterval())
        startTimer (timerInterval());

    // Has to come before the status text, which uses dspValid to tell whether an audio device is
    // open.
    sampleLoad();
    if (!dspValid)
    {
        statusLabel.setText (tr ("Kein Audiogerät aktiv — Einstellungen › Audio öffnen"),
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, tokenColour (theme::accentWarning));
    }
    else
    {
        // With a device open the label shows the notice. An empty notice blanks it, so the colour
        // needs no reset in that case.
        statusLabel.setText (notice, juce::dontSendNotification);
        statusLabel.setTooltip (notice);
        if (notice.isNotEmpty())
            statusLabel.setColour (juce::Label::textColourId, tokenColour (theme::accentWarning));
    }
    // The text may have changed without a resize, so the font is fitted again here.
    fitLabelFont (statusLabel, statusFontHeight, juce::Font::plain);

    clockLabel.setText (juce::Time::getCurrentTime().formatted ("%H:%M"), juce::dontSendNotification);

    // Only marks the area. The painting happens after this callback returns and so already sees
    // the blinkOn value set below.
    repaint (panel);
    auto& recorder = engine.getRecorder();
    // Flips on each tick while recording, so one full blink takes two ticks, and falls back to
    // false once the recording has ended.
    blinkOn = recorder.isRecording() && !blinkOn;
    // A take the disk could not keep stops itself; say so once.
    if (const auto failure = recorder.takeFailure(); failure.isNotEmpty() && showError != nullptr)
        showError (tr ("Aufnahme"), failure);
}

void StatusBar::toggleRecording()
{
    auto& recorder = engine.getRecorder();
    if (recorder.isRecording())
    {
        recorder.stop();
        return;
    }

    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    // Without a device the rate is 0 and is still passed to start(), whose returned text decides
    // whether an error is shown.
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    // Format 1 writes FLAC; any other stored value falls back to WAV.
    const auto extension = settings::recordFormat.load() == 1 ? ".flac" : ".wav";
    const auto file =
        Recorder::makeRecordingFile (settings::recordingFolder(), juce::Time::getCurrentTime(), extension);
    // An empty text means the recording has started.
    const auto error = recorder.start (file, rate);
    if (error.isNotEmpty() && showError != nullptr)
    {
        const auto prefix = tr ("Aufnahme konnte nicht gestartet werden.\n\n");
        showError (tr ("Aufnahme"), prefix.isEmpty() ? error : prefix + error);
    }
}

void StatusBar::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Right and bottom edges don't count, so a cell without width or height, as before the first
    // layout, catches no click. Recording toggles on the press, not on the release.
    if (p.x >= recordCell.getX() && p.y >= recordCell.getY() && p.x < recordCell.getRight() &&
        p.y < recordCell.getBottom())
        toggleRecording();
}

void StatusBar::fitLabelFont (juce::Label& label, float height, int style)
{
    // A text too long for its box on one line in the language shown ("Ningún dispositivo de audio
    // activo — …", "PIEGATURA") gets a smaller font, down to the least status size, before the
    // label would cut it.
    const auto room = (float)label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    // Without any width there is nothing to fit, and the font is kept until the next layout or
    // tick.
    if (room <= 0.0f)
        return;
    // The label squeezes its text horizontally down to this factor before cutting it, so the text
    // may be wider than the box by that much. Zero in the label means the font default applies.
    const float squeeze = label.getMinimumHorizontalScale() > 0.0f
                              ? label.getMinimumHorizontalScale()
                              : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    // The look draws the label's font scaled by the text scale.
    const float scale = label.getLookAndFeel().getLabelFont (label).getHeight() /
                        juce::jmax (1.0f, label.getFont().getHeight());
    // With 140 pixels of room, a squeeze of 0.7 and a scale of 1, text up to 200 pixels wide keeps
    // its size. Fitting starts from the height passed in, not from the current font, so a shorter
    // text gets its full size back.
    const auto font = uistyle::shrunkToFit (juce::Font (height, style), label.getText(),
                                            room / (squeeze * scale), leastStatusFontHeight);
    // This runs on each tick, so an unchanged height leaves the label alone.
    if (font.getHeight() != label.getFont().getHeight())
        label.setFont (font);
}

void StatusBar::resized()
{
    const int W = getWidth(), H = getHeight();
    // In a narrow window, widths shrink to 0 instead of going negative. The two left buttons take
    // their space first, then the settings button, the news button and the panel.
    auto nonNeg = [] (int v) { return juce::jmax (0, v); };
    const int rowY = 5, rowH = nonNeg (H - 10);

    int x = 10;
    const int autoW = nonNeg (juce::jmin (W - 20, 86));
    autoMixButton.setBounds (x, rowY, autoW, rowH);
    x += autoW + 8;
    const int vfxW = nonNeg (juce::jmin (104, W - 10 - x));
    vfxButton.setBounds (x, rowY, vfxW, rowH);
    x += vfxW + 8;
    // L and R are the start and width of what remains right of the two buttons. At 1280 pixels
    // wide, L is 10 + 86 + 8 + 104 + 8 = 216 and R is 1054.
    const int L = x;
    const int R = nonNeg (W - 10 - L);

    const int setW = juce::jmin (R, 124);
    settingsButton.setBounds (L + R - setW, rowY, setW, rowH);
    const int newsRight = L + R - setW - 8;
    const int newsW = nonNeg (juce::jmin (66, newsRight - L));
    newsButton.setBounds (newsRight - newsW, rowY, newsW, rowH);
    // The gap between the left buttons and the news button; 848 pixels in the same example.
    const int M = nonNeg (newsRight - newsW - 8 - L);

    const int P = juce::jmin (M, 396);
    // Centred in that gap, not in the whole bar: with M = 848 and P = 396 the panel starts at 216
    // + 226 = 442. The status text gets the 226 pixels to its left, less 8 as a margin.
    panel = { L + (M - P) / 2, 4, P, nonNeg (H - 8) };
    // On air, the badge stands left of the panel, where it covers neither the clock nor the
    // status text, which gives it the room.
    int statusWidth = nonNeg ((M - P) / 2 - 8);
    onAirBadge = {};
    if (onAir)
    {
        const auto font = badgeFont();
        const int badgeW = juce::roundToInt (font.getStringWidthFloat (badgeText())) + 10;
        const int badgeH = juce::roundToInt (font.getHeight()) + 2;
        // The badge takes at most the room the status text had. With 50 pixels it starts at 442 -
        // 8 - 50 = 384, and the text shrinks from 218 to 160, ending 8 pixels before it.
        const int space = juce::jmin (badgeW, statusWidth);
        onAirBadge = { panel.getX() - 8 - space, juce::jmax (0, (H - badgeH) / 2), space,
                       juce::jmin (badgeH, H) };
        statusWidth = nonNeg (statusWidth - space - 8);
    }
    statusLabel.setBounds (L, 4, statusWidth, nonNeg (H - 8));
    fitLabelFont (statusLabel, statusFontHeight, juce::Font::plain);

    int cx = panel.getX() + 7;
    int left = nonNeg (P - 14);
    const int cellH = nonNeg (H - 12);
    // Hands out cells from left to right. Once the width is used up the remaining cells get width
    // 0, which the cell painters skip.
    auto take = [&] (int w)
    {
        const int width = juce::jmin (w, left);
        juce::Rectangle<int> r (cx, 6, width, cellH);
        cx += width;
        left -= width;
        return r;
    };
    recordCell = take (58);
    tempoCell = take (104);
    timeCell = take (60);
    dspCell = take (54);
    cpuCell = take (54);
    // Takes the rest: of 382 usable pixels the five cells before it use 330, leaving 52.
    ramCell = take (left);

    // The two tempo steps share the panel's full height, so that each stays big enough to hit.
    const int Q = juce::jmin (tempoCell.getWidth(), 20);
    // For a panel 32 high each step is 15, with 2 pixels left between them.
    const int half = nonNeg (panel.getHeight() - 2) / 2;
    const int colX = tempoCell.getRight() - Q + 1;
    upButton.setBounds (colX, panel.getY(), nonNeg (Q - 2), half);
    downButton.setBounds (colX, panel.getBottom() - half, nonNeg (Q - 2), half);
    // Ends before the step buttons and above the caption. As a child it's drawn over the bar, so
    // it would hide a caption it overlapped.
    tempoField.setBounds (tempoCell.getX(), tempoCell.getY(), nonNeg (tempoCell.getWidth() - Q),
                          nonNeg (tempoCell.getHeight() - cellBottomCaption));
    clockLabel.setBounds (timeCell.withTrimmedBottom (juce::jmin (cellBottomCaption, timeCell.getHeight())));

    const int x0 = panel.getRight() + 10;
    const int E = nonNeg (juce::jmin (H - 10, 22));
    // Centres the controls within the panel's height: for H = 40 and E = 22 they start at 9 and
    // end at 31.
    const int y = (H - 8 - E) / 2 + 4;
    bendLabel.setBounds (x0, y, 44, E);
    fitLabelFont (bendLabel, statusFontHeight, juce::Font::bold);
    bendStrengthBox.setBounds (x0 + 46, y, 60, E);
    clickModeBox.setBounds (x0 + 110, y, 74, E);
}

void StatusBar::paintCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const
{
    g.setFont (uistyle::uiFont (10.0f, juce::Font::bold));
    g.setColour (tokenColour (theme::textSecondary));
    g.drawText (text, area, juce::Justification::centred, false);
}

void StatusBar::paintMeterCell (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& value,
                                const juce::String& caption, int percent, juce::Colour level,
                                bool valid) const
{
    const int w = cell.getWidth(), h = cell.getHeight();
    // A cell that got no room in resized() is skipped, caption included.
    if (w < 1 || h < 1)
        return;
    const int x = cell.getX(), y = cell.getY();
    // The cell is divided from the bottom up: caption, then a strip of up to 4 pixels for the bar,
    // then the value in what is left. A cell 28 high splits into 11, 4 and 13.
    const int c = juce::jmin (h, captionHeight);
    paintCaption (g, { x, y + h - c, w, c }, caption);

    const int d = h - c;
    const int b = juce::jmin (d, 4);
    g.setFont (uistyle::uiFont (13.0f, juce::Font::bold));
    g.setColour (valid ? level : tokenColour (theme::textSecondary));
    g.drawText (value, juce::Rectangle<int> (x, y, w, d - b), juce::Justification::centred, false);

    // The track is 2 pixels thinner than its strip, which leaves a pixel free above and below it.
    const float t = (float)juce::jmax (b - 2, 0);
    const juce::Rectangle<float> track ((float)(x + 7), (float)(y + d - b + 1), (float)juce::jmax (w - 14, 0),
                                        t);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)89));
    g.fillRoundedRectangle (track, t / 2.0f);
    if (valid && percent > 0)
    {
        // The filled part is at least as wide as it is high, so that a low load still shows as a
        // dot: 1 % of a 40 pixel track would be 0.4 pixels and is drawn as 2.
        const float width = juce::jmax ((float)juce::jmin (percent, 100) * track.getWidth() / 100.0f, t);
        g.setColour (level);
        g.fillRoundedRectangle (track.withWidth (width), t / 2.0f);
    }
    g.setColour (tokenColour (theme::borderSubtle).withAlpha ((juce::uint8)128));
    g.drawRoundedRectangle (track, t / 2.0f, 1.0f);
}

void StatusBar::paintRecordCell (juce::Graphics& g) const
{
    const auto& recorder = engine.getRecorder();
    const bool recording = recorder.isRecording();
    const int x = recordCell.getX(), y = recordCell.getY(), w = recordCell.getWidth(),
              h = recordCell.getHeight();
    if (w < 1 || h < 1)
        return;
    const int c = juce::jmin (h, captionHeight);

    const auto font = uistyle::uiFont (13.0f, juce::Font::bold);
    const int textW = (int)std::ceil (font.getStringWidthFloat ("REC"));
    // The 16 extra pixels hold the 9 pixel dot, the 5 pixel gap and 2 to spare, so rounding
    // doesn't cut the text. Dot and text are centred as one group.
    const int contentW = juce::jmin (textW + 16, w);
    const int cx = x + (w - contentW) / 2;

    float dotX = (float)cx;
    // When the group is narrower than the dot, the dot moves left by half the difference and so
    // stays centred.
    if (contentW < 9)
        dotX -= (float)(9 - contentW) / 2.0f;
    const float dotY = (float)y + (float)(h - c - 9) / 2.0f;
    const auto danger = tokenColour (theme::accentDanger);
    juce::Colour dot = danger.withAlpha ((juce::uint8)140);
    // Blinking switches between full and half brightness, so the dot stays visible in both phases.
    if (recording)
        dot = blinkOn ? danger : danger.withBrightness (danger.getBrightness() * 0.5f);
    g.setColour (dot);
    g.fillEllipse (dotX, dotY, 9.0f, 9.0f);
    if (!recording)
    {
        // Covers the middle of the idle dot with the panel's own fill colour, which makes it look
        // like a ring. 2.5 + 4 + 2.5 gives the 9 pixels of the dot, so the hole sits in its
        // centre.
        g.setColour (insetDark());
        g.fillEllipse (dotX + 2.5f, dotY + 2.5f, 4.0f, 4.0f);
    }

    const int rest = contentW - juce::jmin (contentW, 9);
    const int gap = juce::jmin (rest, 5);
    g.setFont (font);
    g.setColour (tokenColour (recording ? theme::textPrimary : theme::textSecondary));
    g.drawText ("REC", juce::Rectangle<int> (cx + juce::jmin (contentW, 9) + gap, y, rest - gap, h - c),
                juce::Justification::centredLeft, false);

    // The cell has no caption while idle; the recorded time takes that place once a recording
    // runs.
    if (recording)
    {
        g.setFont (uistyle::uiFont (10.0f, juce::Font::bold));
        g.setColour (danger);
        // Blocks the disk fell too far behind for are missing from the file: their count shows.
        auto caption = elapsedText (recorder.getRecordedSamples(), recorder.getSampleRate());
        if (const auto dropped = recorder.getDroppedBlocks(); dropped > 0)
            caption << juce::String::fromUTF8 (" \xe2\x88\x92") << juce::String (dropped);
        g.drawText (caption, juce::Rectangle<int> (x, y + h - c, w, c), juce::Justification::centred, false);
    }
}

void StatusBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto style = uistyle::currentRenderStyle();
    const auto base = tokenColour (theme::backgroundPanel);
    // These three styles get one flat colour; the others get a gradient from slightly brighter at
    // the top to darker at the bottom.
    const bool plain = style == uistyle::RenderStyle::flat || style == uistyle::RenderStyle::lcd ||
                       style == uistyle::RenderStyle::minimal;
    if (plain)
        g.fillAll (base);
    else
    {
        g.setGradientFill (juce::ColourGradient::vertical (brightenedBy (base, 0.06f), 0.0f,
                                                           darkenedBy (base, 0.1f), (float)H));
        g.fillAll();
    }

    const bool lcd = style == uistyle::RenderStyle::lcd;
    g.setColour (lcd ? tokenColour (theme::accentPrimary).withAlpha (0.5f)
                     : tokenColour (theme::borderSubtle).withAlpha (0.7f));
    g.fillRect (0, H - 1, W, 1);

    // In a very narrow window the panel has no width, and its frame and separators are left out.
    if (panel.getWidth() > 0 && panel.getHeight() > 0)
    {
        const float radius =
            (style == uistyle::RenderStyle::retro3d || style == uistyle::RenderStyle::minimal) ? 0.0f
            : lcd                                                                              ? 2.0f
                                                                                               : 5.0f;
        const auto pf = panel.toFloat();
        g.setColour (insetDark());
        g.fillRoundedRectangle (pf, radius);
        g.setColour (lcd ? tokenColour (theme::accentPrimary).withAlpha (0.45f)
                         : tokenColour (theme::borderSubtle));
        g.drawRoundedRectangle (pf, radius, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.drawLine (pf.getX() + 3.0f, pf.getY() + 1.5f, pf.getRight() - 3.0f, pf.getY() + 1.5f, 1.0f);

        g.setColour (tokenColour (theme::borderSubtle).withAlpha (0.4f));
        // Each separator stands 3 pixels left of its cell. The record cell comes first and needs
        // none.
        for (const auto& cell : { tempoCell, timeCell, dspCell, cpuCell, ramCell })
            g.fillRect (cell.getX() - 3, panel.getY() + 5, 1, juce::jmax (0, panel.getHeight() - 10));
    }

    paintRecordCell (g);
    // Drawn in the lowest 11 pixels of the cell, just below the tempo field, which stops 12 pixels
    // above the cell's bottom.
    paintCaption (
        g, tempoCell.withTop (tempoCell.getBottom() - juce::jmin (captionHeight, tempoCell.getHeight())),
        tr ("TEMPO"));
    paintCaption (g,
                  timeCell.withTop (timeCell.getBottom() - juce::jmin (captionHeight, timeCell.getHeight())),
                  tr ("TIME"));

    // Bar and colour use the whole number while the text keeps its decimal, so a load of 41.6
    // reads "41.6%" with the bar at 42.
    const int dspRounded = juce::jlimit (0, 100, roundHalfEven (dspPercent));
    paintMeterCell (g, dspCell, getDspText(), "DSP", dspRounded, levelColour (dspRounded), dspValid);
    paintMeterCell (g, cpuCell, getCpuText(), "CPU", cpuPercent, levelColour (cpuPercent), loadValid);
    paintMeterCell (g, ramCell, getRamText(), "RAM", ramPercent, levelColour (ramPercent), loadValid);
}

// Shared by resized(), which measures the badge, and paintOverChildren(), which draws it. A
// different font in one of them would make the text miss its box.
juce::Font StatusBar::badgeFont()
{
    return uistyle::uiFont (10.0f, juce::Font::bold);
}

juce::String StatusBar::badgeText()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x8f ONAIR"));
}

void StatusBar::paintOverChildren (juce::Graphics& g)
{
    // An empty box means that the layout had no room left for the badge.
    if (!onAir || onAirBadge.isEmpty())
        return;
    const auto badge = onAirBadge.toFloat();
    g.setColour (darkenedBy (tokenColour (theme::insetBox), 0.35f));
    g.fillRoundedRectangle (badge, 2.0f);
    g.setFont (badgeFont());
    g.setColour (tokenColour (theme::accentDanger));
    g.drawText (badgeText(), badge, juce::Justification::centred, false);
}
