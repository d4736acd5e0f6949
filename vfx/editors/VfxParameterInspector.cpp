/*
 * Shows a script's declared inputs and the numbers found in its code as scrollable rows of
 * controls, and reports edits to the owner through callbacks. A change handler rebuilds the
 * complete list from the rows and passes it on, so the rows are the only store of current values.
 * Two text keys decide whether a newly compiled script keeps its rows or gets new ones. Colour and
 * audio pop-ups point into the rows, so detachPopups has to run before rows are destroyed or given
 * to another number. Programmatic changes are made silently and followed by a single notification.
 */
#include "vfx/editors/VfxParameterInspector.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KnobKind.h"

#include <map>

namespace vfx
{
namespace
{
using isf::InputType;

constexpr juce::uint32 sliderRailColour = 0xff30353e;
constexpr juce::uint8 audioOnAlpha = 140;
constexpr int frameInset = 6;
constexpr int resetButtonWidth = 120;
constexpr int audioButtonWidth = 40;
constexpr int constantAudioButtonWidth = 38;
constexpr int maxColourButtonWidth = 120;

// The framework's ranges need an end above the start; a header with MIN equal to MAX (or above it)
// gets the smallest range that keeps MIN.
double rangeEnd (double lo, double hi, double minimumSpan)
{
    // With lo and hi both 5 and a minimum span of 1 the end becomes 6; with 0 and 4 it stays 4.
    return hi > lo ? hi : lo + minimumSpan;
}

// Decides which inputs get a row. setScript, scriptLayoutKey and showSavedScript must filter with
// this same test, because showSavedScript pairs inputs and rows purely by their order.
// InputType::Other passes, so such an input gets a row holding nothing but its label.
bool hasRow (InputType t)
{
    return t != InputType::Image && t != InputType::Audio && t != InputType::AudioFFT;
}

// Narrower than hasRow by InputType::Other, whose row has no control and therefore contributes no
// uniform.
bool givesValue (InputType t)
{
    return t == InputType::Event || t == InputType::Bool || t == InputType::Long || t == InputType::Float ||
           t == InputType::Point2D || t == InputType::Color;
}

// The components are fractions from 0 to 1, but juce::Colour keeps 8 bits per channel, so a value
// read back from the colour can differ slightly from the one in the header.
juce::Colour defaultColourOf (const isf::Input& in)
{
    return juce::Colour::fromFloatRGBA ((float)in.defaultColour[0], (float)in.defaultColour[1],
                                        (float)in.defaultColour[2], (float)in.defaultColour[3]);
}

// Clamps the default into the label list: with three labels a default of 7 gives 2 and -1 gives 0.
// The inner jmax keeps the upper limit at 0 for an empty list, since jlimit needs its limits in
// order.
int defaultLabelIndex (const isf::Input& in)
{
    return juce::jlimit (0, juce::jmax (0, in.labels.size() - 1), in.defaultInt);
}

std::unique_ptr<juce::Slider> makeSlider (int textBoxWidth)
{
    auto s = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    s->setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 20);
    styleInspectorSlider (*s);
    return s;
}

// The combo entry at index (position among the entries), or nothing.
void selectEntry (juce::ComboBox& combo, int index)
{
    // The range check matters for restored values, which may come from another label list. An
    // index outside the entries, including the -1 a combo reports when nothing is chosen, clears
    // the selection; id 0 is the framework's value for no selection.
    if (index >= 0 && index < combo.getNumItems())
        combo.setSelectedItemIndex (index, juce::dontSendNotification);
    else
        combo.setSelectedId (0, juce::dontSendNotification);
}
} // namespace

void styleInspectorSlider (juce::Slider& slider)
{
    slider.getProperties().set (uistyle::slimSliderProperty(), true);
    // With the wheel disabled the event travels on to the parent, so scrolling over a row moves
    // the list and does not alter the value under the pointer.
    slider.setScrollWheelEnabled (false);
    slider.setColour (juce::Slider::trackColourId, theme::colour (theme::accentPrimary));
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (sliderRailColour));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, theme::colour (theme::textPrimary));
}

// The AUD pop-up's content. It writes into the row's fields through pointers that the inspector
// clears (detach) before the row goes away, so a pop-up left open outlives rows safely.
class VfxParameterInspector::AudioPopup : public juce::Component
{
public:
    // The three references are fields of a row. They are read once here to fill the controls and
    // afterwards only written, so a later change to the row from elsewhere does not show in an
    // open pop-up.
    AudioPopup (bool& activeField, int& sourceField, float& strengthField, std::function<void()> onChange)
        : active (&activeField), source (&sourceField), strength (&strengthField),
          changed (std::move (onChange))
    {
        // The call-out box sizes itself around its content, so the size has to be in place before
        // the pop-up is launched.
        setSize (audioPopupWidth, audioPopupHeight);
        toggle.setButtonText (tr ("Audio-reaktiv"));
        toggle.setToggleState (*active, juce::dontSendNotification);
        toggle.setColour (juce::ToggleButton::textColourId, theme::colour (theme::textPrimary));
        toggle.setColour (juce::ToggleButton::tickColourId, theme::colour (theme::statusReady));
        toggle.setBounds (10, 8, 220, 24);
        // The handlers store the new value first and call fire afterwards, because the callback
        // reads the same field again to colour the button and to build the audio requests. The
        // pointer is tested on each call since detach may have run in the meantime.
        toggle.onClick = [this]
        {
            if (this->active != nullptr)
                *this->active = toggle.getToggleState();
            fire();
        };
        addAndMakeVisible (toggle);

        sourceLabel.setText (tr ("Quelle"), juce::dontSendNotification);
        sourceLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        sourceLabel.setBounds (10, 38, 60, 22);
        addAndMakeVisible (sourceLabel);

        sourceBox.setColour (juce::ComboBox::backgroundColourId, theme::colour (theme::insetBox));
        sourceBox.setColour (juce::ComboBox::textColourId, theme::colour (theme::textPrimary));
        const auto names = mappingSourceNames();
        // Combo ids are the source number plus one, because id 0 is reserved for no selection.
        // Source 4 is entry id 5, and the handler below subtracts the one again.
        for (int i = 0; i < names.size(); ++i)
            sourceBox.addItem (names[i], i + 1);
        sourceBox.setSelectedId (*source + 1, juce::dontSendNotification);
        sourceBox.setBounds (72, 38, 158, 24);
        sourceBox.onChange = [this]
        {
            if (this->source != nullptr)
                *this->source = sourceBox.getSelectedId() - 1;
            fire();
        };
        addAndMakeVisible (sourceBox);

        strengthLabel.setText (tr ("Stärke"), juce::dontSendNotification);
        strengthLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        strengthLabel.setBounds (10, 70, 60, 22);
        addAndMakeVisible (strengthLabel);

        strengthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        strengthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 46, 20);
        strengthSlider.getProperties().set (uistyle::slimSliderProperty(), true);
        strengthSlider.setScrollWheelEnabled (false);
        strengthSlider.setRange (0.0, 1.0, 0.001);
        strengthSlider.setValue (*strength, juce::dontSendNotification);
        strengthSlider.setColour (juce::Slider::textBoxTextColourId, theme::colour (theme::textPrimary));
        strengthSlider.setColour (juce::Slider::textBoxBackgroundColourId, theme::colour (theme::insetBox));
        strengthSlider.setBounds (72, 70, 158, 22);
        strengthSlider.onValueChange = [this]
        {
            if (this->strength != nullptr)
                *this->strength = (float)strengthSlider.getValue();
            fire();
        };
        addAndMakeVisible (strengthSlider);

