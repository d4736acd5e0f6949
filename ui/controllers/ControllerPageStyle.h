#pragma once

// Small shared habits of the controller pages: caption labels, placeholders and the table rows'
// background.

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/FallbackTypeface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace controllerpages
{
inline constexpr float smallFontHeight = 12.0f;
inline constexpr juce::uint8 oddRowAlpha = 0x73;

inline void setCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (smallFontHeight));
    label.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
}

inline void setPlaceholder (juce::TextEditor& editor, const juce::String& text)
{
    editor.setTextToShowWhenEmpty (text, theme::colour (theme::textSecondary));
}

inline juce::Colour rowBackground (int row, bool selected)
{
    if (selected)
        return theme::colour (theme::backgroundPanelActive);
    if (row % 2 != 0)
        return theme::colour (theme::backgroundPanelActive).withAlpha (oddRowAlpha);
    return theme::colour (theme::backgroundPanel);
}

inline void drawCellText (juce::Graphics& g, const juce::String& text, juce::Colour colour, int width,
                          int height)
{
    constexpr int inset = 6;
    g.setColour (colour);
    g.setFont (juce::Font (smallFontHeight));
    g.drawText (text, inset, 0, width - 2 * inset, height, juce::Justification::centredLeft, true);
}

// Reports, logs and XML in the monospaced face, unless the interface's language is written in a
// script that face lacks (Thai, Devanagari, Japanese, Korean, Chinese): then in the default face,
// whose chain of families has every script, so that the language's letters are no empty boxes.
inline juce::Font codeFont (float height)
{
    const auto code = Localisation::languageCode (Localisation::instance().getLanguage());
    const auto base = code.upToFirstOccurrenceOf ("-", false, false);
    for (const auto& f : FallbackTypeface::scriptFamilies())
        if (juce::StringArray::fromTokens (f.languages, " ", "").contains (base))
            return juce::Font (height);
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

// Every list box of a page says "(keine Auswahl)" in the interface's language when it has no
// items: the framework's own text is English.
inline void setNoChoicesTexts (juce::Component& page)
{
    if (auto* box = dynamic_cast<juce::ComboBox*> (&page))
        box->setTextWhenNoChoicesAvailable (tr ("(keine Auswahl)"));
    for (auto* child : page.getChildren())
        setNoChoicesTexts (*child);
}

// The documents folder, or an empty file when the system has none.
inline juce::File inDocuments (const juce::String& name)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents == juce::File() ? juce::File::getCurrentWorkingDirectory().getChildFile (name)
                                     : documents.getChildFile (name);
}
} // namespace controllerpages
