/*
 * Binds each setting row's control to a live value that the row points to but does not own, so the
 * value must outlive the row or the row must be pointed elsewhere first. Data runs both ways: a
 * user's edit is stored in the value and then announced through the row's change action, while
 * refresh() copies the value back into the control without notification, so showing a value never
 * counts as an edit. Shared helpers keep captions and controls in the same columns. The button
 * rows at the end hold no value and just run the actions given to them.
 */
#include "ui/settings/SettingsRows.h"

#include "settings/Localisation.h"

namespace settingsrows
{
// The caption keeps a margin of captionX on both sides and grows no wider than captionMaxWidth.
// The lower limit of 0 covers rows that are narrower than their margins or not laid out yet.
juce::Rectangle<int> captionArea (int width, int height)
{
    return { captionX, 0, juce::jmax (0, juce::jmin (width - 2 * captionX, captionMaxWidth)),
             juce::jmax (0, height) };
}

// Runs from controlX to the row's right edge with 2 pixels free above and below: a row 30 high
// gives a control 26 high at y = 2.
juce::Rectangle<int> controlArea (int width, int height)
{
    return { controlX, 2, juce::jmax (0, width - controlX), juce::jmax (0, height - 4) };
}

// Colour and enabled state are read at each paint, so a new theme or a disabled row shows at the
// next repaint without anything being stored in the row.
void paintCaption (juce::Graphics& g, const juce::Component& row, const juce::String& caption,
                   juce::Rectangle<int> area)
{
    auto colour = theme::colour (theme::textPrimary);
    if (!row.isEnabled())
        colour = colour.withAlpha (disabledCaptionAlpha);
    g.setColour (colour);
    g.setFont (juce::Font (captionFontHeight));
    // A long caption (a kind name with its " — Größe", or a longer language) is narrowed a little
    // before it loses its end to an ellipsis.
    constexpr float minCaptionScale = 0.8f;
    g.drawFittedText (caption, area, juce::Justification::centredLeft, 1, minCaptionScale);
}

namespace
{
// Common setup for both kinds of slider row. The range must be set before the value, because a
// slider limits its value to the range it has at that time. The callers attach their onValueChange
// afterwards, so the starting value is not reported as an edit.
void setUpSlider (juce::Slider& slider, double minimum, double maximum, double step, double value,
                  int boxWidth, int decimals)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setRange (minimum, maximum, step);
    slider.setValue (value, juce::dontSendNotification);
    // Turning the wheel over a slider is meant for the page: it must scroll the viewport and not
    // change a setting in passing.
    slider.setScrollWheelEnabled (false);
    slider.getProperties().set ("slimSlider", true);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, textBoxHeight);
    // setRange derives a number of decimals from the step, so the wanted number is set after it.
    slider.setNumDecimalPlacesToDisplay (decimals);
}

// The first two of three buttons are a third of the width less the gaps; the third takes the rest.
void layoutThreeButtons (juce::Component& row, juce::TextButton (&buttons)[3])
{
    constexpr int gap = 6;
    auto area = juce::Rectangle<int> (captionX, 2, juce::jmax (0, row.getWidth() - 2 * captionX),
                                      juce::jmax (0, row.getHeight() - 4));
    // Integer division can leave a remainder, which the third button takes up: with an area 500
    // wide, each of the first two gets (500 - 12) / 3 = 162 and the last one 164, so the row still
    // ends flush at the right margin.
    const int each = (area.getWidth() - 2 * gap) / 3;
    buttons[0].setBounds (area.removeFromLeft (each));
    area.removeFromLeft (gap);
    buttons[1].setBounds (area.removeFromLeft (each));
    area.removeFromLeft (gap);
    buttons[2].setBounds (area);
}

// Texts and actions are matched to the buttons by position. The array references fix the length at
// three at compile time. The actions are moved out, so the caller's array must not be used
// afterwards.
void setUpButtons (juce::Component& row, juce::TextButton (&buttons)[3], const char* const (&texts)[3],
                   std::function<void()> (&actions)[3])
{
    for (int i = 0; i < 3; ++i)
    {
        buttons[i].setButtonText (tr (texts[i]));
        buttons[i].onClick = std::move (actions[i]);
        row.addAndMakeVisible (buttons[i]);
    }
}
} // namespace
} // namespace settingsrows