        hint.setText (tr ("Wirkt additiv auf den Reglerwert."), juce::dontSendNotification);
        hint.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        hint.setFont (juce::Font (11.0f));
        hint.setBounds (10, 100, 220, 22);
        addAndMakeVisible (hint);
    }

    // The row is going away: later changes only move the pop-up's own controls.
    void detach()
    {
        // All four go together. The callback has captured the row's button and its active field,
        // so keeping it would be as dangling as keeping the field pointers.
        active = nullptr;
        source = nullptr;
        strength = nullptr;
        changed = nullptr;
    }

    juce::ToggleButton toggle;
    juce::ComboBox sourceBox;
    juce::Slider strengthSlider;

private:
    void fire()
    {
        if (changed)
            changed();
    }

    // Not owned: these point into a ParamRow or ConstantRow of the inspector and are null once
    // detach has run.
    bool* active;
    int* source;
    float* strength;
    std::function<void()> changed;
    juce::Label sourceLabel, strengthLabel, hint;
};

// Sets up only the fixed controls. Parameter rows arrive with setScript and constant rows with
// setCodeConstants, both as children of content inside the viewport.
VfxParameterInspector::VfxParameterInspector()
{
    presetLabel.setText (tr ("Presets"), juce::dontSendNotification);
    presetLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    addAndMakeVisible (presetLabel);

    presetBox.setColour (juce::ComboBox::backgroundColourId, theme::colour (theme::backgroundPanel));
    presetBox.setColour (juce::ComboBox::textColourId, theme::colour (theme::textPrimary));
    presetBox.setTextWhenNothingSelected (tr ("(kein Preset)"));
    // Choosing an entry loads the preset at once. setPresets refills the box without notification,
    // so refreshing the list does not trigger a load.
    presetBox.onChange = [this] { selectedPresetCall (onLoadPreset); };
    addAndMakeVisible (presetBox);

    savePresetButton.setName ("Preset speichern");
    savePresetButton.setButtonText (tr ("Preset speichern"));
    savePresetButton.onClick = [this] { showSavePresetDialog(); };
    // The component name keeps this fixed text whatever language the button shows. It goes through
    // fromUTF8 because the plain juce::String constructor expects ASCII and the word has an
    // umlaut.
    deletePresetButton.setName (juce::String::fromUTF8 ("Preset löschen"));
    deletePresetButton.setButtonText (tr ("Preset löschen"));
    deletePresetButton.onClick = [this] { selectedPresetCall (onDeletePreset); };
    addAndMakeVisible (savePresetButton);
    addAndMakeVisible (deletePresetButton);

    headerLabel.setText (tr ("Parameter"), juce::dontSendNotification);
    headerLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    addAndMakeVisible (headerLabel);
    resetButton.setName (juce::String::fromUTF8 ("Parameter zurücksetzen"));
    resetButton.setButtonText (tr ("Zurücksetzen"));
    resetButton.onClick = [this] { resetToDefaults(); };
    addAndMakeVisible (resetButton);

    // The heading is prepared but not added to content here; setCodeConstants adds or removes it
    // depending on whether there are constants.
    constantsHeader.setText (tr ("Code-Konstanten"), juce::dontSendNotification);
    constantsHeader.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    constantsHeader.setFont (juce::Font (12.0f, juce::Font::bold));

    // The false leaves ownership with this class, since content is a member and must not be
    // deleted by the viewport. Only vertical scrolling is enabled, as layoutRows fits the content
    // to the width.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);

    for (auto* b : { &savePresetButton, &deletePresetButton, &resetButton })
        styleFrameButton (*b);
}

VfxParameterInspector::~VfxParameterInspector()
{
    // Pop-ups sit in call-out boxes of their own and can still be open now. They must forget the
    // rows, and the colour selector must forget this listener, before the members are destroyed.
    detachPopups();
    viewport.setViewedComponent (nullptr, false);
}

void VfxParameterInspector::styleFrameButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
    button.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textPrimary));
}

