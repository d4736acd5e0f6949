/*
 * Draws and handles the category list on the left of the settings window, plus the section titles,
 * group headings and jogwheel accordion headers. The list is one flat array of items; painting and
 * hit testing both walk it from topY, adding up entry heights, so they must agree on those
 * heights. A click goes to the owning panel, which holds the current page and decides which pages
 * are available, and painting asks the panel for both again. The accordion headers likewise store
 * no open state but derive it from the panel and the edited deck.
 */
#include "ui/settings/SettingsRows.h"

#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/look/UiFont.h"

namespace
{
constexpr float headerFontHeight = 10.5f;
constexpr float itemFontHeight = 12.5f;
// Lower font limits for labelLayout: a label with a space is broken in two once one line would
// need less than 11.0, and the two-line font then starts at 11.0 and may go down to 9.5.
constexpr float smallestOneLineFont = 11.0f, smallestTwoLineFont = 9.5f;
constexpr int labelLeft = 22;
constexpr float titleFontHeight = 14.0f;
constexpr float groupFontHeight = 12.0f;
constexpr float accordionFontHeight = 13.5f;
// Alphas on the 0 to 255 scale: 46 is about 18 %, 102 is 40 % and 76 about 30 %. The uint8 type
// selects the withAlpha overload for that scale; the float overload expects 0.0 to 1.0.
constexpr juce::uint8 selectedBandAlpha = 46;
constexpr juce::uint8 dimmedTextAlpha = 102;
constexpr juce::uint8 dimmedRuleAlpha = 76;
} // namespace

SettingsPanel::NavList::NavList (SettingsPanel& o) : owner (o)
{
    buildItems();
}

void SettingsPanel::NavList::buildItems()
{
    struct Source
    {
        bool header;
        const char* label;
        // Headers carry -1, which is not used: painting and clicks test isHeader before they touch
        // the page.
        int page;
    };
    // The order here is the order on screen and does not depend on the page numbers. A new page
    // needs an entry here to be reachable from the list.
    static const Source sources[]{
        { true, "DESIGN", -1 },
        { false, "Themes", themesPage },
        { true, "DECKS & FX", -1 },
        { false, "Deck-Layout", deckLayoutPage },
        { false, "Waveform · Beatmatching", waveformBeatPage },
        { false, "Waveform · Decks", waveformDecksPage },
        { false, "Waveform · Deck-Übersicht", waveformOverviewPage },
        { false, "Waveform · Mini & Library", waveformMiniPage },
        { false, "Meter", meterPage },
        { false, "Fader & Knobs", fadersKnobsPage },
        { false, "PAD & Stems-Decks", padsStemsPage },
        { false, "Jogwheel & Anzeige", jogwheelPage },
        { false, "Jogwheel-Ringtext", ringTextPage },
        { false, "AutoMix", autoMixPage },
        { false, "Verhalten", behaviourPage },
        { true, "SYSTEM", -1 },
        { false, "Audio-/Videostreaming", streamingPage },
        { false, "Audio", audioPage },
        { false, "MIDI", midiPage },
        { false, "Sprache", languagePage },
        { false, "Installation", installationPage },
        { false, "Über / Lizenz", aboutPage },
    };
    for (const auto& s : sources)
        items.push_back ({ s.header, tr (s.label), s.page });
}

int SettingsPanel::NavList::labelWidth (int listWidth)
{
    // The margin comes off both sides: a 200 px list leaves 200 - 44 = 156 px for text, and a list
    // narrower than 44 px gives 0 instead of a negative width.
    return juce::jmax (0, listWidth - 2 * labelLeft);
}

// Chooses font and line break together. Bold text usually runs wider than plain, so the same label
// may need one line unselected and two when selected; paint therefore asks again with the current
// state.
SettingsPanel::NavList::Label SettingsPanel::NavList::labelLayout (const juce::String& text, int width,
                                                                   bool selected)
{
    const juce::Font full (itemFontHeight, selected ? juce::Font::bold : juce::Font::plain);
    const auto oneLine = uistyle::shrunkToFit (full, text, (float)width, smallestOneLineFont);
    // The width is measured again because the font may have reached its lower limit and still be
    // too wide. A label without a space has nowhere to break and stays on one line regardless.
    if (oneLine.getStringWidthFloat (text) <= (float)width || !text.containsChar (' '))
        return { oneLine, juce::StringArray (text) };
    // The split that leaves the wider line narrowest.
    juce::StringArray best;
    float bestWidth = 0.0f;
    // Each space is tried as the break, measured at the full size because only the comparison
    // counts here. For "A B C" the candidates are "A" / "B C" and "A B" / "C"; on a tie the
    // earlier break stays, since the test is a strict less-than.
    for (int i = text.indexOfChar (' '); i >= 0; i = text.indexOfChar (i + 1, ' '))
    {
        const juce::StringArray lines (text.substring (0, i).trim(), text.substring (i + 1).trim());
        const float wider =
            juce::jmax (full.getStringWidthFloat (lines[0]), full.getStringWidthFloat (lines[1]));
        if (best.isEmpty() || wider < bestWidth)
        {
            best = lines;
            bestWidth = wider;
        }
    }
    // A font that fits the wider line also fits the other, so both lines share one size. best
    // holds two lines here because the text is known to contain a space.
    const auto& wider =
        full.getStringWidthFloat (best[0]) >= full.getStringWidthFloat (best[1]) ? best[0] : best[1];
    return { uistyle::shrunkToFit (full.withHeight (smallestOneLineFont), wider, (float)width,
                                   smallestTwoLineFont),
             best };
}