using namespace settingsrows;

//==============================================================================
SettingsPanel::FloatRow::FloatRow (SettingsPanel& o, const ThemeManager::FloatProperty& p)
    : property (&p), owner (&o)
{
    constexpr int decimals = 2;
    setUpSlider (slider, p.minimum, p.maximum, p.step, theme::value (*p.value), floatTextBoxWidth, decimals);
    // Writes into the theme property itself. This row has no change action of its own; the panel
    // is told through noteAutoSave. The slider works in double, the property in float.
    slider.onValueChange = [this]
    {
        property->value->store ((float)slider.getValue());
        owner->noteAutoSave();
    };
    addAndMakeVisible (slider);
}

// The property holds the untranslated label, so it is translated here; the choice, slider and text
// rows draw the caption they were given.
void SettingsPanel::FloatRow::paint (juce::Graphics& g)
{
    paintCaption (g, *this, tr (property->label), captionArea (getWidth(), getHeight()));
}

void SettingsPanel::FloatRow::resized()
{
    slider.setBounds (controlArea (getWidth(), getHeight()));
}

// A value outside the property's range is shown at the nearest limit, while the value itself stays
// as it is until the user moves the slider.
void SettingsPanel::FloatRow::refresh()
{
    slider.setValue (theme::value (*property->value), juce::dontSendNotification);
}

//==============================================================================
SettingsPanel::ToggleRow::ToggleRow (const juce::String& c, std::atomic<bool>& v,
                                     std::function<void()> change)
    : caption (c), value (&v), onChange (std::move (change))
{
    // The caption is the button's own text, which makes the text clickable too and is why this row
    // paints no caption.
    toggle.setButtonText (caption);
    toggle.setToggleState (value->load(), juce::dontSendNotification);
    // A toggle button flips its state before onClick runs, so getToggleState already gives the new
    // state. The value is stored before the change action, which may read it.
    toggle.onClick = [this]
    {
        value->store (toggle.getToggleState());
        if (onChange != nullptr)
            onChange();
    };
    addAndMakeVisible (toggle);
}

void SettingsPanel::ToggleRow::resized()
{
    auto area = juce::Rectangle<int> (captionX, 0, juce::jmax (0, getWidth() - 2 * captionX), getHeight());
    // A component starts out invisible, so rows that never show their info button give the toggle
    // the full width. The limits with jmin keep a narrow row from giving away more width than it
    // has.
    if (infoButton.isVisible())
    {
        const auto slot = area.removeFromRight (juce::jmin (area.getWidth(), infoSlot));
        infoButton.setBounds (slot.getX() + (slot.getWidth() - infoSize) / 2, (getHeight() - infoSize) / 2,
                              infoSize, infoSize);
        area.removeFromRight (juce::jmin (area.getWidth(), infoGap));
    }
    toggle.setBounds (area);
}

void SettingsPanel::ToggleRow::refresh()
{
    toggle.setToggleState (value->load(), juce::dontSendNotification);
}

//==============================================================================
SettingsPanel::ChoiceRow::ChoiceRow (const juce::String& c, const juce::StringArray& choices,
                                     std::atomic<int>& v, std::function<void()> change, int first)
    : caption (c), value (&v), onChange (std::move (change)), firstValue (first), choiceCount (choices.size())
{
    // Three numbers are in play: the position in the list, the item id (position + 1) and the
    // stored value (position + firstValue). With firstValue 1, a stored 3 is position 2 and id 3,
    // and picking id 2 stores 2. Empty choices are left out but keep their position, so the ids
    // after a gap do not shift.
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].isNotEmpty())
            box.addItem (choices[i], i + 1);
    box.setScrollWheelEnabled (false);
    // A stored value beyond the list shows the nearest end: with three choices and firstValue 0, a
    // stored 7 selects id 3. The inner jmax keeps the limits in order when the list is empty. The
    // stored value is not corrected until the user picks something.
    box.setSelectedId (juce::jlimit (0, juce::jmax (0, choiceCount - 1), value->load() - firstValue) + 1,
                       juce::dontSendNotification);
    box.onChange = [this]
    {
        value->store (box.getSelectedId() - 1 + firstValue);
        if (onChange != nullptr)
            onChange();
    };
    addAndMakeVisible (box);
}