void VfxParameterInspector::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void VfxParameterInspector::resized()
{
    auto area = getLocalBounds().reduced (frameInset);
    // Cuts a strip off the top, limited to the height that is left, so a panel that is too short
    // gives its lower parts zero height. The strips add up to 100 pixels and the frame takes 12
    // more: a panel 400 high leaves 288 for the viewport.
    const auto take = [&] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    presetLabel.setBounds (take (16));
    presetBox.setBounds (take (24));
    take (4);
    auto buttonRow = take (24);
    const int half = buttonRow.getWidth() / 2;
    savePresetButton.setBounds (buttonRow.removeFromLeft (half).reduced (1, 0));
    deletePresetButton.setBounds (buttonRow.reduced (1, 0));
    take (8);
    auto header = take (22);
    resetButton.setBounds (
        header.removeFromRight (juce::jmin (resetButtonWidth, header.getWidth())).reduced (1));
    headerLabel.setBounds (header);
    take (2);
    viewport.setBounds (area);
    layoutRows();
}

void VfxParameterInspector::layoutRows()
{
    // The 14 pixels held back leave room for the vertical scroll bar. The lower limit of 10 keeps
    // the width positive while the viewport still has no size.
    const int contentWidth = juce::jmax (10, viewport.getWidth() - 14);
    // Must agree with the positions used below. With constants the fixed part is 4 + 30 = 34,
    // while the constant rows start 20 + 8 = 28 below the parameter rows' total, which leaves 6
    // pixels after the last row.
    int height = paramRowHeight * (int)rows.size() + 4;
    if (!constantRows.empty())
        height += 30 + constantRowHeight * (int)constantRows.size();
    content.setSize (contentWidth, juce::jmax (viewport.getHeight(), height));

    const int W = contentWidth - 8;
    for (size_t k = 0; k < rows.size(); ++k)
    {
        auto& row = *rows[k];
        // y is the top of the row's control. The label starts 18 pixels higher and is 16 high,
        // which leaves a gap of 2 above the control.
        const int y = 20 + paramRowHeight * (int)k;
        row.label.setBounds (4, y - 18, W, 16);
        int R = W;
        if (row.audioButton != nullptr)
        {
            // Reserves a column at the right and narrows R for the other controls. For W = 278 the
            // button spans 244 to 280, R becomes 238 and a slider spans 4 to 242.
            const int A = juce::jmin (W, audioButtonWidth);
            row.audioButton->setBounds (W - A + 6, y, juce::jmax (0, A - 4), 22);
            R = W - A;
        }
        if (row.toggle != nullptr)
            row.toggle->setBounds (4, y, R, 22);
        if (row.combo != nullptr)
            row.combo->setBounds (4, y, R, 22);
        if (row.colourButton != nullptr)
            row.colourButton->setBounds (4, y, juce::jmin (R, maxColourButtonWidth), 22);
        // Tested before the single slider because a point row has both. For R = 278 the x slider
        // spans 6 to 141 and the y slider 145 to 280.
        if (row.ySlider != nullptr)
        {
            row.slider->setBounds (6, y, juce::jmax (0, R / 2 - 4), 22);
            row.ySlider->setBounds (R / 2 + 6, y, juce::jmax (0, R - R / 2 - 4), 22);
        }
        else if (row.slider != nullptr)
            row.slider->setBounds (4, y, R, 22);
    }

    // Continues where the parameter rows end, so the constants move down as parameters are added.
    const int f = 20 + paramRowHeight * (int)rows.size();
    constantsHeader.setBounds (4, f - 10, W, 16);
    // The label column takes 42 percent of the width, held between 80 and 200 but never wider than
    // W. For W = 278 that is 116 after integer division, and with an audio button the slider gets
    // 278 - 116 - 38 - 8 = 116.
    const int L = juce::jmin (W, juce::jlimit (80, 200, W * 42 / 100));
    for (size_t j = 0; j < constantRows.size(); ++j)
    {
        auto& row = *constantRows[j];
        const int y = f + 8 + constantRowHeight * (int)j;
        row.label.setBounds (4, y, L, 20);
        int A = 0;
        if (row.audioButton != nullptr)
        {
            A = juce::jmin (W - L, constantAudioButtonWidth);
            row.audioButton->setBounds (W - A + 6, y, juce::jmax (0, A - 4), 20);
        }
        row.slider->setBounds (L + 8, y, juce::jmax (0, W - L - A - 8), 20);
    }
}

juce::String VfxParameterInspector::scriptLayoutKey (const isf::Metadata& metadata)
{
    juce::String key;
    for (const auto& in : metadata.inputs)
        if (hasRow (in.type))
            key << in.name << ":" << (int)in.type << ":" << juce::String (in.minValue, 4) << ":"
                << juce::String (in.maxValue, 4) << ":" << in.labels.size() << ";";
    return key;
}

// Position and text identify a literal, so inserting a line above one changes the key although the
// number itself stays the same.
juce::String VfxParameterInspector::codeConstantsKey (const std::vector<constscan::CodeConstant>& constants)
{
    juce::String key;
    for (const auto& c : constants)
        key << c.line << ":" << c.column << ":" << c.text << ";";
    return key;
}

// Cuts the links between open pop-ups and the rows without closing the boxes. Has to run before
// rows are destroyed, and also before constant rows are reused, as an open pop-up would otherwise
// edit a row that now stands for another number.
void VfxParameterInspector::detachPopups()
{
    if (auto* selector = colourSelector.getComponent())
        selector->removeChangeListener (this);
    colourSelector = nullptr;
    colourRow = nullptr;
    // The entries are weak pointers: a pop-up closed by the user has already been deleted and
    // reads as null here.
    for (auto& popup : audioPopups)
        if (auto* p = popup.getComponent())
            p->detach();
    audioPopups.clear();
}

// The order counts: pop-ups let go of the rows, content lets go of the controls, and only then are
// the rows destroyed.
void VfxParameterInspector::clearParamRows()
{
    detachPopups();
    for (auto& row : rows)
        for (juce::Component* c : std::initializer_list<juce::Component*>{
                 &row->label, row->slider.get(), row->ySlider.get(), row->toggle.get(), row->combo.get(),
                 row->colourButton.get(), row->audioButton.get() })
            if (c != nullptr)
                content.removeChildComponent (c);
    rows.clear();
}

