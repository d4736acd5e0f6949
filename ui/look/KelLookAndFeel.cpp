/*
 * Gives the program's JUCE widgets their colours, fonts and painting on top of LookAndFeel_V4.
 * Construction sizes the typeface cache and copies the theme's tokens into the framework's colour
 * ids, where the paint code and the widgets find them. Backgrounds, boxes, sliders and knobs are
 * handed on to the uistyle painters, while text is measured and fitted here. Font heights are
 * design values multiplied by the text scale of the current localisation, and a text too wide for
 * its button or combo box gets a smaller font before it is cut.
 */
#include "ui/look/KelLookAndFeel.h"

#include "settings/Localisation.h"
#include "ui/look/FallbackTypeface.h"
#include "ui/look/FocusCaret.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/StylePainters.h"
#include "ui/look/UiFont.h"

namespace
{
constexpr float disabledTextAlpha = 0.45f;
// Design heights, before uiTextScale is applied.
constexpr float popupMenuFontHeight = 18.0f;
constexpr float comboBoxFontHeight = 13.0f;
// Compared with the height after scaling, so this floor does not grow with the text scale.
constexpr float comboBoxMinFontHeight = 10.0f;
constexpr int minimumButtonFontHeight = 8, maximumButtonFontHeight = 12;
constexpr int minimumPopupItemHeight = 26;
constexpr float minimumTextScale = 0.65f;

// Room for every face and style the program uses at once: a dropped chain face loses the
// characters it has already looked up.
constexpr int typefaceCacheSize = 64;
} // namespace

KelLookAndFeel::KelLookAndFeel()
{
    // The cache is shared by the whole process, so this reaches fonts drawn through any other look
    // as well.
    juce::Typeface::setTypefaceCacheSize (typefaceCacheSize);
    applyThemeColours();
}

juce::Typeface::Ptr KelLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only the framework's default sans-serif placeholder is replaced; a font that names a face of
    // its own goes to the base class. The returned pointer counts references, so the new object
    // needs no other owner.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return new FallbackTypeface (font);
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

float KelLookAndFeel::uiTextScale()
{
    // Asked for on each call and not stored, so a changed scale reaches a font the next time it is
    // requested.
    return Localisation::instance().textScale();
}

// Copies the tokens as they are now. After a theme change the old colours stay until this runs
// again; running it again simply overwrites them.
void KelLookAndFeel::applyThemeColours()
{
    using uistyle::alphaByte;
    using uistyle::token;
    const auto backgroundPrimary = token (theme::backgroundPrimary);
    const auto backgroundPanel = token (theme::backgroundPanel);
    const auto panelActive = token (theme::backgroundPanelActive);
    const auto border = token (theme::borderSubtle);
    const auto text = token (theme::textPrimary);
    const auto textDim = token (theme::textSecondary);
    const auto accent = token (theme::accentPrimary);

    // If an id appeared twice, the later row would win. The default-constructed colour is fully
    // transparent, which hides the outline of a slider's text box.
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, backgroundPrimary },
        { juce::DocumentWindow::textColourId, text },
        { juce::Label::textColourId, text },
        { juce::TextButton::buttonColourId, token (theme::buttonIdle) },
        { juce::TextButton::buttonOnColourId, accent },
        { juce::TextButton::textColourOffId, text },
        { juce::TextButton::textColourOnId, backgroundPrimary },
        { juce::Slider::rotarySliderFillColourId, accent },
        { juce::Slider::rotarySliderOutlineColourId, border },
        { juce::Slider::trackColourId, accent },
        { juce::Slider::backgroundColourId, border },
        { juce::Slider::thumbColourId, text },
        { juce::Slider::textBoxTextColourId, text },
        { juce::Slider::textBoxOutlineColourId, juce::Colour() },
        { juce::ComboBox::backgroundColourId, token (theme::insetBox) },
        { juce::ComboBox::textColourId, text },
        { juce::ComboBox::outlineColourId, border },
        { juce::ComboBox::arrowColourId, textDim },
        { juce::PopupMenu::backgroundColourId, panelActive },
        { juce::PopupMenu::textColourId, text },
        { juce::PopupMenu::highlightedBackgroundColourId, alphaByte (accent, 0x40) },
        { juce::PopupMenu::highlightedTextColourId, text },
        { juce::TreeView::backgroundColourId, backgroundPanel },
        { juce::TreeView::selectedItemBackgroundColourId, alphaByte (accent, 0x38) },
        { juce::DirectoryContentsDisplayComponent::textColourId, text },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, alphaByte (accent, 0x38) },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, text },
        { juce::ScrollBar::thumbColourId, border.brighter (0.4f) },
        { juce::ListBox::backgroundColourId, backgroundPanel },
        { juce::TextEditor::backgroundColourId, panelActive },
        { juce::TextEditor::textColourId, text },
        { juce::TextEditor::outlineColourId, border },
        { juce::TabbedComponent::backgroundColourId, backgroundPrimary },
        { juce::TabbedComponent::outlineColourId, border },
        { juce::TabbedButtonBar::tabOutlineColourId, border },
        { juce::TabbedButtonBar::tabTextColourId, textDim },
        { juce::TabbedButtonBar::frontTextColourId, text },
        { juce::TableHeaderComponent::backgroundColourId, panelActive },
        { juce::TableHeaderComponent::textColourId, textDim },
        { juce::TableHeaderComponent::outlineColourId, border },
        { juce::TableHeaderComponent::highlightColourId, alphaByte (accent, 0x33) },
        { juce::CaretComponent::caretColourId, accent },
        { juce::AlertWindow::backgroundColourId, backgroundPanel },
        { juce::AlertWindow::textColourId, text },
        { juce::AlertWindow::outlineColourId, border },
    };
    // These are the defaults of the look: a component that sets its own colour for an id keeps it.
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

void KelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    // The colour the framework suggests is ignored; the painter gets the button itself and the two
    // mouse states.
    uistyle::paintButtonBackground (g, button, highlighted, down);
}

juce::Font KelLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The limits apply before the text scale: a height of 16 gives 10, a height of 24 gives 18 and
    // is held at 12, and a scale of 1.2 then makes that 14.4.
    const int design = juce::jlimit (minimumButtonFontHeight, maximumButtonFontHeight, buttonHeight - 6);
    return juce::Font (static_cast<float> (design) * uiTextScale(), juce::Font::bold);
}

void KelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int x = uistyle::currentRenderStyle() == uistyle::RenderStyle::minimal ? 1 : 2;
    const int y = 1;
    // Never negative, even for a button narrower than its margins. For the font choice below the
    // width is divided by the squeeze limit: 65 px of room accepts a text 100 px wide, because
    // drawing may still squeeze it to 0.65.
    const int width = std::max (button.getWidth() - 2 * x, 0);
    const int height = std::max (button.getHeight() - 2, 0);
    // A text too wide even squeezed gets smaller, down to the least button font, before it is
    // cut: a language with a larger font (Thai) keeps the Latin words of narrow buttons whole.
    g.setFont (uistyle::shrunkToFit (getTextButtonFont (button, button.getHeight()), button.getButtonText(),
                                     (float)width / minimumTextScale, (float)minimumButtonFontHeight));
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    // Done after the on or off colour is picked, so both states fade alike when disabled.
    if (!button.isEnabled())
        colour = uistyle::alphaTimes (colour, disabledTextAlpha);
    g.setColour (colour);
    // One line, squeezed no further than the factor the font was chosen with. The two must stay
    // the same, or texts would be cut that the font choice took as fitting.
    g.drawFittedText (button.getButtonText(), x, y, width, height, juce::Justification::centred, 1,
                      minimumTextScale);
}

juce::CaretComponent* KelLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller takes ownership of the caret.
    return new ui::FocusCaret (keyFocusOwner);
}

void KelLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                            juce::TextEditor& editor)
{
    if (!editor.isEnabled())
        return;
    // Focus inside a child of the editor counts too. A read-only editor keeps the plain outline
    // even with the focus, as nothing can be typed there.
    const bool focused = editor.hasKeyboardFocus (true) && !editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    // A 1 px stroke centred on the rectangle's edge, as the framework's drawRect would draw it.
    uistyle::paint::outlineRounded (g,
                                    juce::Rectangle<float> (0.5f, 0.5f, static_cast<float> (width) - 1.0f,
                                                            static_cast<float> (height) - 1.0f),
                                    0.0f, 1.0f);
}

juce::Font KelLookAndFeel::getPopupMenuFont()
{
    return juce::Font (popupMenuFontHeight * uiTextScale());
}

void KelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
{
    // The pressed state and the arrow button's rectangle are not passed on; positionComboBoxText
    // keeps uistyle::comboArrowZone free of text instead.
    uistyle::paintComboBox (g, width, height, box);
}

juce::Font KelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    // The starting size only: positionComboBoxText may give the label a smaller one.
    return juce::Font (comboBoxFontHeight * uiTextScale());
}

void KelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // One pixel of margin all round, with the arrow zone left free on the right. The lower limit
    // of 0 keeps a tiny box from producing a negative size.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - uistyle::comboArrowZone - 2),
                     juce::jmax (0, box.getHeight() - 2));
    // A text too wide for a narrow box gets a smaller font, down to a floor, before it is cut.
    const float squeeze = label.getMinimumHorizontalScale() > 0.0f
                              ? label.getMinimumHorizontalScale()
                              : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    // Measured inside the label's border, so the new bounds must already be set. A minimum scale
    // of 0 on the label stands for the framework's default, which is why the squeeze above
    // replaces it.
    const auto room = (float)label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    // Starts from the full size each time, so a box that gets wider gets its larger font back.
    auto font = getComboBoxFont (box);
    const auto text = label.getText();
    // Half-pixel steps until the squeezed text fits. With a squeeze of 0.7 and 80 px of room, a
    // text 120 px wide at height 13 needs 84, then about 81 at 12.5, and fits at 12 with about 78.
    // The floor is checked before each step, so a height of 10.3 can still end at 9.8.
    while (font.getHeight() > comboBoxMinFontHeight && font.getStringWidthFloat (text) * squeeze > room)
        font = font.withHeight (font.getHeight() - 0.5f);
    label.setFont (font);
}

juce::PopupMenu::Options KelLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                         juce::Label& label)
{
    // The menu opens on the selected item, is at least as wide as the box and stays in one column.
    // With nothing selected the id is 0, which the menu takes as no item. A label 18 px high would
    // give rows of 24, raised to 26.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (std::max (label.getHeight() + 6, minimumPopupItemHeight));
}

juce::Font KelLookAndFeel::getLabelFont (juce::Label& label)
{
    // A copy, so the label's own font stays unscaled and repeated calls don't add up. Scaling a
    // combo box label here as well would turn 13 at a scale of 1.2 into 18.7 instead of 15.6.
    auto font = label.getFont();
    // The combo box font already carries the scale.
    if (dynamic_cast<juce::ComboBox*> (label.getParentComponent()) == nullptr)
        font.setHeight (font.getHeight() * uiTextScale());
    return font;
}

int KelLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // The framework also uses this radius to work out how far the thumb can travel, so it has to
    // agree with the thumb that is painted.
    if (slider.getSliderStyle() == juce::Slider::LinearVertical)
        return uistyle::verticalThumbRadius (slider);
    return juce::LookAndFeel_V4::getSliderThumbRadius (slider);
}

void KelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float, float, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    // The two unnamed positions are the minimum and maximum thumbs of sliders with several values;
    // they are not passed on.
    uistyle::paintLinearSlider (g, x, y, width, height, sliderPos, style, slider);
}

void KelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float proportion, float startAngle, float endAngle,
                                       juce::Slider& slider)
{
    uistyle::paintKnob (g, x, y, width, height, proportion, startAngle, endAngle, slider);
}

void KelLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                 juce::DirectoryContentsDisplayComponent* list,
                                                 juce::FilePreviewComponent* preview,
                                                 juce::ComboBox* currentPathBox,
                                                 juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    // The base class places everything first; the code after it only moves the left edge of the
    // file name box, to make room for a caption in the scaled font.
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, currentPathBox, filenameBox,
                                                      goUpButton);
    if (filenameBox == nullptr)
        return;
    constexpr int edge = 20, captionGap = 4, leastBoxWidth = 80;
    // The caption is not among the arguments, so it is found as the child label attached to the
    // file name box.
    for (auto* child : browser.getChildren())
        if (auto* caption = dynamic_cast<juce::Label*> (child);
            caption != nullptr && caption->getAttachedComponent() == filenameBox)
        {
            // Measured with getLabelFont, the font the label is drawn with, so the text scale is
            // included.
            const int needed =
                juce::roundToInt (getLabelFont (*caption).getStringWidthFloat (caption->getText())) +
                getLabelBorderSize (*caption).getLeftAndRight() + captionGap;
            auto box = filenameBox->getBounds();
            // Never moves the edge to the left, and leaves the box at least 80 px where it has
            // them. For a box from 50 to 350 and a caption needing 76, the edge goes to 96; the
            // furthest it could go is 270. The inner maximum keeps the limits in order for a box
            // narrower than 80.
            const int left = juce::jlimit (
                box.getX(), juce::jmax (box.getX(), box.getRight() - leastBoxWidth), edge + needed);
            // The right edge stays put, so the box only gets narrower. The attached caption places
            // itself anew when the box moves.
            filenameBox->setBounds (box.withLeft (left));
        }
}