void SettingsPanel::ChoiceRow::paint (juce::Graphics& g)
{
    paintCaption (g, *this, caption, captionArea (getWidth(), getHeight()));
}

void SettingsPanel::ChoiceRow::resized()
{
    box.setBounds (controlArea (getWidth(), getHeight()));
}

// Reads through the pointer again, so this also shows the right entry after the row has been
// pointed at another deck's field. The change action does not run.
void SettingsPanel::ChoiceRow::refresh()
{
    // Clamped to the choices' positions, as at construction: a gap in the choices must not hide
    // the last one.
    box.setSelectedId (juce::jlimit (1, juce::jmax (1, choiceCount), value->load() - firstValue + 1),
                       juce::dontSendNotification);
}

//==============================================================================
SettingsPanel::SliderRow::SliderRow (const juce::String& c, std::atomic<double>& v, double minimum,
                                     double maximum, double step, int decimals, const juce::String& suffix,
                                     std::function<void()> change)
    : caption (c), value (&v), onChange (std::move (change))
{
    // The unit suffix is display text; the stored value remains the plain number.
    setUpSlider (slider, minimum, maximum, step, value->load(), sliderTextBoxWidth, juce::jmax (0, decimals));
    if (slider.getTextValueSuffix() != suffix)
        slider.setTextValueSuffix (suffix);
    // By default a slider reports each step of a drag, so the value and the change action follow
    // the movement and do not wait for the release. Change actions should therefore be cheap
    // enough to run many times in a row.
    slider.onValueChange = [this]
    {
        value->store (slider.getValue());
        if (onChange != nullptr)
            onChange();
    };
    addAndMakeVisible (slider);
}

void SettingsPanel::SliderRow::paint (juce::Graphics& g)
{
    paintCaption (g, *this, caption, captionArea (getWidth(), getHeight()));
}

void SettingsPanel::SliderRow::resized()
{
    slider.setBounds (controlArea (getWidth(), getHeight()));
}

// Silent, as otherwise showing a reloaded value would store it again and run the group's change
// action.
void SettingsPanel::SliderRow::refresh()
{
    slider.setValue (value->load(), juce::dontSendNotification);
}

//==============================================================================
SettingsPanel::StringChoiceRow::StringChoiceRow (const juce::String& c, const juce::StringArray& list,
                                                 juce::String& v, std::function<void()> change)
    : caption (c), choices (list), value (&v), onChange (std::move (change))
{
    // Id 1 is reserved for the standard entry, which stands for an empty value; the choice at
    // position i therefore gets id i + 2.
    if (const auto standard = tr ("(Standard)"); standard.isNotEmpty())
        box.addItem (standard, 1);
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].isNotEmpty())
            box.addItem (choices[i], i + 2);
    box.setScrollWheelEnabled (false);
    box.setSelectedId (idForValue(), juce::dontSendNotification);
    box.onChange = [this]
    {
        // Id 4 stores choices[2]. Id 1, or 0 for no selection, stores an empty string, which
        // idForValue maps back to the standard entry.
        const int id = box.getSelectedId();
        *value = id >= 2 ? choices[id - 2] : juce::String();
        if (onChange != nullptr)
            onChange();
    };
    addAndMakeVisible (box);
}

// The comparison is case-sensitive. A stored text that is not among the choices shows as the
// standard entry, but the text itself is kept until the user chooses again.
int SettingsPanel::StringChoiceRow::idForValue() const
{
    if (value->isEmpty())
        return 1;
    const int index = choices.indexOf (*value, false);
    return index >= 0 ? index + 2 : 1;
}

void SettingsPanel::StringChoiceRow::paint (juce::Graphics& g)
{
    paintCaption (g, *this, caption, captionArea (getWidth(), getHeight()));
}