// Rebuilds every parameter row at the script's defaults, discarding the current values; showScript
// is the variant that carries them over. Must run on the message thread, as it creates and removes
// components.
void VfxParameterInspector::setScript (const isf::Metadata& metadata)
{
    JUCE_ASSERT_MESSAGE_THREAD
    clearParamRows();
    for (const auto& in : metadata.inputs)
    {
        if (!hasRow (in.type))
            continue;
        auto row = std::make_unique<ParamRow>();
        // The row keeps its own copy of the input, because resetting, reading values and building
        // audio requests need its type, range and defaults long after metadata is gone.
        row->input = in;
        // The factory visuals' labels are German texts of the tables; a user's own label (a new
        // visual's header is written in the interface's language) is no text for the tables and
        // stands as written.
        row->label.setText (in.label.isNotEmpty() ? Localisation::instance().translateOr (in.label, in.label)
                                                  : in.name,
                            juce::dontSendNotification);
        row->label.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
        content.addAndMakeVisible (row->label);

        const auto notify = [this] { notifyParametersChanged(); };
        switch (in.type)
        {
        case InputType::Long:
            if (in.labels.isEmpty())
            {
                row->slider = makeSlider (48);
                // The range goes first because setValue clips to the range in force at that
                // moment. The step of 1 keeps the slider on whole numbers above the minimum.
                row->slider->setRange (in.minValue, rangeEnd (in.minValue, in.maxValue, 1.0), 1.0);
                row->slider->setValue (in.defaultInt, juce::dontSendNotification);
                row->slider->onValueChange = notify;
            }
            else
            {
                row->combo = std::make_unique<juce::ComboBox>();
                for (int i = 0; i < in.labels.size(); ++i)
                    if (in.labels[i].isNotEmpty())
                        row->combo->addItem (in.labels[i], i + 1);
                selectEntry (*row->combo, defaultLabelIndex (in));
                row->combo->onChange = notify;
            }
            break;
        case InputType::Float:
            row->slider = makeSlider (58);
            // An interval of 0 makes the slider continuous; the three decimals set below affect
            // only the text shown, not the value.
            row->slider->setRange (in.minValue, rangeEnd (in.minValue, in.maxValue, minAudioRange), 0.0);
            row->slider->setNumDecimalPlacesToDisplay (3);
            row->slider->setValue (in.defaultValue, juce::dontSendNotification);
            row->slider->onValueChange = notify;
            break;
        case InputType::Point2D:
            row->slider = makeSlider (40);
            row->ySlider = makeSlider (40);
            // Both coordinates use the fixed range 0 to 1 whatever range the header gives, so a
            // default outside it is clipped.
            for (int i = 0; i < 2; ++i)
            {
                auto& s = i == 0 ? *row->slider : *row->ySlider;
                s.setRange (0.0, 1.0, 0.0);
                s.setNumDecimalPlacesToDisplay (2);
                s.setValue (in.defaultPoint[(size_t)i], juce::dontSendNotification);
                s.onValueChange = notify;
            }
            break;
        case InputType::Color:
        {
            row->colour = defaultColourOf (in);
            row->colourButton = std::make_unique<juce::TextButton> (tr ("Farbe…"));
            // The raw pointer stays valid when the unique_ptr is moved into rows, because the row
            // itself does not move on the heap. The button that holds the handler belongs to the
            // same row.
            auto* rowPtr = row.get();
            row->colourButton->onClick = [this, rowPtr] { openColourPopup (*rowPtr); };
            break;
        }
        // An event is shown and stored exactly like a switch: it stays on until it is clicked
        // again.
        case InputType::Event:
        case InputType::Bool:
            row->toggle = std::make_unique<juce::ToggleButton>();
            row->toggle->setToggleState (in.defaultBool, juce::dontSendNotification);
            row->toggle->onClick = notify;
            break;
        case InputType::Image:
        case InputType::Audio:
        case InputType::AudioFFT:
        case InputType::Other:
            break;
        }
        for (juce::Component* c : std::initializer_list<juce::Component*>{
                 row->slider.get(), row->ySlider.get(), row->toggle.get(), row->combo.get(),
                 row->colourButton.get() })
            if (c != nullptr)
                content.addAndMakeVisible (c);

        // Without a host that hears audio requests the AUD button would change nothing.
        if (in.type == InputType::Float && onAudioRequestsChanged != nullptr)
        {
            // The button's handler keeps references to these three fields, which works because
            // they live in the same heap object as the button.
            row->audioButton = makeAudioButton (tr ("Diesen Parameter auf Audio reagieren lassen"),
                                                row->audioActive, row->audioSource, row->audioStrength);
            content.addAndMakeVisible (*row->audioButton);
        }
        rows.push_back (std::move (row));
    }
    // Stored only after the rows exist, so the key describes what is on screen. Both notifications
    // go out even when the script has no rows, which tells the owner that the earlier lists are
    // now empty.
    scriptKey = scriptLayoutKey (metadata);
    layoutRows();
    notifyParametersChanged();
    notifyAudioRequests();
}

void VfxParameterInspector::showScript (const isf::Metadata& metadata)
{
    // With an equal key the rows, their values and any open pop-ups stay untouched and nothing is
    // reported. A script without rows takes the longer path every time.
    if (!rows.empty() && scriptLayoutKey (metadata) == scriptKey)
        return;
    // Has to be read before setScript destroys the rows. Values return by input name, so a renamed
    // input starts at its default. The owner hears twice, first with the defaults and then with
    // the restored values.
    const auto previous = getParameterValues();
    setScript (metadata);
    setParameterValues (previous);
}

