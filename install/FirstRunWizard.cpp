/*
 * Shows the first-start page, where the user picks a language and chooses between installing and
 * staying portable. The constructor fills the controls, sets English or the first listed language
 * and then calls updateTexts() and updateOptionsEnabled(), which the controls' callbacks run again
 * on each change. The language applies at once, while the other choices are just read in finish().
 * That method hands language code, install flag and options to onFinished; the page itself
 * installs nothing.
 */
#include "install/FirstRunWizard.h"

#include "settings/ThemeManager.h"

namespace
{
// Cuts a row off the top and shrinks area by it. With 20 pixels left, a row of 34 gets 20 and the
// rows after it get height 0.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}
} // namespace

FirstRunWizard::FirstRunWizard() : languageTable (Localisation::languages())
{
    for (auto* label :
         { &title, &intro, &languageCaption, &installCaption, &installDescription, &portableDescription })
    {
        addAndMakeVisible (*label);
        label->setInterceptsMouseClicks (false, false);
    }
    for (auto* label : { &intro, &installDescription, &portableDescription })
        label->setJustificationType (juce::Justification::topLeft);

    addAndMakeVisible (languageChoice);
    // Item ids are the table index plus one, because a ComboBox uses 0 for no selection. An entry
    // without a name is skipped but keeps its number, so ids still lead back to the right table
    // row.
    for (size_t i = 0; i < languageTable.size(); ++i)
    {
        const auto name = juce::String::fromUTF8 (languageTable[i].nativeName);
        if (name.isNotEmpty())
            languageChoice.addItem (name, (int)i + 1);
    }
    for (size_t i = 0; i < languageTable.size(); ++i)
        if (languageTable[i].id == englishId)
        {
            languageChoice.setSelectedId ((int)i + 1, juce::dontSendNotification);
            break;
        }
    // If English is not in the table or was skipped above, nothing is selected yet, and the first
    // item is taken.
    if (languageChoice.getSelectedId() == 0 && languageChoice.getNumItems() > 0)
        languageChoice.setSelectedItemIndex (0, juce::dontSendNotification);

    // The selections above send no notification and onChange is not set yet, so the starting
    // language has to be applied by hand, before updateTexts() below fetches its texts.
    Localisation::instance().setLanguage (selectedLanguageId());
    languageChoice.onChange = [this]
    {
        Localisation::instance().setLanguage (selectedLanguageId());
        updateTexts();
    };

    // The shared group id makes the two buttons exclude each other. Both run the same update,
    // which reads installChoice, so it does not matter which one was clicked.
    for (auto* choice : { &installChoice, &portableChoice })
    {
        addAndMakeVisible (*choice);
        choice->setRadioGroupId (radioGroup);
        choice->onClick = [this] { updateOptionsEnabled(); };
    }
    installChoice.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (desktopOption);
    // Pinning has no counterpart on the Linux desktops: the option stays off and hidden.
    addChildComponent (pinOption);
    // Without a desktop folder install writes no desktop link, so it is not ticked.
    desktopFolder = appinstall::hasDesktopFolder();
    // The folder is looked up once here. updateTexts() and updateOptionsEnabled() read the stored
    // result, so both must come after this.
    desktopOption.setToggleState (desktopFolder, juce::dontSendNotification);

    addAndMakeVisible (finishButton);
    finishButton.onClick = [this] { finish(); };

    updateTexts();
    updateOptionsEnabled();
    // Setting the size triggers resized(), which places the children added above.
    setSize (wizardWidth, wizardHeight);
}

FirstRunWizard::~FirstRunWizard() = default;

// Choosing portable greys out the desktop option but leaves its tick, so it is still there when
// the user switches back to installing.
void FirstRunWizard::updateOptionsEnabled()
{
    desktopOption.setEnabled (desktopFolder && installChoice.getToggleState());
    pinOption.setEnabled (false);
}