void SettingsPanel::StringChoiceRow::resized()
{
    box.setBounds (controlArea (getWidth(), getHeight()));
}

void SettingsPanel::StringChoiceRow::refresh()
{
    box.setSelectedId (idForValue(), juce::dontSendNotification);
}

//==============================================================================
SettingsPanel::TextRow::TextRow (const juce::String& c, juce::String& v, std::function<void()> change)
    : caption (c), value (&v), onChange (std::move (change))
{
    editor.setMultiLine (false);
    // Escape (and Return) go on to the window, so that Escape closes it as from any other row.
    editor.setEscapeAndReturnKeysConsumed (false);
    // TextEditor::setText takes a bool for whether to send a change message; dontSendNotification
    // is 0 and converts to false.
    editor.setText (*value, juce::dontSendNotification);
    editor.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::backgroundPrimary));
    editor.setColour (juce::TextEditor::textColourId, theme::colour (theme::textPrimary));
    // Runs on each edit of the text and not on Return or loss of focus, so half-typed text is
    // stored and announced as well.
    editor.onTextChange = [this]
    {
        *value = editor.getText();
        if (onChange != nullptr)
            onChange();
    };
    addAndMakeVisible (editor);
}

void SettingsPanel::TextRow::paint (juce::Graphics& g)
{
    paintCaption (g, *this, caption, captionArea (getWidth(), getHeight()));
}

void SettingsPanel::TextRow::resized()
{
    editor.setBounds (controlArea (getWidth(), getHeight()));
}

// Replaces whatever is in the editor with the stored text, without running the change action.
void SettingsPanel::TextRow::refresh()
{
    editor.setText (*value, juce::dontSendNotification);
}

//==============================================================================
SettingsPanel::FolderRow::FolderRow (const juce::String& c, juce::String& v,
                                     std::function<juce::String()> text, std::function<void()> change)
    : caption (c), value (&v), shownText (std::move (text)), onChange (std::move (change))
{
    chooseButton.setButtonText (tr ("Wählen…"));
    standardButton.setButtonText (tr ("Standard"));
    chooseButton.onClick = [this] { pickFolder(); };
    // Going back to the standard folder means clearing the value. The repaint comes after the
    // change action, because shownText may give a different text once the change has been applied.
    standardButton.onClick = [this]
    {
        *value = juce::String();
        if (onChange != nullptr)
            onChange();
        repaint();
    };
    addAndMakeVisible (chooseButton);
    addAndMakeVisible (standardButton);
}

// Takes the parts off the right end in turn: standard button, gap of 4, choose button, gap of 8.
// What is left becomes pathArea, which paint uses, so the path shrinks first in a narrow row and
// each jmin stops at the width still available.
void SettingsPanel::FolderRow::resized()
{
    constexpr int smallGap = 4;
    constexpr int largeGap = 8;
    auto area = controlArea (getWidth(), getHeight());
    standardButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), standardWidth)));
    area.removeFromRight (juce::jmin (area.getWidth(), smallGap));
    chooseButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), chooseWidth)));
    area.removeFromRight (juce::jmin (area.getWidth(), largeGap));
    pathArea = area;
}

// With shownText set, the row can show something other than the raw value, for instance when the
// value is empty.
juce::String SettingsPanel::FolderRow::shownPath() const
{
    return shownText != nullptr ? shownText() : *value;
}

void SettingsPanel::FolderRow::paint (juce::Graphics& g)
{
    constexpr float pathFontHeight = 11.0f;
    constexpr float minSqueeze = 0.8f;
    paintCaption (g, *this, caption, captionArea (getWidth(), getHeight()));
    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (juce::Font (pathFontHeight));
    g.drawFittedText (shownPath(), pathArea, juce::Justification::centredLeft, 1, minSqueeze);
}