void VfxParameterInspector::showSavedScript (const isf::Metadata& metadata)
{
    // The old inputs are copied first, because showScript may replace the rows that hold them.
    std::map<juce::String, isf::Input> before;
    for (const auto& row : rows)
        before[row->input.name] = row->input;
    showScript (metadata);

    // Rows kept by showScript still hold the inputs of the text before.
    bool changed = false;
    // Counts rows alongside the inputs that have one. This pairing holds because setScript adds
    // rows in the order of the inputs, and an equal key means equal names in equal order.
    size_t at = 0;
    for (const auto& in : metadata.inputs)
    {
        if (!hasRow (in.type) || at >= rows.size())
            continue;
        auto& row = *rows[at++];
        row.input = in;
        // Only a default that was edited in the text overrides the user's value. With the slider
        // at 0.3, changing the default from 0.5 to 0.8 moves it to 0.8, while an unchanged 0.5
        // leaves it at 0.3. An input that is new by name has no old entry and already stands at
        // its default.
        if (const auto old = before.find (in.name); old != before.end() && !sameDefault (old->second, in))
        {
            resetRow (row);
            if (row.colourButton != nullptr)
                row.colourButton->setColour (juce::TextButton::buttonColourId, row.colour);
            changed = true;
        }
    }
    if (changed)
        notifyParametersChanged();
}

bool VfxParameterInspector::sameDefault (const isf::Input& a, const isf::Input& b)
{
    // A changed type counts as a changed default. Types without a default to compare fall through
    // to true, so they do not cause a reset. Numbers are compared exactly.
    if (a.type != b.type)
        return false;
    switch (a.type)
    {
    case InputType::Event:
    case InputType::Bool:
        return a.defaultBool == b.defaultBool;
    case InputType::Long:
        return a.defaultInt == b.defaultInt;
    case InputType::Float:
        return a.defaultValue == b.defaultValue;
    case InputType::Point2D:
        return a.defaultPoint == b.defaultPoint;
    case InputType::Color:
        return a.defaultColour == b.defaultColour;
    case InputType::Image:
    case InputType::Audio:
    case InputType::AudioFFT:
    case InputType::Other:
        break;
    }
    return true;
}

// Reads the controls afresh and returns one uniform per value-giving row, in row order.
std::vector<StaticUniform> VfxParameterInspector::buildUniforms() const
{
    std::vector<StaticUniform> out;
    for (const auto& rowPtr : rows)
    {
        const auto& row = *rowPtr;
        const auto type = row.input.type;
        if (!givesValue (type))
            continue;
        StaticUniform u;
        u.name = row.input.name;
        switch (type)
        {
        case InputType::Event:
        case InputType::Bool:
            u.isInt = true;
            u.values[0] = row.toggle != nullptr && row.toggle->getToggleState() ? 1.0f : 0.0f;
            break;
        case InputType::Long:
            // A labelled input sends the position of the chosen entry, an unlabelled one the
            // slider's number. Both travel in the float array, with isInt marking them as
            // integers. With nothing chosen the position is -1.
            u.isInt = true;
            if (row.combo != nullptr)
                u.values[0] = (float)row.combo->getSelectedItemIndex();
            else if (row.slider != nullptr)
                u.values[0] = (float)row.slider->getValue();
            break;
        case InputType::Float:
            u.values[0] = row.slider != nullptr ? (float)row.slider->getValue() : 0.0f;
            break;
        case InputType::Point2D:
            u.components = 2;
            u.values[0] = row.slider != nullptr ? (float)row.slider->getValue() : 0.0f;
            u.values[1] = row.ySlider != nullptr ? (float)row.ySlider->getValue() : 0.0f;
            break;
        case InputType::Color:
            u.components = 4;
            // Channels go from 0..255 back to 0..1, so 128 becomes about 0.502.
            u.values = { row.colour.getRed() / 255.0f, row.colour.getGreen() / 255.0f,
                         row.colour.getBlue() / 255.0f, row.colour.getAlpha() / 255.0f };
            break;
        case InputType::Image:
        case InputType::Audio:
        case InputType::AudioFFT:
        case InputType::Other:
            break;
        }
        out.push_back (u);
    }
    return out;
}

// Produces an object keyed by input name, in the form setParameterValues accepts: booleans,
// numbers, arrays of two for points and of four for colours.
juce::var VfxParameterInspector::getParameterValues() const
{
    auto* object = new juce::DynamicObject();
    // The var takes a reference to the new object at once, so it is released with the last var
    // that holds it and needs no delete.
    juce::var result (object);
    for (const auto& rowPtr : rows)
    {
        const auto& row = *rowPtr;
        const auto& name = row.input.name;
        switch (row.input.type)
        {
        case InputType::Event:
        case InputType::Bool:
            object->setProperty (name, row.toggle != nullptr && row.toggle->getToggleState());
            break;
        case InputType::Long:
            if (row.combo != nullptr)
                object->setProperty (name, row.combo->getSelectedItemIndex());
            else
                object->setProperty (name, row.slider != nullptr ? (int)row.slider->getValue() : 0);
            break;
        case InputType::Float:
            object->setProperty (name, row.slider != nullptr ? row.slider->getValue() : 0.0);
            break;
        case InputType::Point2D:
            object->setProperty (
                name, juce::Array<juce::var>{ row.slider != nullptr ? row.slider->getValue() : 0.0,
                                              row.ySlider != nullptr ? row.ySlider->getValue() : 0.0 });
            break;
        case InputType::Color:
            object->setProperty (name, juce::Array<juce::var>{ (double)(row.colour.getRed() / 255.0f),
                                                               (double)(row.colour.getGreen() / 255.0f),
                                                               (double)(row.colour.getBlue() / 255.0f),
                                                               (double)(row.colour.getAlpha() / 255.0f) });
            break;
        case InputType::Image:
        case InputType::Audio:
        case InputType::AudioFFT:
        case InputType::Other:
            break;
        }
    }
    return result;
}

