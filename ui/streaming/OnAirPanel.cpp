/*
 * Shows the state of a running stream and lets the user stop or restart it. The timer tick and
 * both buttons end in refreshStatus, which pulls status, counters, settings and peak levels from
 * the service and rewrites just those labels whose source values changed. The two falling levels
 * it keeps are the state that paint turns into bars. resized and paint share the panel without
 * knowing of each other: the labels stack from the top, while the bars and the buffer line are
 * measured from the bottom edge.
 */
#include "ui/streaming/OnAirPanel.h"

#include "settings/Localisation.h"
#include "settings/MessageTranslation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"

#include <limits>

namespace streaming
{
namespace
{
constexpr float titleFontSize = 26.0f;
constexpr float lineFontSize = 11.0f;
// The uint8 type picks the withAlpha overload that counts from 0 to 255, so 71 is about 28 percent
// opacity and 230 about 90. A float here would be read on a scale of 0 to 1.
constexpr juce::uint8 stopButtonAlpha = 71;
constexpr juce::uint8 backgroundAlpha = 230;
constexpr float barCorner = 4.0f;
constexpr float hotLevel = 0.9f;
constexpr int buttonHeight = 30, buttonGap = 8, fullPairWidth = 300;
} // namespace

// Drops the fraction, and anything below one second, negative values included, reads as zero.
// 3725.9 becomes 3725, then 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05". The hours have
// no modulo, so 360000 seconds read "100:00:00".
juce::String OnAirPanel::formatOnAirTime (double seconds)
{
    const auto whole = seconds < 1.0 ? (juce::int64)0 : (juce::int64)seconds;
    return juce::String::formatted ("%02lld:%02lld:%02lld", (long long)(whole / 3600),
                                    (long long)((whole / 60) % 60), (long long)(whole % 60));
}

OnAirPanel::OnAirPanel (StreamingService& s) : service (s)
{
    title.setText ("ON AIR", juce::dontSendNotification);
    title.setFont (juce::Font (titleFontSize, juce::Font::bold));
    title.setColour (juce::Label::textColourId, theme::colour (theme::accentDanger));
    title.setJustificationType (juce::Justification::centred);
    for (auto* label : std::initializer_list<juce::Label*>{ &time, &address, &format, &buffer, &errorLine })
    {
        label->setFont (juce::Font (lineFontSize));
        label->setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        label->setJustificationType (juce::Justification::centred);
    }
    errorLine.setColour (juce::Label::textColourId, theme::colour (theme::accentWarning));

    stopButton.setButtonText (tr ("STREAM STOPPEN"));
    stopButton.setColour (juce::TextButton::buttonColourId,
                          theme::colour (theme::accentDanger).withAlpha (stopButtonAlpha));
    stopButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::accentDanger));
    startButton.setButtonText (tr ("NEU VERBINDEN"));

    stopButton.onClick = [this]
    {
        service.stop();
        refreshStatus (true);
    };
    startButton.onClick = [this]
    {
        // One button serves two cases: a busy service is stopped first and then started anew, an
        // idle one is just started.
        if (StreamingService::isBusy (service.getStatus()))
            service.stop();
        service.start();
        refreshStatus (true);
    };

    for (auto* c : std::initializer_list<juce::Component*>{ &title, &time, &address, &format, &buffer,
                                                            &errorLine, &stopButton, &startButton })
        addAndMakeVisible (c);

    // Forced, because lastStatus starts as offline: a service that is offline now would look
    // unchanged and leave the labels empty.
    refreshStatus (true);
    // 50 ms between ticks normally, 200 ms in the low resource mode. The mode is read once here,
    // so switching it later does not change the interval.
    startTimer (1000 / (settings::daZoLowResMode.load() ? lowResourceTicksPerSecond : ticksPerSecond));
}

OnAirPanel::~OnAirPanel()
{
    // The Timer base outlives the members during destruction, so the ticks end here while the
    // labels still exist.
    stopTimer();
}

