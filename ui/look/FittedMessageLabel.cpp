/*
 * Lays out a message so that it fits the label's box, and draws it. Everything comes from fit(),
 * which shrinks the font step by step, then shortens the text if that was not enough, and finally
 * places the result vertically. Nothing is cached: painting and both getters run fit() again, so
 * they agree with the current text, font and size.
 */
#include "ui/look/FittedMessageLabel.h"

namespace ui
{
namespace
{
constexpr float fontStep = 0.5f;

juce::GlyphArrangement layOut (const juce::String& text, const juce::Font& font,
                               juce::Justification justification, juce::Rectangle<float> area)
{
    // The y passed is the first line's baseline, hence the ascent. Vertical placement is left to
    // fit(), which knows the final height.
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, area.getX(), area.getY() + font.getAscent(), area.getWidth(),
                             justification.getOnlyHorizontalFlags());
    return glyphs;
}

// Lines times the line height: the text's height whatever its glyphs reach.
float heightOf (juce::GlyphArrangement& glyphs, const juce::Font& font)
{
    if (glyphs.getNumGlyphs() == 0)
        return 0.0f;
    // Three lines of a 14 px font with baselines at 10, 24 and 38 give 28 + 14 = 42.
    const float first = glyphs.getGlyph (0).getBaselineY();
    const float last = glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getBaselineY();
    return last - first + font.getHeight();
}
} // namespace

FittedMessageLabel::Fitted FittedMessageLabel::fit() const
{
    const auto area = getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
    const auto text = getText().trim();
    const auto justification = getJustificationType();
    Fitted result;
    if (text.isEmpty() || area.isEmpty())
        return result;

    auto font = getFont();
    // A font already smaller than the minimum is its own floor, so it is neither enlarged nor
    // shrunk.
    const float floor = juce::jmin (font.getHeight(), minFontHeight);
    result.text = text;
    for (;;)
    {
        result.glyphs = layOut (text, font, justification, area);
        result.height = heightOf (result.glyphs, font);
        // Stops before a step would pass the floor: 10 goes to 9.5 and 9, while 9.8 ends at 9.3.
        if (result.height <= area.getHeight() || font.getHeight() - fontStep < floor)
            break;
        font = font.withHeight (font.getHeight() - fontStep);
    }
    if (result.height > area.getHeight())
    {
        // The longest start, cut after a word, that fits together with the ellipsis.
        const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
        const auto shortened = [&] (int length) { return text.substring (0, length).trimEnd() + ellipsis; };
        const auto fits = [&] (int length)
        {
            auto glyphs = layOut (shortened (length), font, justification, area);
            return heightOf (glyphs, font) <= area.getHeight();
        };
        // Binary search for the longest start that fits. The middle is rounded up, as low = 4 and
        // high = 5 would otherwise try 4 forever.
        int low = 0, high = text.length();
        while (low < high)
        {
            const int middle = (low + high + 1) / 2;
            if (fits (middle))
                low = middle;
            else
                high = middle - 1;
        }
        int length = low;
        // Back to the end of a whole word; if the first word alone is too long, it is cut inside.
        while (length > 0 && length < text.length() && !juce::CharacterFunctions::isWhitespace (text[length]))
            --length;
        if (length == 0)
            length = low;
        result.text = shortened (length);
        result.glyphs = layOut (result.text, font, justification, area);
        result.height = heightOf (result.glyphs, font);
    }

    float y = area.getY();
    // Text still too tall starts at the top edge, so its beginning stays visible.
    if (justification.testFlags (juce::Justification::verticallyCentred))
        y += juce::jmax (0.0f, area.getHeight() - result.height) / 2.0f;
    else if (justification.testFlags (juce::Justification::bottom))
        y += juce::jmax (0.0f, area.getHeight() - result.height);
    result.glyphs.moveRangeOfGlyphs (0, -1, 0.0f, y - area.getY());
    result.bounds = { area.getX(), y, area.getWidth(), juce::jmin (result.height, area.getHeight()) };
    return result;
}

juce::Rectangle<float> FittedMessageLabel::getTextBounds() const
{
    return fit().bounds;
}

juce::String FittedMessageLabel::getShownText() const
{
    return fit().text;
}

void FittedMessageLabel::textWasChanged()
{
    setTooltip (getText());
    juce::Label::textWasChanged();
}

void FittedMessageLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));
    // The open editor shows the text itself.
    if (isBeingEdited())
        return;
    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    auto fitted = fit();
    fitted.glyphs.draw (g);
}
} // namespace ui