void VfxParameterInspector::setParameterValues (const juce::var& values)
{
    // Anything that is not an object is ignored without a notification. Otherwise only rows whose
    // name occurs in the object change, and names without a row are skipped.
    auto* object = values.getDynamicObject();
    if (object == nullptr)
        return;
    for (auto& rowPtr : rows)
    {
        auto& row = *rowPtr;
        // juce::Identifier must not be built from an empty string, so a nameless input gets a
        // placeholder here and is skipped by the next test.
        const juce::Identifier id (row.input.name.isNotEmpty() ? row.input.name : juce::String ("_"));
        if (row.input.name.isEmpty() || !object->hasProperty (id))
            continue;
        const auto v = object->getProperty (id);
        // A property of a dynamic object may also be a function, which has no value to convert.
        if (v.isMethod())
            continue;
        switch (row.input.type)
        {
        case InputType::Event:
        case InputType::Bool:
            if (row.toggle != nullptr)
                row.toggle->setToggleState ((bool)v, juce::dontSendNotification);
            break;
        case InputType::Long:
            // Out-of-range values are handled by the targets: the combo ends up with no selection,
            // while a slider clips, so 12 on a range of 0 to 10 becomes 10.
            if (row.combo != nullptr)
                selectEntry (*row.combo, (int)v);
            else if (row.slider != nullptr)
                row.slider->setValue ((double)v, juce::dontSendNotification);
            break;
        case InputType::Float:
            if (row.slider != nullptr)
                row.slider->setValue ((double)v, juce::dontSendNotification);
            break;
        case InputType::Point2D:
            // The lengths are checked one by one, so an array with a single number sets x and
            // leaves y as it was.
            if (auto* a = v.getArray())
            {
                if (a->size() >= 1 && row.slider != nullptr)
                    row.slider->setValue ((double)(*a)[0], juce::dontSendNotification);
                if (a->size() >= 2 && row.ySlider != nullptr)
                    row.ySlider->setValue ((double)(*a)[1], juce::dontSendNotification);
            }
            break;
        case InputType::Color:
            // Needs at least red, green and blue; a missing fourth number means full opacity.
            // Shorter arrays and other kinds of value leave the colour as it is.
            if (auto* a = v.getArray(); a != nullptr && a->size() >= 3)
            {
                row.colour = juce::Colour::fromFloatRGBA ((float)(*a)[0], (float)(*a)[1], (float)(*a)[2],
                                                          a->size() >= 4 ? (float)(*a)[3] : 1.0f);
                if (row.colourButton != nullptr)
                    row.colourButton->setColour (juce::TextButton::buttonColourId, row.colour);
            }
            break;
        case InputType::Image:
        case InputType::Audio:
        case InputType::AudioFFT:
        case InputType::Other:
            break;
        }
    }
    // Sent once for the whole set, which is why the controls above were changed without
    // notification.
    notifyParametersChanged();
}

void VfxParameterInspector::notifyParametersChanged()
{
    if (onParametersChanged)
        onParametersChanged (buildUniforms());
}

// Puts one row back to the defaults of its stored input without telling the owner; the caller
// notifies when it has finished. The row's audio settings are not touched.
void VfxParameterInspector::resetRow (ParamRow& row)
{
    const auto& in = row.input;
    if (row.combo != nullptr)
        selectEntry (*row.combo, defaultLabelIndex (in));
    if (row.slider != nullptr)
    {
        // The slider serves three types, so the type decides which default applies. In a point row
        // it holds x, and the y slider follows below.
        if (in.type == InputType::Long)
            row.slider->setValue (in.defaultInt, juce::dontSendNotification);
        else if (in.type == InputType::Float)
            row.slider->setValue (in.defaultValue, juce::dontSendNotification);
        else if (in.type == InputType::Point2D)
            row.slider->setValue (in.defaultPoint[0], juce::dontSendNotification);
    }
    if (row.ySlider != nullptr)
        row.ySlider->setValue (in.defaultPoint[1], juce::dontSendNotification);
    if (in.type == InputType::Color)
        row.colour = defaultColourOf (in);
    if (row.toggle != nullptr)
        row.toggle->setToggleState (in.defaultBool, juce::dontSendNotification);
}

// Silent, so a caller that wants the owner to hear of the reset must notify afterwards, as
// resetToDefaults does.
void VfxParameterInspector::resetParameters()
{
    for (auto& rowPtr : rows)
        resetRow (*rowPtr);
}

// Parameters are reported before constants, each list once. Audio reactions that are switched on
// stay on.
void VfxParameterInspector::resetToDefaults()
{
    resetParameters();
    notifyParametersChanged();
    resetConstants();
}

void VfxParameterInspector::openColourPopup (ParamRow& row)
{
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop |
                                                            juce::ColourSelector::showSliders |
                                                            juce::ColourSelector::showColourspace);
    // Set before the listener is added and without notification, so opening the pop-up does not
    // count as an edit.
    selector->setCurrentColour (row.colour, juce::dontSendNotification);
    selector->setSize (colourSelectorWidth, colourSelectorHeight);
    // Only the newest selector is listened to. An older box that is still open would otherwise
    // write its colour into the row opened last, because there is a single colourRow.
    if (auto* previous = colourSelector.getComponent())
        previous->removeChangeListener (this);
    selector->addChangeListener (this);
    // The pointer is stored before ownership moves to the call-out box. It is weak and turns null
    // when the box closes and deletes the selector.
    colourSelector = selector.get();
    colourRow = &row;
    const auto area = row.colourButton != nullptr ? row.colourButton->getScreenBounds() : getScreenBounds();
    juce::CallOutBox::launchAsynchronously (std::move (selector), area, nullptr);
}

void VfxParameterInspector::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A message counts only if it comes from the current selector and a row is still attached;
    // after detachPopups both are null and the colour is left alone.
    auto* selector = colourSelector.getComponent();
    if (selector == nullptr || source != selector || colourRow == nullptr)
        return;
    // The selector is opened without an alpha control, so a picked colour is made fully opaque,
    // even if the row's colour was translucent before.
    colourRow->colour = selector->getCurrentColour().withAlpha ((juce::uint8)255);
    if (colourRow->colourButton != nullptr)
        colourRow->colourButton->setColour (juce::TextButton::buttonColourId, colourRow->colour);
    notifyParametersChanged();
}