// The stored text is taken as it is; createFileWithoutCheckingPath does not assert when it is not
// an absolute path.
juce::File SettingsPanel::FolderRow::startFolder() const
{
    if (value->isNotEmpty())
        return juce::File::createFileWithoutCheckingPath (*value);
    // The XDG music folder.
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

// Opens the folder dialog and returns at once; the result arrives later through take. The settings
// window, and the row with it, may be gone by then, so the callback holds a SafePointer and drops
// the result if the row no longer exists.
void SettingsPanel::FolderRow::pickFolder()
{
    juce::Component::SafePointer<FolderRow> safeThis (this);
    auto take = [safeThis] (const juce::File& result)
    {
        if (auto* row = safeThis.getComponent())
            row->takeChosen (result);
    };
    // A chooseFolder function, when set, replaces the system dialog and must report its result
    // through the same callback.
    if (chooseFolder != nullptr)
    {
        chooseFolder (startFolder(), take);
        return;
    }
    // Held in a member because a FileChooser has to stay alive until its asynchronous callback has
    // run; a local one would be destroyed at the end of this method.
    chooser = std::make_unique<juce::FileChooser> (tr ("Aufnahme-Zielordner wählen"), startFolder(),
                                                   juce::String());
    chooser->launchAsync (juce::FileBrowserComponent::openMode |
                              juce::FileBrowserComponent::canSelectDirectories,
                          [take] (const juce::FileChooser& fc) { take (fc.getResult()); });
}

// Cancelling the dialog yields an empty file, which leaves the value alone, as does picking an
// existing ordinary file. The folder does not have to exist: a path with nothing behind it is
// accepted.
void SettingsPanel::FolderRow::takeChosen (const juce::File& result)
{
    const auto path = result.getFullPathName();
    if (path.isEmpty() || result.existsAsFile())
        return;
    *value = path;
    if (onChange != nullptr)
        onChange();
    repaint();
}

//==============================================================================
SettingsPanel::WaveStyleApplyRow::WaveStyleApplyRow (std::function<void()> action)
{
    constexpr float buttonAlpha = 0.22f;
    button.setButtonText (tr ("Farbstil auf alle Ansichten anwenden"));
    button.setColour (juce::TextButton::buttonColourId,
                      theme::colour (theme::accentPrimary).withAlpha (buttonAlpha));
    button.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textPrimary));
    // The row does not know what the button applies; the action given by its maker holds the
    // profile to copy.
    button.onClick = std::move (action);
    addAndMakeVisible (button);
}

void SettingsPanel::WaveStyleApplyRow::resized()
{
    button.setBounds (controlArea (getWidth(), getHeight()));
}

SettingsPanel::JogProfileActionsRow::JogProfileActionsRow (std::function<void()> take,
                                                           std::function<void()> send,
                                                           std::function<void()> sendAll)
{
    // The order take, send, send to all must be the same in the texts, the actions and the
    // tooltips below, as they are joined by index alone.
    static const char* const texts[3]{ "Übernehmen", "Senden", "An alle senden" };
    std::function<void()> actions[3]{ std::move (take), std::move (send), std::move (sendAll) };
    setUpButtons (*this, buttons, texts, actions);
    buttons[0].setTooltip (tr ("Quell-Deck in das aktuell bearbeitete Deck kopieren"));
    buttons[1].setTooltip (tr ("Aktuelles Profil an das Ziel-Deck senden"));
    buttons[2].setTooltip (tr ("Aktuelles Profil auf alle vier Decks übertragen"));
}

void SettingsPanel::JogProfileActionsRow::resized()
{
    layoutThreeButtons (*this, buttons);
}

SettingsPanel::JogMediaActionsRow::JogMediaActionsRow (std::function<void()> choose,
                                                       std::function<void()> search,
                                                       std::function<void()> reset)
{
    // As in the row above, texts and actions pair up by position: choose, search, reset. Which
    // deck they act on is up to the functions passed in, as the row keeps no deck number here.
    static const char* const texts[3]{ "Bild/GIF wählen…", "GIF suchen (Klipy)…", "Auf Cover zurücksetzen" };
    std::function<void()> actions[3]{ std::move (choose), std::move (search), std::move (reset) };
    setUpButtons (*this, buttons, texts, actions);
}

void SettingsPanel::JogMediaActionsRow::resized()
{
    layoutThreeButtons (*this, buttons);
}