// Sums the heights of the entries before index. An index of 0 or less gives topY, one past the end
// gives the bottom edge of the list.
int SettingsPanel::NavList::itemTop (int index) const
{
    int y = topY;
    for (int i = 0; i < index && i < (int)items.size(); ++i)
        y += items[(size_t)i].isHeader ? headerHeight : itemHeight;
    return y;
}

int SettingsPanel::NavList::itemAt (int y) const
{
    int top = topY;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const int h = items[i].isHeader ? headerHeight : itemHeight;
        // The range is half-open, so a y on the border between two entries belongs to the lower
        // one and no pixel matches twice.
        if (y >= top && y < top + h)
            return (int)i;
        top += h;
    }
    return -1;
}

void SettingsPanel::NavList::mouseMove (const juce::MouseEvent& e)
{
    const int index = itemAt (e.y);
    // Moves within one entry cause no repaint. A header can become the hovered index too, but
    // paint gives it no highlight.
    if (index != hoveredIndex)
    {
        hoveredIndex = index;
        repaint();
    }
}

void SettingsPanel::NavList::mouseExit (const juce::MouseEvent&)
{
    if (hoveredIndex != -1)
    {
        hoveredIndex = -1;
        repaint();
    }
}

void SettingsPanel::NavList::mouseUp (const juce::MouseEvent& e)
{
    // The entry under the pointer at release counts, not the one where the button went down.
    const int index = itemAt (e.y);
    if (index < 0)
        return;
    const auto& item = items[(size_t)index];
    if (!item.isHeader && owner.isPageAvailable (item.page))
        owner.showPage (item.page);
}

void SettingsPanel::NavList::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (theme::colour (theme::backgroundPrimary));
    g.setColour (theme::colour (theme::borderSubtle));
    g.fillRect (w - 1, 0, 1, getHeight());

    int y = topY;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (item.isHeader)
        {
            g.setColour (theme::colour (theme::textSecondary));
            g.setFont (juce::Font (headerFontHeight, juce::Font::bold));
            g.drawText (item.label, 12, y, juce::jmax (0, w - 24), headerHeight - 3,
                        juce::Justification::bottomLeft, true);
            y += headerHeight;
            continue;
        }

        const bool available = owner.isPageAvailable (item.page);
        // An unavailable page is shown neither as selected nor as hovered, even if it is the
        // current page, so the dimmed text stands alone.
        const bool selected = available && item.page == owner.getCurrentPage();
        const bool hovered = available && !selected && (int)i == hoveredIndex;
        const juce::Rectangle<float> band (6.0f, (float)y + 2.0f, (float)juce::jmax (0, w - 12), 24.0f);
        const auto accent = theme::colour (theme::accentPrimary);
        if (selected)
        {
            g.setColour (accent.withAlpha (selectedBandAlpha));
            g.fillRoundedRectangle (band, 4.0f);
            g.setColour (accent);
            g.fillRoundedRectangle (6.0f, (float)y + 2.0f, 3.0f, 24.0f, 1.5f);
        }
        else if (hovered)
        {
            g.setColour (theme::colour (theme::backgroundPanelActive));
            g.fillRoundedRectangle (band, 4.0f);
        }

        auto text = theme::colour (selected ? theme::textPrimary : theme::textSecondary);
        if (!available)
            text = text.withAlpha (dimmedTextAlpha);
        g.setColour (text);
        const auto label = labelLayout (item.label, labelWidth (w), selected);
        g.setFont (label.font);
        // Rounded up so that a fractional font height does not cut the glyphs. One or two lines
        // form a block centred in the row and capped at itemHeight: two lines of 14 px ask for 28
        // px and get less if the row is lower.
        const int lineHeight = (int)std::ceil (label.font.getHeight());
        auto box = juce::Rectangle<int> (labelLeft, y, labelWidth (w), itemHeight)
                       .withSizeKeepingCentre (labelWidth (w),
                                               juce::jmin (itemHeight, lineHeight * label.lines.size()));
        for (const auto& line : label.lines)
            g.drawText (line, box.removeFromTop (lineHeight), juce::Justification::centredLeft, false);
        y += itemHeight;
    }
}

//==============================================================================
SettingsPanel::SectionTitle::SectionTitle (const juce::String& t) : title (t) {}