// Presets -------------------------------------------------------------------------------------

void VfxParameterInspector::setPresets (const std::vector<PresetInfo>& list)
{
    presets = list;
    presetBox.clear (juce::dontSendNotification);
    // Ids are the position in presets plus one. Nameless presets get no entry but still use up
    // their number, so with A, a nameless one and C the ids are 1 and 3, and id 3 still leads back
    // to presets[2].
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.isNotEmpty())
            presetBox.addItem (presets[i].name, (int)i + 1);
}

void VfxParameterInspector::selectedPresetCall (const std::function<void (juce::String)>& callback)
{
    // The id is 0 when nothing is selected. The callback receives the preset's own id string, not
    // the name shown in the box.
    const int id = presetBox.getSelectedId();
    if (id <= 0 || id - 1 >= (int)presets.size())
        return;
    if (callback)
        callback (presets[(size_t)(id - 1)].id);
}

void VfxParameterInspector::showSavePresetDialog()
{
    if (!onSavePreset)
        return;
    auto* window = new juce::AlertWindow (tr ("Preset speichern"), tr ("Name des Presets:"),
                                          juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor ("name", "Preset", {}, false);
    window->addButton (tr ("OK"), 1);
    window->addButton (tr ("Abbrechen"), 0);
    // The dialog runs asynchronously and the inspector may be deleted while it is open, so the
    // callback must not capture a bare this.
    juce::Component::SafePointer<VfxParameterInspector> safeThis (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis, window] (int result)
                                 {
                                     // The callback owns the window and deletes it on every way
                                     // out, including Cancel. That is why enterModalState gets
                                     // false for its own deletion; with true the window would be
                                     // deleted twice. The text has to be read while owned is still
                                     // alive.
                                     std::unique_ptr<juce::AlertWindow> owned (window);
                                     if (result != 1)
                                         return;
                                     const auto name = owned->getTextEditorContents ("name");
                                     // An empty name is dropped without a message, and the
                                     // callback is tested again because it may have been cleared
                                     // while the dialog was open.
                                     if (auto* self = safeThis.getComponent();
                                         self != nullptr && name.isNotEmpty() && self->onSavePreset)
                                         self->onSavePreset (name);
                                 }),
                             false);
}

// Code constants --------------------------------------------------------------------------------

void VfxParameterInspector::removeConstantRowComponents (ConstantRow& row)
{
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &row.label, row.slider.get(), row.audioButton.get() })
        if (c != nullptr)
            content.removeChildComponent (c);
}

// Creates only what all constant rows share. Text, range, value and audio button are set by
// setCodeConstants, and the change handler captures nothing of the row, so a reused row needs no
// new wiring.
std::unique_ptr<VfxParameterInspector::ConstantRow> VfxParameterInspector::makeConstantRow()
{
    auto row = std::make_unique<ConstantRow>();
    row->label.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    row->label.setFont (juce::Font (12.0f));
    content.addAndMakeVisible (row->label);

    row->slider = makeSlider (60);
    row->slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 18);
    row->slider->setColour (juce::Slider::textBoxTextColourId, theme::colour (theme::textPrimary));
    row->slider->setColour (juce::Slider::textBoxBackgroundColourId, theme::colour (theme::insetBox));
    row->slider->setColour (juce::Slider::textBoxOutlineColourId, theme::colour (theme::borderSubtle));
    row->slider->onValueChange = [this] { notifyConstantsChanged(); };
    content.addAndMakeVisible (*row->slider);
    return row;
}

void VfxParameterInspector::setCodeConstants (const std::vector<constscan::CodeConstant>& constants)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto key = codeConstantsKey (constants);
    // The same literals at the same places keep their rows, and with them the slider positions and
    // audio settings.
    if (!constantRows.empty() && key == constantsKey)
        return;

    // A rebuild follows most edits (a new line moves every literal below it), so the rows'
    // components are reused and only configured anew: building hundreds of sliders afresh cost
    // the message thread tens of milliseconds per compile.
    detachPopups();
    // Moving hands over the row pointers, and clear makes sure the list is really empty, which a
    // moved-from vector need not be.
    auto previous = std::move (constantRows);
    constantRows.clear();
    for (size_t i = 0; i < constants.size(); ++i)
    {
        const auto& c = constants[i];
        // Rows are reused by position, not by the number they stood for. That is why the constant
        // and the three audio fields are overwritten next: row 2 may have belonged to a different
        // literal before.
        auto row = i < previous.size() ? std::move (previous[i]) : makeConstantRow();
        row->constant = c;
        row->audioActive = false;
        row->audioSource = defaultAudioSource;
        row->audioStrength = defaultAudioStrength;
        row->label.setText ("Z" + juce::String (c.line) + juce::String::fromUTF8 (" \xc2\xb7 ") + c.text,
                            juce::dontSendNotification);
        row->label.setTooltip (c.lineText);
        row->slider->setTooltip (c.lineText);
        // The slider reaches r to either side of the literal: 0.5 gives r = 1 and a range of -0.5
        // to 1.5, while 10 gives -10 to 30. The lower limits keep small numbers and zero
        // adjustable; an integer 1 gets r = 4 and runs from -3 to 5.
        const double r = juce::jmax (c.isInteger ? 4.0 : 1.0, 2.0 * std::abs (c.value));
        row->slider->setRange (c.value - r, c.value + r, c.isInteger ? 1.0 : 0.0);
        row->slider->setValue (c.value, juce::dontSendNotification);

        const bool eligible = c.audioEligible && onAudioRequestsChanged != nullptr;
        if (eligible && row->audioButton == nullptr)
        {
            // The references stay correct when the row is reused later, because the same heap
            // object passes from one list to the next. An existing button therefore needs only its
            // colour set back to off.
            row->audioButton = makeAudioButton (tr ("Diese Zahl auf Audio reagieren lassen"),
                                                row->audioActive, row->audioSource, row->audioStrength);
            content.addAndMakeVisible (*row->audioButton);
        }
        else if (eligible)
            styleAudioButton (*row->audioButton, false);
        else if (row->audioButton != nullptr)
        {
            content.removeChildComponent (row->audioButton.get());
            row->audioButton.reset();
        }
        constantRows.push_back (std::move (row));
    }
    // Entries below constants.size() were moved out above and are null, so only the surplus is
    // visited: going from 5 constants to 3 removes rows 3 and 4.
    for (size_t i = constants.size(); i < previous.size(); ++i)
        removeConstantRowComponents (*previous[i]);
    previous.clear();

    if (constantRows.empty())
        content.removeChildComponent (&constantsHeader);
    else
        content.addAndMakeVisible (constantsHeader);
    constantsKey = key;
    layoutRows();
    // Every audio reaction was switched off above, so the owner needs the new list.
    // onConstantsChanged is not called, as each slider stands at the number in the code.
    notifyAudioRequests();
}