void OnAirPanel::refreshStatus (bool force)
{
    const int status = service.getStatus();
    auto& engine = service.getAudioEngine();
    const float oldLeft = levelLeft, oldRight = levelRight;
    // A higher peak is taken at once, otherwise the level falls by a factor per call: 1.0 followed
    // by silence gives 0.86, 0.74, 0.64. The fall counts calls, not time, so after one second
    // about 0.05 is left at 20 ticks but 0.47 at 5. Relaxed loads are enough, since no other data
    // is read on the strength of these values.
    levelLeft = juce::jmax (levelLeft * levelFallFactor, engine.peakLeft.load (std::memory_order_relaxed));
    levelRight = juce::jmax (levelRight * levelFallFactor, engine.peakRight.load (std::memory_order_relaxed));

    // The texts are built only when what they show changed: off air, nothing does.
    const ShownCounters counters{ service.getOnAirSeconds(), service.getBufferedFrames(),
                                  service.getDroppedFrames(), Localisation::instance().getLanguage(),
                                  StreamingService::isBusy (status) };
    // The defaults of -1 cannot match real counters, so the first comparison differs by itself.
    // Language and busy take part because the wording depends on them even when the numbers stand
    // still.
    const bool countersChanged = force || !(counters == shownCounters);
    if (countersChanged)
    {
        shownCounters = counters;
        time.setText (formatOnAirTime (counters.onAirSeconds), juce::dontSendNotification);
        // Off air the ring holds no stream: only what the last run lost is worth a word.
        const auto lost = (int)juce::jmin<juce::int64> (counters.dropped, std::numeric_limits<int>::max());
        // Three cases: busy shows fill and loss, idle with losses shows the last run's count, idle
        // without losses shows nothing. The 64-bit count was capped at the int maximum above, so a
        // huge number stays huge instead of wrapping to a negative one.
        buffer.setText (
            StreamingService::isBusy (status)
                ? trCount ((int)counters.buffered, "Audio-Puffer: %1 Frame", "Audio-Puffer: %1 Frames") +
                      tr (" \xc2\xb7 verworfen: ") + juce::String (counters.dropped)
            : lost > 0
                ? trCount (lost, "Letzter Lauf: %1 Frame verworfen", "Letzter Lauf: %1 Frames verworfen")
                : juce::String(),
            juce::dontSendNotification);
    }

    // A settings change (apply in the settings window) shows at once, not only with the next status.
    const auto generation = service.getSettingsGeneration();
    if (force || status != lastStatus || generation != lastGeneration)
    {
        // The generation was read before the settings. A change that lands between the two calls
        // leaves the older number here, and the next tick refreshes again; read the other way
        // round, that change would be missed.
        lastGeneration = generation;
        const auto s = service.getSettings();
        // Window capture broadcasts this panel: no password or passphrase may show.
        auto url = maskSecrets (s.serverUrl, s);
        // Masking has to come before the cut, as a secret cut in half would no longer match what
        // is to be masked. An address of 52 characters stays whole, one of 53 becomes its first 49
        // and an ellipsis.
        if (url.length() > maxAddressChars)
            url = url.substring (0, shortenedAddressChars) + juce::String::fromUTF8 ("\xe2\x80\xa6");
        address.setText (url, juce::dontSendNotification);

        const auto source =
            settings::daZoLowResMode.load() ? tr ("Nur Audio (DaZO)") : tr (videoSourceName (s.videoSource));
        format.setText (formatName (s.format) + juce::String::fromUTF8 (" \xc2\xb7 ") + source,
                        juce::dontSendNotification);

        const bool onAir = status == StreamingService::onAir;
        // Connecting, stopping and error all carry the offline title. The buttons below follow
        // isBusy instead, so the stop button can be active under that title.
        title.setText (onAir ? juce::String::fromUTF8 ("\xe2\x97\x8f  ON AIR") : tr ("STREAM OFFLINE"),
                       juce::dontSendNotification);
        title.setColour (juce::Label::textColourId,
                         theme::colour (onAir ? theme::accentDanger : theme::textSecondary));

        // Without a target the start button stays grey: the line below says why and where to set it.
        const bool noTarget = s.serverUrl.isEmpty();
        const auto hint = noTarget ? tr ("Zum Starten eine Server-/Ziel-URL eintragen: Einstellungen "
                                         "\xe2\x80\xba Audio-/Videostreaming")
                                   : juce::String();
        // An error takes the line before the hint does. The hint is then still found in the start
        // button's tooltip.
        errorLine.setText (status == StreamingService::error
                               ? settings::translateLeading (service.getLastError(),
                                                             StreamingService::messageTexts(),
                                                             StreamingService::countedMessageTexts())
                               : hint,
                           juce::dontSendNotification);
        errorLine.setColour (
            juce::Label::textColourId,
            theme::colour (status == StreamingService::error ? theme::accentWarning : theme::textSecondary));

        const bool busy = StreamingService::isBusy (status);
        stopButton.setEnabled (busy);
        // Does not depend on busy: during a run this button reconnects.
        startButton.setEnabled (!noTarget);
        startButton.setTooltip (hint);
        startButton.setButtonText (busy ? tr ("NEU VERBINDEN") : tr ("STREAM STARTEN"));
        lastStatus = status;
        repaint();
    }
    else if (levelLeft != oldLeft || levelRight != oldRight || countersChanged)
    {
        // Here just the bars or the counters moved. A tick that changes neither paints nothing.
        repaint();
    }
}

void OnAirPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int inner = juce::jmax (0, w - 24);
    int rest = juce::jmax (0, h - 16);
    int y = 8;
    // Hands out height from the top until none is left, so a low panel shrinks the last rows first
    // and no row gets a negative height. At a height of 100 there are 84 pixels to give: title,
    // time and address take 82, the format line gets 2 and the rest get 0.
    const auto take = [&] (int wanted)
    {
        const int got = juce::jmin (wanted, rest);
        rest -= got;
        return got;
    };
    const auto stack = [&] (juce::Component& c, int wanted)
    {
        const int height = take (wanted);
        c.setBounds (12, y, inner, height);
        y += height;
    };
    stack (title, 38);
    stack (time, 24);
    stack (address, 20);
    stack (format, 18);
    y += take (8);

    // The pair is 300 wide where it can be; a narrower panel (the mixer's page at 1280 x 800)
    // narrows both buttons alike instead of cutting them at its edges.
    const int row = take (buttonHeight);
    const int pairWidth = juce::jmin (fullPairWidth, inner);
    const int buttonWidth = juce::jmax (0, (pairWidth - buttonGap) / 2);
    // The buttons keep their full height even when the row got less, and are centred on it: a row
    // of 20 moves them up by 5.
    const int buttonY = y - (buttonHeight - row) / 2;
    // With an inner width of 400 the pair starts at 62, and each button is (300 - 8) / 2 = 146
    // wide. With 200 each gets 96.
    const int pairX = 12 + (inner - pairWidth) / 2;
    stopButton.setBounds (pairX, buttonY, buttonWidth, buttonHeight);
    startButton.setBounds (pairX + buttonWidth + buttonGap, buttonY, buttonWidth, buttonHeight);
    y += row;
    y += take (6);
    stack (errorLine, 42);

    // Just above the level bars, which take the lowest 60 pixels; on top of them it was unreadable.
    const int bufferZone = juce::jmin (h, 60);
    const int bufferHeight = juce::jmin (bufferZone, 18);
    buffer.setBounds (0, juce::jmax (0, h - bufferZone - bufferHeight), w, bufferHeight);
}

void OnAirPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary).withAlpha (backgroundAlpha));

    const int w = getWidth(), h = getHeight();
    const float barWidth = (float)juce::jmax (0, w - 36);
    const int d = juce::jmax (0, h - 36);
    // The bars hang from the bottom: 42 pixels of zone above a margin of 18 make up the 60 that
    // resized keeps free for them. At a height of 300 they start at 240, just where the buffer
    // line ends, so both places must change together.
    int zone = juce::jmin (d, 42);
    int y = 18 + d - zone;
    for (const float level : { levelLeft, levelRight })
    {
        const int height = juce::jmin (zone, 15);
        zone -= height;
        const juce::Rectangle<float> bar (18.0f, (float)y, barWidth, (float)height);
        // Peaks above full scale fill the bar and do not run past its frame.
        const float clamped = juce::jlimit (0.0f, 1.0f, level);
        g.setColour (theme::colour (theme::insetBox));
        g.fillRoundedRectangle (bar, barCorner);
        if (clamped > 0.0f)
        {
            const auto filled = bar.withWidth (barWidth * clamped);
            // The gradient spans the filled part, not the whole bar, so its end colour shows at
            // any level. Above 0.9 that end turns from the warning to the danger colour.
            g.setGradientFill (juce::ColourGradient (
                theme::colour (theme::statusReady), filled.getX(), 0.0f,
                theme::colour (clamped > hotLevel ? theme::accentDanger : theme::accentWarning),
                filled.getRight(), 0.0f, false));
            g.fillRoundedRectangle (filled, barCorner);
        }
        g.setColour (theme::colour (theme::borderSubtle));
        g.drawRoundedRectangle (bar, barCorner, 1.0f);
        const int gap = juce::jmin (7, zone);
        zone -= gap;
        y += height + gap;
    }
}
} // namespace streaming
