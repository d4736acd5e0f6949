#include "ui/waveform/FooterBar.h"

#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <cmath>

namespace
{
constexpr int textInset = 10;
constexpr float textHeight = 11.0f;
constexpr float itemTextHeight = 10.5f;
constexpr int analysisEndFromRight = 140;
constexpr int stemEndFromRight = 482;
constexpr int itemMaxWidth = 330;
constexpr int itemVerticalInset = 5;
constexpr int barMaxWidth = 110;
constexpr int barTextGap = 8;
constexpr int itemGap = 12; // between the total text and what stands beside it
constexpr float barCorner = 3.0f;
constexpr float barMinFill = 3.0f;
constexpr int renderStyleLcd = 4;
constexpr juce::uint8 topLineAlpha = 178;

juce::Colour tc (const theme::ColourToken& token)
{
    return theme::colour (token);
}

// Ends a given distance before the right edge, up to the item width, never left of 0.
juce::Rectangle<int> itemEndingAt (int width, int height, int fromRight)
{
    const int a = std::max (width - fromRight, 0);
    const int w = std::min (a, itemMaxWidth);
    return { a - w, 0, w, height };
}
} // namespace

FooterBar::FooterBar (AudioEngine& e) : engine (e)
{
    setOpaque (true);
    setComponentID ("footerBar");
    startTimer (settings::daZoLowResMode.load() ? lowResourceTimerMs : timerMs);
    poll();
}

FooterBar::~FooterBar()
{
    stopTimer();
}

juce::String FooterBar::formatTotalTime (double seconds)
{
    const auto t = std::isfinite (seconds) && seconds > 0.0
                       ? (std::int64_t)std::min (seconds, (double)maxTotalSeconds)
                       : std::int64_t{ 0 };
    return juce::String::formatted ("%lld:%02d:%02d", (long long)(t / 3600), (int)((t / 60) % 60),
                                    (int)(t % 60));
}

juce::Rectangle<int> FooterBar::analysisArea (int width, int height)
{
    return itemEndingAt (width, height, analysisEndFromRight);
}

juce::Rectangle<int> FooterBar::stemArea (int width, int height)
{
    return itemEndingAt (width, height, stemEndFromRight);
}

void FooterBar::timerCallback()
{
    poll();
}

bool FooterBar::poll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool open = engine.getDeviceManager().getCurrentAudioDevice() != nullptr;
    const int count = getTrackCount != nullptr ? getTrackCount() : 0;
    const double total = getTotalSeconds != nullptr ? getTotalSeconds() : 0.0;
    const auto name = getListName != nullptr ? getListName() : juce::String();
    const auto a = getAnalysisProgress != nullptr ? getAnalysisProgress() : AnalysisUiProgress{};
    const auto s = getStemProgress != nullptr ? getStemProgress() : AnalysisUiProgress{};

    if (open == deviceOpen && count == trackCount &&
        std::abs (total - totalSeconds) <= totalSecondsTolerance && name == listName && a == analysis &&
        s == stemBatch)
        return false;

    deviceOpen = open;
    trackCount = count;
    totalSeconds = total;
    listName = name;
    analysis = a;
    stemBatch = s;
    repaint();
    return true;
}

void FooterBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float s = Localisation::instance().textScale();

    g.fillAll (tc (theme::footerBackground));
    if (settings::renderStyle.load() == renderStyleLcd)
    {
        const auto accent = tc (theme::accentPrimary);
        g.setColour (accent.withAlpha (accent.getFloatAlpha() * 0.5f));
    }
    else
    {
        g.setColour (tc (theme::borderSubtle).withAlpha (topLineAlpha));
    }
    g.fillRect (0, 0, W, 1);

    const juce::Font font (textHeight * s, juce::Font::bold);
    g.setFont (font);
    g.setColour (deviceOpen ? tc (theme::statusReady) : tc (theme::accentDanger));
    const auto state = deviceOpen ? tr ("BEREIT") : tr ("KEIN AUDIOGERÄT");
    g.drawText (state, textInset, 0, W - textInset, H, juce::Justification::centredLeft, false);

    if (trackCount > 0)
    {
        auto text = listName.isNotEmpty() ? listName + juce::String::fromUTF8 (" · ") : juce::String();
        text << tr ("GESAMTZEIT: ") << formatTotalTime (totalSeconds);
        g.setColour (tc (theme::textSecondary));
        g.drawText (text, totalTextArea (W, H, font, state, text), juce::Justification::centred, true);
    }

    drawProgressItem (g, analysisArea (W, H), analysis, tr ("ANALYSE "));
    drawProgressItem (g, stemArea (W, H), stemBatch, tr ("STEMS "));

    if (trackCount > 0)
    {
        g.setFont (font);
        g.setColour (tc (theme::textSecondary));
        g.drawText (trCount (trackCount, "%1 Track", "%1 Tracks").toUpperCase(), 0, 0, W - textInset, H,
                    juce::Justification::centredRight, false);
    }
}

juce::Rectangle<int> FooterBar::totalTextArea (int width, int height, const juce::Font& font,
                                               const juce::String& state, const juce::String& text) const
{
    // Centred on the bar, unless a progress item on the right would lie under it (the stem batch
    // at 1280 pixels): then centred in the room between the state text and that item.
    const int textWidth = (int)std::ceil (font.getStringWidthFloat (text));
    const auto centred = juce::Rectangle<int> (textWidth, height).withCentre ({ width / 2, height / 2 });
    int right = width;
    for (const auto& [area, p] : { std::pair (stemArea (width, height), stemBatch),
                                   std::pair (analysisArea (width, height), analysis) })
        if (p.done < p.total && area.getWidth() > 0)
            right = std::min (right, area.getX() - itemGap);
    if (centred.getRight() <= right)
        return centred;
    const int left = textInset + (int)std::ceil (font.getStringWidthFloat (state)) + itemGap;
    return { left, 0, std::max (0, right - left), height };
}

void FooterBar::drawProgressItem (juce::Graphics& g, juce::Rectangle<int> area, const AnalysisUiProgress& p,
                                  const juce::String& label) const
{
    if (p.done >= p.total || area.getWidth() <= 0)
        return;
    const int x = area.getX(), w = area.getWidth();
    const int y = area.getY() + itemVerticalInset;
    const int h = std::max (area.getHeight() - 2 * itemVerticalInset, 0);
    const int b = std::min (w, barMaxWidth);

    const juce::Rectangle<float> bar ((float)x, (float)y, (float)b, (float)h);
    g.setColour (tc (theme::insetBox));
    g.fillRoundedRectangle (bar, barCorner);
    const float filled = std::max ((float)b * (float)std::max (p.done, 0) / (float)p.total, barMinFill);
    g.setColour (tc (theme::accentPrimary));
    g.fillRoundedRectangle (bar.withWidth (filled), barCorner);
    g.setColour (tc (theme::borderSubtle));
    g.drawRoundedRectangle (bar, barCorner, 1.0f);

    auto text = label + juce::String (p.done) + "/" + juce::String (p.total);
    if (p.currentName.isNotEmpty())
        text << juce::String::fromUTF8 (" · ") << p.currentName;
    g.setFont (uistyle::uiFont (itemTextHeight, juce::Font::bold));
    g.setColour (tc (theme::textPrimary));
    g.drawText (text, x + b + barTextGap, y, w - b - barTextGap, h, juce::Justification::centredLeft, true);
}