void SettingsPanel::SectionTitle::paint (juce::Graphics& g)
{
    g.setColour (isEnabled() ? theme::colour (theme::textPrimary)
                             : theme::colour (theme::textSecondary).withAlpha (dimmedTextAlpha));
    g.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    g.drawText (title, getLocalBounds(), juce::Justification::centredLeft, true);
}

SettingsPanel::GroupHeader::GroupHeader (const juce::String& c) : caption (c) {}

void SettingsPanel::GroupHeader::paint (juce::Graphics& g)
{
    constexpr int textPad = 6;
    constexpr int rightReserve = 20;
    constexpr int ruleGap = 8;
    const int w = getWidth();
    const int h = getHeight();
    const juce::Font font (groupFontHeight, juce::Font::bold);
    const int tw = (int)std::ceil (font.getStringWidthFloat (caption));
    // The caption gets its text width plus padding but leaves 20 px for the rule. With w = 200, a
    // 120 px caption gives t = 126 and a rule from 134 to 200; a 300 px caption is cut to t = 180
    // and the rule runs from 188.
    const int t = juce::jmax (0, juce::jmin (juce::jmin (tw + textPad, w - rightReserve), w));
    const bool enabled = isEnabled();

    g.setFont (font);
    g.setColour (enabled ? theme::colour (theme::accentPrimary)
                         : theme::colour (theme::textSecondary).withAlpha (dimmedTextAlpha));
    g.drawText (caption, 0, 4, t, juce::jmax (0, h - 8), juce::Justification::centredLeft, true);

    const int x = t + juce::jmin (w - t, ruleGap);
    const int y = juce::jmax (0, h - 8) / 2 + 4;
    if (w - x > 0)
    {
        const auto rule = theme::colour (theme::borderSubtle);
        g.setColour (enabled ? rule : rule.withAlpha (dimmedRuleAlpha));
        g.fillRect (x, y, w - x, 1);
    }
}

//==============================================================================
SettingsPanel::JogwheelAccordionHeader::JogwheelAccordionHeader (SettingsPanel& o, int d)
    : juce::Button ("Jogwheel " + juce::String (d + 1)), deck (d), owner (o)
{
    setButtonText ("Jogwheel " + juce::String (d + 1));
    // The separator holds non-ASCII bytes, so it needs fromUTF8; the plain char constructor of
    // juce::String expects ASCII.
    setTooltip (getButtonText() + juce::String::fromUTF8 (" \xe2\x80\x93 ") + tr ("Einstellungen"));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

bool SettingsPanel::JogwheelAccordionHeader::isOpen() const
{
    // Both conditions live outside the header, so whoever changes them must repaint the headers,
    // as jogHeaderClicked and selectJogSettingsDeck do.
    return owner.isJogSettingsExpanded() && deck == settings::clampDeck (settings::jogSettingsDeck.load());
}

void SettingsPanel::JogwheelAccordionHeader::clicked()
{
    owner.jogHeaderClicked (deck);
}

void SettingsPanel::JogwheelAccordionHeader::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    constexpr float hoverBrighten = 0.07f;
    constexpr float downBrighten = 0.03f;
    const bool open = isOpen();
    const float w = (float)getWidth();
    const float h = (float)getHeight();

    auto background = theme::colour (open ? theme::backgroundPanelActive : theme::backgroundPanel);
    if (highlighted)
        background = background.brighter (down ? downBrighten : hoverBrighten);
    // The half-pixel offset puts the 1 px outline of a closed header exactly on one pixel row or
    // column instead of smearing it over two.
    const juce::Rectangle<float> box (0.5f, 2.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 5.0f));
    g.setColour (background);
    g.fillRoundedRectangle (box, 5.0f);
    if (open)
    {
        g.setColour (theme::colour (theme::accentPrimary));
        g.drawRoundedRectangle (box, 5.0f, 1.5f);
    }
    else
    {
        g.setColour (theme::colour (theme::borderSubtle));
        g.drawRoundedRectangle (box, 5.0f, 1.0f);
    }

    // Both arrows are centred on x = 19 and on the middle of the header, so the arrow turns in
    // place: down when open, right when closed.
    const float m = h / 2.0f;
    juce::Path chevron;
    if (open)
    {
        chevron.startNewSubPath (14.0f, m - 3.0f);
        chevron.lineTo (19.0f, m + 3.0f);
        chevron.lineTo (24.0f, m - 3.0f);
    }
    else
    {
        chevron.startNewSubPath (16.0f, m - 5.0f);
        chevron.lineTo (22.0f, m);
        chevron.lineTo (16.0f, m + 5.0f);
    }
    g.setColour (theme::colour (open ? theme::accentPrimary : theme::textSecondary));
    g.strokePath (chevron,
                  juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (theme::colour (open ? theme::textPrimary : theme::textSecondary));
    g.setFont (juce::Font (accordionFontHeight, juce::Font::bold));
    g.drawText (getButtonText(), 42, 2, juce::jmax (0, getWidth() - 42), juce::jmax (0, getHeight() - 4),
                juce::Justification::centredLeft, true);
}