// The order is that of the list given to setCodeConstants, so the position alone tells which
// literal a value belongs to.
std::vector<double> VfxParameterInspector::getCodeConstantValues() const
{
    std::vector<double> out;
    out.reserve (constantRows.size());
    for (const auto& row : constantRows)
        out.push_back (row->slider != nullptr ? row->slider->getValue() : row->constant.value);
    return out;
}

void VfxParameterInspector::notifyConstantsChanged()
{
    if (onConstantsChanged)
        onConstantsChanged (getCodeConstantValues());
}

void VfxParameterInspector::resetConstants()
{
    // The sliders move silently so that the owner gets one complete list and not one call per
    // constant.
    for (auto& row : constantRows)
        if (row->slider != nullptr)
            row->slider->setValue (row->constant.value, juce::dontSendNotification);
    notifyConstantsChanged();
}

// Audio reactions -------------------------------------------------------------------------------

void VfxParameterInspector::styleAudioButton (juce::TextButton& button, bool active)
{
    button.setColour (juce::TextButton::buttonColourId,
                      active ? theme::colour (theme::statusReady).withAlpha (audioOnAlpha)
                             : theme::colour (theme::backgroundPanel));
    button.setColour (juce::TextButton::textColourOffId,
                      theme::colour (active ? theme::textPrimary : theme::textSecondary));
}

// The three references must live as long as the button, which holds because a row owns both.
std::unique_ptr<juce::TextButton> VfxParameterInspector::makeAudioButton (const juce::String& tooltip,
                                                                          bool& active, int& source,
                                                                          float& strength)
{
    auto button = std::make_unique<juce::TextButton> (tr ("AUD"));
    button->setName (tr ("AUD"));
    button->setTooltip (tooltip);
    styleAudioButton (*button, active);
    // A plain pointer is taken for the handler because ownership leaves this function with the
    // return.
    auto* b = button.get();
    button->onClick = [this, b, &active, &source, &strength]
    {
        // An edit in the pop-up has already been written to the row when this callback runs, so it
        // only recolours the button and sends the full request list.
        openAudioPopup (b, active, source, strength,
                        [this, b, &active]
                        {
                            styleAudioButton (*b, active);
                            notifyAudioRequests();
                        });
    };
    return button;
}

void VfxParameterInspector::openAudioPopup (juce::Component* target, bool& active, int& source,
                                            float& strength, std::function<void()> changed)
{
    if (target == nullptr)
        return;
    auto popup = std::make_unique<AudioPopup> (active, source, strength, std::move (changed));
    // Remembered before ownership passes to the call-out box, so that detachPopups can reach the
    // pop-up while it is open. Entries of closed pop-ups stay as null until the list is cleared
    // there.
    audioPopups.emplace_back (popup.get());
    juce::CallOutBox::launchAsynchronously (std::move (popup), target->getScreenBounds(), nullptr);
}

std::vector<VfxParameterInspector::AudioRequest> VfxParameterInspector::buildAudioRequests() const
{
    std::vector<AudioRequest> out;
    for (const auto& row : rows)
    {
        if (!row->audioActive || row->input.type != InputType::Float)
            continue;
        AudioRequest r;
        r.name = row->input.name;
        r.source = row->audioSource;
        r.strength = row->audioStrength;
        // The slider's current position is the base value for the reaction.
        r.value = row->slider != nullptr ? row->slider->getValue() : row->input.defaultValue;
        // The span of the input's range, so 0 to 4 gives 4; the lower limit covers a header whose
        // minimum and maximum are equal.
        r.range = juce::jmax (minAudioRange, row->input.maxValue - row->input.minValue);
        out.push_back (r);
    }
    for (size_t i = 0; i < constantRows.size(); ++i)
    {
        const auto& row = *constantRows[i];
        if (!row.audioActive)
            continue;
        AudioRequest r;
        r.isConstant = true;
        // A constant is identified by its position among all constant rows, not among the active
        // ones, which matches the order of getCodeConstantValues.
        r.constantIndex = (int)i;
        r.source = row.audioSource;
        r.strength = row.audioStrength;
        r.value = row.slider != nullptr ? row.slider->getValue() : row.constant.value;
        // Twice the size of the literal in the code, but at least 1: a 3 gives 6, and 0 or 0.5
        // gives 1.
        r.range = juce::jmax (2.0 * std::abs (row.constant.value), 1.0);
        out.push_back (r);
    }
    return out;
}

// Sends the complete list each time, so an empty list means that no reaction is active any more.
void VfxParameterInspector::notifyAudioRequests()
{
    if (onAudioRequestsChanged)
        onAudioRequestsChanged (buildAudioRequests());
}
} // namespace vfx
