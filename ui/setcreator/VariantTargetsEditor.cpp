/*
 * Turns a set of variant targets into rows of name label, slider and "Egal" toggle, and reads the
 * controls back into targets on request. The constructor fills and wires the controls, and from
 * then on the controls alone hold the state, since values() builds its result from them at each
 * call. The apply button hands that result to the callback and then closes the surrounding
 * call-out box, while the cancel button only closes it. Names, sliders, toggles and targets share
 * one index, so their order must stay the same throughout.
 */
#include "ui/setcreator/VariantTargetsEditor.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
// At the default height of 286 the parts add up to 281: two margins of 14, title 25, gap 5, five
// rows of 34, gap 3, hint 20 and buttons 30. Raising one of them by more than 5 px needs a larger
// default height too.
constexpr int margin = 14;
constexpr int titleHeight = 25, titleGap = 5;
constexpr int rowHeight = 34;
constexpr int nameWidth = 105;
constexpr int toggleWidth = 66, toggleInset = 4;
constexpr int sliderGap = 8, sliderInset = 3;
constexpr int hintGap = 3, hintHeight = 20;
constexpr int buttonHeight = 30, cancelWidth = 105, applyWidth = 118, buttonGap = 7;
constexpr int textBoxWidth = 48, textBoxHeight = 24;
// Slider position for a target that is off, because the off value itself has no place on the
// 0..100 scale. Switching "Egal" off starts from here.
constexpr int neutralValue = 50;

const juce::Colour textBoxBackground (0xff090b0e);
const juce::Colour toggleColour (0xff151a20);
const juce::Colour toggleOnColour (0xff16343a);

// The thumb: the accent moved 3/28 of the way towards white.
juce::Colour thumbColour()
{
    // Keeps 25/28 of the distance to 255 and cuts off the fraction: 0 becomes 27 and 255 stays
    // 255.
    const auto lift = [] (juce::uint8 c) { return (juce::uint8) (int)(255.0 - (255.0 - c) * 25.0 / 28.0); };
    const auto a = setcreator::accent;
    return juce::Colour (lift (a.getRed()), lift (a.getGreen()), lift (a.getBlue()), a.getAlpha());
}
} // namespace

// The order must match the indices of Targets. The constructor looks the names up by row, and a
// missing entry would show as an empty label.
juce::StringArray VariantTargetsEditor::targetNames()
{
    return { tr ("Energie"), tr ("Tanzbarkeit"), tr ("Harmonie"), tr ("Flow"), tr ("Varietät") };
}