void FirstRunWizard::updateTexts()
{
    title.setText (tr ("Willkommen! Kurze Einrichtung."), juce::dontSendNotification);
    intro.setText (
        tr ("Sprache wählen und entscheiden, ob Kelvo Pro portabel bleiben oder installiert werden soll."),
        juce::dontSendNotification);
    // The colon is added after translation, so the lookup key is the bare word.
    languageCaption.setText (tr ("Sprache") + ":", juce::dontSendNotification);
    installCaption.setText (tr ("Installation"), juce::dontSendNotification);
    installChoice.setButtonText (tr ("Installieren (empfohlen)"));
    installDescription.setText (tr ("Kopiert die App, legt Verknüpfungen an und erscheint im Startmenü."),
                                juce::dontSendNotification);
    portableChoice.setButtonText (tr ("Portabel verwenden"));
    portableDescription.setText (tr ("App bleibt hier liegen (z. B. USB-Stick). Später jederzeit über die "
                                     "Einstellungen installierbar."),
                                 juce::dontSendNotification);
    desktopOption.setButtonText (desktopFolder ? tr ("Desktop-Verknüpfung")
                                               : tr ("Desktop-Verknüpfung (kein Desktop-Ordner)"));
    pinOption.setButtonText (tr ("An Taskleiste anheften"));
    finishButton.setButtonText (tr ("Fertig"));

    // Label colours are copied from the theme at this point, unlike those in paint(), which are
    // fetched on each drawing.
    title.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    for (auto* label :
         { &intro, &languageCaption, &installCaption, &installDescription, &portableDescription })
        label->setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    title.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    installDescription.setFont (juce::Font (descriptionFontHeight));
    portableDescription.setFont (juce::Font (descriptionFontHeight));
    repaint();
}

// Reverses the id scheme of the constructor: item 3 gives the id of languageTable[2]. No
// selection, which is 0, or a number beyond the table gives English.
int FirstRunWizard::selectedLanguageId() const
{
    const auto item = languageChoice.getSelectedId();
    if (item >= 1 && item <= (int)languageTable.size())
        return languageTable[(size_t)item - 1].id;
    return englishId;
}

void FirstRunWizard::finish()
{
    // The options are passed as ticked even for portable use: with the desktop box ticked and
    // portable chosen, install is false and desktopShortcut true. The receiver has to look at
    // install first.
    const bool install = installChoice.getToggleState();
    appinstall::Options options;
    options.desktopShortcut = desktopOption.getToggleState();
    options.pinToTaskbar = pinOption.getToggleState();

    // Stays "de" if no table entry has the selected id.
    juce::String code ("de");
    const auto id = selectedLanguageId();
    for (const auto& entry : languageTable)
        if (entry.id == id)
        {
            code = entry.code;
            break;
        }

    if (onFinished)
        onFinished (code, install, options);
}

void FirstRunWizard::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (headingFontHeight, juce::Font::bold));
    // The heading is drawn, not a label, and takes the space of the empty first row in resized(),
    // 36 pixels high. Changing headingHeight means checking that row too. The jmax calls keep the
    // sizes from going negative in a tiny window.
    const auto width = juce::jmax (0, getWidth() - 2 * margin);
    const auto height = juce::jmax (0, juce::jmin (headingHeight, getHeight() - 2 * margin));
    g.drawText ("Kelvo Pro", margin, margin, width, height, juce::Justification::centredLeft, true);
}

void FirstRunWizard::resized()
{
    auto area = juce::Rectangle<int> (margin, margin, juce::jmax (0, getWidth() - 2 * margin),
                                      juce::jmax (0, getHeight() - 2 * margin));
    // Keeps the full area, since the rows below eat up area while the finish button is aligned to
    // the whole.
    const auto inner = area;

    struct Row
    {
        juce::Component* component;
        int height;
        int maxWidth;
    };
    // Rows run from top to bottom; nullptr is a gap, and a maxWidth of 0 means full width. The
    // heights add up to 284, and the desktop option's 22 make 306 pixels between the margins
    // before the finish button gets any room.
    const Row rows[] = {
        { nullptr, 36, 0 },
        { &title, 22, 0 },
        { nullptr, 2, 0 },
        { &intro, 34, 0 },
        { nullptr, 10, 0 },
        { &languageCaption, 18, 0 },
        { &languageChoice, 30, languageWidth },
        { nullptr, 16, 0 },
        { &installCaption, 18, 0 },
        { nullptr, 4, 0 },
        { &installChoice, 26, 0 },
        { &installDescription, 16, 0 },
        { nullptr, 4, 0 },
        { &portableChoice, 26, 0 },
        { &portableDescription, 16, 0 },
        { nullptr, 6, 0 },
    };
    for (const auto& row : rows)
    {
        auto r = takeTop (area, row.height);
        if (row.component != nullptr)
            row.component->setBounds (row.maxWidth > 0 ? r.withWidth (juce::jmin (row.maxWidth, r.getWidth()))
                                                       : r);
    }

    // The pin option is hidden, so the desktop option has the row and room for its longer text.
    desktopOption.setBounds (takeTop (area, 22));

    const auto w = juce::jmin (finishWidth, inner.getWidth());
    // The height is limited to what the rows left over, so the button, anchored at the bottom
    // right, shrinks instead of covering them.
    const auto h = juce::jmin (finishHeight, area.getHeight());
    finishButton.setBounds (inner.getRight() - w, inner.getBottom() - h, w, h);
}