VariantTargetsEditor::VariantTargetsEditor (const Targets& current, std::function<void (Targets)> apply)
    : onApply (std::move (apply))
{
    titleLabel.setText (tr ("Benutzerdefinierte Variante"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    addAndMakeVisible (titleLabel);

    const auto names = targetNames();
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        auto& name = nameLabels[i];
        name.setText (names[(int)i], juce::dontSendNotification);
        name.setFont (juce::Font (12.5f));
        name.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
        addAndMakeVisible (name);

        // Tested before the clamp below, which would otherwise turn the off value into a real
        // target of 0.
        const bool off = current[i] == egal;
        auto& s = sliders[i];
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, textBoxHeight);
        s.setRange (0.0, 100.0, 1.0);
        s.setValue (off ? neutralValue : juce::jlimit (0, 100, current[i]), juce::dontSendNotification);
        s.setColour (juce::Slider::trackColourId, setcreator::accent);
        s.setColour (juce::Slider::thumbColourId, thumbColour());
        s.setColour (juce::Slider::textBoxTextColourId, theme::colour (theme::textPrimary));
        s.setColour (juce::Slider::textBoxBackgroundColourId, textBoxBackground);
        s.setEnabled (!off);
        addAndMakeVisible (s);

        auto& t = egalToggles[i];
        t.setButtonText (tr ("Egal"));
        t.setClickingTogglesState (true);
        t.setToggleState (off, juce::dontSendNotification);
        t.setColour (juce::TextButton::buttonColourId, toggleColour);
        t.setColour (juce::TextButton::buttonOnColourId, toggleOnColour);
        t.setColour (juce::TextButton::textColourOnId, setcreator::accent);
        t.setColour (juce::ToggleButton::tickColourId, setcreator::accent);
        // The button has already flipped its state when onClick runs, so the new state is read
        // here. The slider keeps its number while disabled, and switching "Egal" off brings it
        // back.
        t.onClick = [this, i] { sliders[i].setEnabled (!egalToggles[i].getToggleState()); };
        addAndMakeVisible (t);
    }

    hintLabel.setText (tr ("0–100 ist der gewünschte Set-Wert; „Egal“ nimmt die Kennzahl aus der Auswahl."),
                       juce::dontSendNotification);
    hintLabel.setFont (juce::Font (10.5f));
    hintLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    addAndMakeVisible (hintLabel);

    applyButton.setButtonText (tr ("Übernehmen"));
    cancelButton.setButtonText (tr ("Abbrechen"));
    // The values are read and handed over before the box is told to close. An empty callback
    // leaves just the closing.
    applyButton.onClick = [this]
    {
        if (onApply != nullptr)
            onApply (values());
        dismiss();
    };
    cancelButton.onClick = [this] { dismiss(); };
    addAndMakeVisible (applyButton);
    addAndMakeVisible (cancelButton);

    // Comes last because it runs resized(), which places the controls set up above.
    setSize (defaultWidth, defaultHeight);
}

VariantTargetsEditor::~VariantTargetsEditor() = default;

// The toggle wins over the slider, whose number is ignored while "Egal" is on.
VariantTargetsEditor::Targets VariantTargetsEditor::values() const
{
    Targets out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = egalToggles[i].getToggleState()
                     ? egal
                     : juce::jlimit (0, 100, (int)std::round (sliders[i].getValue()));
    return out;
}

// Does nothing when the editor is not inside a call-out box.
void VariantTargetsEditor::dismiss()
{
    // The call-out box deletes this editor once the dismissal message arrives.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void VariantTargetsEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
}

void VariantTargetsEditor::resized()
{
    auto area = getLocalBounds().reduced (margin);
    area.setSize (juce::jmax (0, getWidth() - 2 * margin), juce::jmax (0, getHeight() - 2 * margin));
    // Cuts a strip from the top, never higher than what is left, so in a low window the lower
    // parts shrink to nothing instead of overlapping.
    const auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    titleLabel.setBounds (take (titleHeight));
    take (titleGap);
    // Name and toggle are cut from the two ends and the slider gets the rest: at the default width
    // 442 - 105 - 66 - 8 = 263 px, its text box included.
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        auto row = take (rowHeight);
        nameLabels[i].setBounds (row.removeFromLeft (juce::jmin (nameWidth, row.getWidth())));
        egalToggles[i].setBounds (
            row.removeFromRight (juce::jmin (toggleWidth, row.getWidth())).reduced (0, toggleInset));
        row.removeFromRight (juce::jmin (sliderGap, row.getWidth()));
        sliders[i].setBounds (row.reduced (0, sliderInset));
    }
    take (hintGap);
    hintLabel.setBounds (take (hintHeight));
    // Taken from the bottom, so spare height ends up between hint and buttons. Cancel is cut first
    // and therefore sits at the far right.
    auto buttons = area.removeFromBottom (juce::jmin (buttonHeight, area.getHeight()));
    cancelButton.setBounds (buttons.removeFromRight (juce::jmin (cancelWidth, buttons.getWidth())));
    buttons.removeFromRight (juce::jmin (buttonGap, buttons.getWidth()));
    applyButton.setBounds (buttons.removeFromRight (juce::jmin (applyWidth, buttons.getWidth())));
}
