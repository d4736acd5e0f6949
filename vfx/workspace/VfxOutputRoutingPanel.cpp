/*
 * Edits the outputs held by the output manager: one row per output, plus the display list and the
 * size of the virtual canvas. A row changes its own copy of an OutputConfig and hands it to the
 * manager, whose change report runs refresh, which loads the stored copies back into the rows. The
 * flag refreshing is up while controls are being filled, so that edits caused by this do not
 * travel back to the manager. Calibration goes to the owner's handler if one is set and otherwise
 * opens in a window of its own, which refresh keeps in step with its output. The manager must
 * outlive the panel.
 */
#include "vfx/workspace/VfxOutputRoutingPanel.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KnobKind.h"
#include "ui/look/WindowPlacement.h"
#include "vfx/engine/output/OutputRouting.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/workspace/VfxCalibrationPanel.h"

namespace vfx
{
namespace
{
constexpr int sliceBoxWidth = 40;
constexpr int sliceBoxHeight = 16;
constexpr double sliceStep = 0.001;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}

void styleCombo (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, col (theme::insetBox));
    box.setColour (juce::ComboBox::textColourId, col (theme::textPrimary));
    box.setColour (juce::ComboBox::outlineColourId, col (theme::borderSubtle));
    box.setColour (juce::ComboBox::arrowColourId, col (theme::textSecondary));
}

void styleToggle (juce::ToggleButton& toggle, const juce::String& text, const theme::ColourToken& tick)
{
    toggle.setButtonText (text);
    toggle.setColour (juce::ToggleButton::textColourId, col (theme::textPrimary));
    toggle.setColour (juce::ToggleButton::tickColourId, col (tick));
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, col (theme::borderSubtle));
}

// The text has the same colour in the on and off states, so pressing a button does not change it.
void styleButton (juce::TextButton& button, const juce::String& text, const theme::ColourToken& textColour)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, col (theme::backgroundPanel));
    button.setColour (juce::TextButton::textColourOffId, col (textColour));
    button.setColour (juce::TextButton::textColourOnId, col (textColour));
}

void styleLabel (juce::Label& label, const juce::String& text, const theme::ColourToken& colour, float size,
                 bool bold)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, col (colour));
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
}

void styleEditor (juce::TextEditor& editor)
{
    editor.setColour (juce::TextEditor::backgroundColourId, col (theme::insetBox));
    editor.setColour (juce::TextEditor::textColourId, col (theme::textPrimary));
    editor.setColour (juce::TextEditor::outlineColourId, col (theme::borderSubtle));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, col (theme::accentPrimary));
    editor.setFont (juce::Font (13.0f, juce::Font::plain));
}

using Items = std::vector<std::pair<juce::String, int>>;

// Rows refresh on every slider step: leave a box's items alone when they are already right.
void setItems (juce::ComboBox& box, const Items& items)
{
    // Count, texts and ids are compared in order, and the loop ends at the first difference.
    bool same = box.getNumItems() == (int)items.size();
    for (int i = 0; same && i < box.getNumItems(); ++i)
        same = box.getItemText (i) == items[(size_t)i].first && box.getItemId (i) == items[(size_t)i].second;
    if (same)
        return;
    // Clearing also drops the selection, so callers select an id after this function and not
    // before.
    box.clear (juce::dontSendNotification);
    for (const auto& [text, id] : items)
        box.addItem (text, id);
}

// Shows the zero-based index that OutputConfig stores, not the item id, which is one higher.
juce::String displayItemText (int index, const DisplayInfo& display)
{
    return juce::String (index) + ": " + display.label;
}
} // namespace

//==============================================================================
VfxOutputRoutingPanel::OutputRow::OutputRow (VfxOutputRoutingPanel& ownerIn, OutputConfig configIn)
    : owner (ownerIn)
{
    // The handlers below follow one pattern: write the control's value into config, adjust
    // dependent controls if there are any, then push. The push comes last because the manager's
    // report can reload or replace the row.
    styleToggle (enabledToggle, tr ("Aktiv"), theme::statusReady);
    enabledToggle.onClick = [this]
    {
        config.enabled = enabledToggle.getToggleState();
        pushConfig();
    };

    styleEditor (nameEditor);
    nameEditor.setTextToShowWhenEmpty (tr ("Ausgang"), col (theme::textSecondary));
    // Return only gives up the focus, so Return and clicking elsewhere both commit the name
    // through onFocusLost.
    nameEditor.onReturnKey = [this] { nameEditor.giveAwayKeyboardFocus(); };
    nameEditor.onFocusLost = [this] { commitName(); };

    styleCombo (displayBox);
    displayBox.setTextWhenNothingSelected (tr ("Kein Display"));
    displayBox.onChange = [this]
    {
        const auto id = displayBox.getSelectedId();
        // Id 0 means no selection and must not be stored as display -1.
        if (id <= 0)
            return;
        config.displayIndex = id - 1;
        pushConfig();
    };

    styleCombo (sourceBox);
    sourceBox.addItem (tr ("Program"), 1);
    sourceBox.addItem (tr ("Szene"), 2);
    sourceBox.onChange = [this]
    {
        // Stored as 0 for Program and 1 for Szene, one less than the item id.
        config.source = sourceBox.getSelectedId() - 1;
        updateEnablement();
        pushConfig();
    };

    styleCombo (sceneBox);
    sceneBox.setTextWhenNothingSelected (tr ("Szene wählen…"));
    sceneBox.onChange = [this]
    {
        // Items follow the scene list's indices (ids are index + 1), nameless entries have none.
        const auto index = sceneBox.getSelectedId() - 1;
        if (index < 0 || index >= (int)owner.scenes.size())
            return;
        // The scene's id is stored, not its position, so the choice survives a reordered scene
        // list.
        config.sceneId = owner.scenes[(size_t)index].first;
        pushConfig();
    };

    styleCombo (fitBox);
    fitBox.addItem (tr ("Fit"), 1);
    fitBox.addItem (tr ("Fill"), 2);
    fitBox.addItem (tr ("Stretch"), 3);
    fitBox.onChange = [this]
    {
        // Item ids 1 to 3 become 0 for Fit, 1 for Fill and 2 for Stretch.
        config.fit = fitBox.getSelectedId() - 1;
        pushConfig();
    };

    styleToggle (blackoutToggle, tr ("Blackout"), theme::accentDanger);
    blackoutToggle.onClick = [this]
    {
        // Blackout is set for the display and not through updateOutput, so this handler does not
        // use pushConfig.
        config.blackout = blackoutToggle.getToggleState();
        // The manager rebuilds the rows from here; nothing of this row is touched afterwards.
        owner.manager.setDisplayBlackout (config.displayIndex, config.blackout);
    };

    styleToggle (testPatternToggle, tr ("Testbild"), theme::accentWarning);
    testPatternToggle.onClick = [this]
    {
        config.testPattern = testPatternToggle.getToggleState();
        pushConfig();
    };

    styleToggle (borderlessToggle, tr ("Randlos"), theme::accentPrimary);
    borderlessToggle.setTooltip (tr ("Titelleiste ausblenden. Im Ausgabefenster: Doppelklick blendet die "
                                     "Titelleiste wieder ein, Esc schließt."));
    borderlessToggle.onClick = [this]
    {
        config.borderless = borderlessToggle.getToggleState();
        pushConfig();
    };

    styleToggle (sliceToggle, tr ("Ausschnitt"), theme::accentPrimary);
    sliceToggle.onClick = [this]
    {
        config.useSlice = sliceToggle.getToggleState();
        // Unlocks or locks the slice sliders at once, before the manager is told.
        updateEnablement();
        pushConfig();
    };

    styleLabel (sliceLabel, tr ("X / Y / B / H"), theme::textSecondary, 10.0f, false);

    // Each slider is tied to its field by a member pointer, so one function serves all four.
    setUpSlider (sliceXSlider, &OutputConfig::sliceX);
    setUpSlider (sliceYSlider, &OutputConfig::sliceY);
    setUpSlider (sliceWSlider, &OutputConfig::sliceW);
    setUpSlider (sliceHSlider, &OutputConfig::sliceH);

    styleButton (calibrateButton, tr ("Kalib."), theme::accentPrimary);
    calibrateButton.onClick = [this] { owner.openCalibration (config.id); };

    styleButton (removeButton, juce::String::fromUTF8 ("×"), theme::accentDanger);
    removeButton.onClick = [this]
    {
        // removeOutput's change callback destroys this row: keep what is needed on the stack.
        auto& panel = owner;
        const auto id = config.id;
        panel.manager.removeOutput (id);
        panel.refresh();
    };

    for (auto* c : std::initializer_list<juce::Component*>{
             &enabledToggle, &nameEditor, &displayBox, &sourceBox, &sceneBox, &fitBox, &blackoutToggle,
             &testPatternToggle, &borderlessToggle, &sliceToggle, &sliceLabel, &sliceXSlider, &sliceYSlider,
             &sliceWSlider, &sliceHSlider, &calibrateButton, &removeButton })
        addAndMakeVisible (c);

    // Comes after the setup because the values need the sliders' final range and the boxes' fixed
    // items.
    load (std::move (configIn));
}

// The handlers capture this row, while the child controls are destroyed only after this body.
// Clearing them here keeps a late notification from calling into a row that is already going.
VfxOutputRoutingPanel::OutputRow::~OutputRow()
{
    // A focused name editor loses its focus while the row goes; that must not reach the row.
    nameEditor.onFocusLost = nullptr;
    nameEditor.onReturnKey = nullptr;
    for (auto* box : { &displayBox, &sourceBox, &sceneBox, &fitBox })
        box->onChange = nullptr;
    for (auto* slider : { &sliceXSlider, &sliceYSlider, &sliceWSlider, &sliceHSlider })
        slider->onValueChange = nullptr;
    for (juce::Button* button : std::initializer_list<juce::Button*>{
             &enabledToggle, &blackoutToggle, &testPatternToggle, &borderlessToggle, &sliceToggle,
             &calibrateButton, &removeButton })
        button->onClick = nullptr;
}

// The field names which float of config the slider edits, for example &OutputConfig::sliceX.
// Values run from 0 to 1 in steps of 0.001. Capturing the slider by reference works because it is
// a member of the row that owns the handler.
void VfxOutputRoutingPanel::OutputRow::setUpSlider (juce::Slider& slider, float OutputConfig::*field)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.getProperties().set (uistyle::slimSliderProperty(), true);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, sliceBoxWidth, sliceBoxHeight);
    slider.setColour (juce::Slider::textBoxTextColourId, col (theme::textPrimary));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, col (theme::insetBox));
    slider.setColour (juce::Slider::textBoxOutlineColourId, col (theme::borderSubtle));
    slider.setRange (0.0, 1.0, sliceStep);
    slider.onValueChange = [this, &slider, field]
    {
        config.*field = (float)slider.getValue();
        pushConfig();
    };
}

// Takes over a stored copy and shows it in the controls. Everything is set without notification,
// so loading does not count as an edit and pushes nothing.
void VfxOutputRoutingPanel::OutputRow::load (OutputConfig newConfig)
{
    config = std::move (newConfig);

    enabledToggle.setToggleState (config.enabled, juce::dontSendNotification);
    blackoutToggle.setToggleState (config.blackout, juce::dontSendNotification);
    testPatternToggle.setToggleState (config.testPattern, juce::dontSendNotification);
    borderlessToggle.setToggleState (config.borderless, juce::dontSendNotification);
    sliceToggle.setToggleState (config.useSlice, juce::dontSendNotification);

    nameEditor.setText (config.name, false);

    const auto displays = enumerateDisplays (owner.displays);
    Items displayItems;
    for (size_t i = 0; i < displays.size(); ++i)
        displayItems.emplace_back (displayItemText ((int)i, displays[i]), (int)i + 1);
    // An output keeps its display while that display is unplugged.
    if (config.displayIndex >= 0 && config.displayIndex >= (int)displays.size())
        displayItems.emplace_back (juce::String (config.displayIndex) + ": " + tr ("(nicht verbunden)"),
                                   config.displayIndex + 1);
    setItems (displayBox, displayItems);
    // Display 2 is selected as id 3. An index of -1 becomes id 0, which clears the box and shows
    // its "Kein Display" text.
    displayBox.setSelectedId (config.displayIndex + 1, juce::dontSendNotification);

    sourceBox.setSelectedId (config.source + 1, juce::dontSendNotification);

    Items sceneItems;
    // Looks for the first scene with the stored id. A scene that is missing or nameless has no
    // item, so the box shows its hint, while config.sceneId stays as it was.
    int chosen = -1;
    for (size_t k = 0; k < owner.scenes.size(); ++k)
    {
        const auto& [id, name] = owner.scenes[k];
        // The id comes from the position in the full list, not from the number of items added.
        // With a nameless second scene the ids are 1 and 3, and the box's handler still finds the
        // right entry.
        if (name.isNotEmpty())
            sceneItems.emplace_back (name, (int)k + 1);
        if (chosen < 0 && id == config.sceneId)
            chosen = (int)k;
    }
    setItems (sceneBox, sceneItems);
    sceneBox.setSelectedId (chosen >= 0 ? chosen + 1 : 0, juce::dontSendNotification);

    fitBox.setSelectedId (config.fit + 1, juce::dontSendNotification);

    sliceXSlider.setValue (config.sliceX, juce::dontSendNotification);
    sliceYSlider.setValue (config.sliceY, juce::dontSendNotification);
    sliceWSlider.setValue (config.sliceW, juce::dontSendNotification);
    sliceHSlider.setValue (config.sliceH, juce::dontSendNotification);

    // Depends on source and useSlice, so it runs once the new config is in place.
    updateEnablement();
}

// Hands the whole config to the manager, not just the changed field. While refresh fills the
// controls nothing is sent, or a report would start the next refresh from inside the current one.
void VfxOutputRoutingPanel::OutputRow::pushConfig()
{
    if (!owner.refreshing)
        owner.manager.updateOutput (config);
}

// The scene box matters only for source 1, a scene, and the slice controls only while the slice is
// on. Disabled controls keep their values.
void VfxOutputRoutingPanel::OutputRow::updateEnablement()
{
    sceneBox.setEnabled (config.source == 1);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &sliceXSlider, &sliceYSlider, &sliceWSlider, &sliceHSlider, &sliceLabel })
        c->setEnabled (config.useSlice);
}

// Runs when the name editor loses the focus. Surrounding spaces are removed and a blank name
// becomes "Ausgang"; the result is written back so that the editor shows what was stored.
void VfxOutputRoutingPanel::OutputRow::commitName()
{
    auto name = nameEditor.getText().trim();
    if (name.isEmpty())
        name = "Ausgang";
    config.name = name;
    nameEditor.setText (name, false);
    pushConfig();
}

void VfxOutputRoutingPanel::OutputRow::paint (juce::Graphics& g)
{
    // The inset keeps the border inside the row's bounds.
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto radius = theme::value (theme::cornerRadius);
    g.setColour (col (theme::backgroundPanel));
    g.fillRoundedRectangle (area, radius);
    g.setColour (col (theme::borderSubtle));
    g.drawRoundedRectangle (area, radius, 1.0f);
}

void VfxOutputRoutingPanel::OutputRow::resized()
{
    auto area = getLocalBounds().reduced (8, 6);
    // The upper line is cut from both ends: the toggle on the left, the remove button on the
    // right, and five fields between them.
    auto top = area.removeFromTop (24);
    enabledToggle.setBounds (top.removeFromLeft (66));
    removeButton.setBounds (top.removeFromRight (28));
    top.removeFromLeft (6);
    top.removeFromRight (6);
    // The 24 stands for four gaps of 6 between five fields: a remaining width of 574 gives (574 -
    // 24) / 5 = 110. Narrow rows stop at 60.
    const auto field = std::max (60, (top.getWidth() - 24) / 5);
    for (auto* c : std::initializer_list<juce::Component*>{ &nameEditor, &displayBox, &sourceBox, &sceneBox })
    {
        c->setBounds (top.removeFromLeft (field));
        top.removeFromLeft (6);
    }
    // The last field takes whatever is left, including the remainder of the division.
    fitBox.setBounds (top);

    area.removeFromTop (6);
    auto bottom = area.removeFromTop (22);
    // Cuts a control and the gap behind it off the left of the lower line, so the order of the
    // calls is the order on screen.
    const auto place = [&bottom] (juce::Component& c, int width, int gap)
    {
        c.setBounds (bottom.removeFromLeft (width));
        bottom.removeFromLeft (gap);
    };
    place (blackoutToggle, 74, 6);
    place (testPatternToggle, 74, 6);
    place (borderlessToggle, 74, 6);
    place (calibrateButton, 58, 6);
    place (sliceToggle, 88, 8);
    place (sliceLabel, 72, 4);
    // Four sliders share the width minus three gaps of 4: 212 gives (212 - 12) / 4 = 50. The last
    // slider again takes the rest.
    const auto sliderWidth = std::max (44, (bottom.getWidth() - 12) / 4);
    place (sliceXSlider, sliderWidth, 4);
    place (sliceYSlider, sliderWidth, 4);
    place (sliceWSlider, sliderWidth, 4);
    sliceHSlider.setBounds (bottom);
}

//==============================================================================
VfxOutputRoutingPanel::RowContainer::RowContainer()
{
    // Only prepared here; refresh adds the hint to the container when there are no outputs.
    styleLabel (emptyHint, tr ("Noch keine Ausgänge – oben ein Display wählen und „+ Ausgang“ hinzufügen."),
                theme::textSecondary, 12.0f, false);
    emptyHint.setJustificationType (juce::Justification::centredTop);
}

// Places the rows at a fixed pitch, each 3 pixels below the start of its slot. The container's
// height comes from layOutRows, which uses the same pitch.
void VfxOutputRoutingPanel::RowContainer::resized()
{
    if (rows.empty())
    {
        emptyHint.setBounds (getLocalBounds().reduced (12));
        return;
    }
    for (size_t n = 0; n < rows.size(); ++n)
        rows[n]->setBounds (0, rowPitch * (int)n + 3, getWidth(), rowHeight);
}

//==============================================================================
VfxOutputRoutingPanel::VfxOutputRoutingPanel (VfxOutputManager& managerIn, const DisplayProvider& displaysIn)
    : manager (managerIn), displays (displaysIn)
{
    styleLabel (titleLabel, tr ("Ausgänge – Routing"), theme::textPrimary, 15.0f, true);
    styleLabel (displaysHeader, tr ("Erkannte Displays"), theme::textSecondary, 12.0f, true);
    styleLabel (displayList, {}, theme::textPrimary, 12.0f, false);
    displayList.setJustificationType (juce::Justification::topLeft);
    styleLabel (canvasHeader, tr ("Virtuelle Leinwand"), theme::textSecondary, 12.0f, true);
    styleToggle (canvasToggle, tr ("Aktiv"), theme::accentPrimary);
    canvasToggle.onClick = [this]
    {
        // The canvas is changed directly in the manager here, so this handler has to refresh the
        // windows, save and adjust the two size editors itself.
        if (refreshing)
            return;
        manager.canvas.enabled = canvasToggle.getToggleState();
        manager.refreshWindows();
        manager.save();
        widthEditor.setEnabled (manager.canvas.enabled);
        heightEditor.setEnabled (manager.canvas.enabled);
    };

    // Shared setup for width and height. Input is limited to canvasDigits digits, and Return gives
    // up the focus, so the size is applied in one place, onFocusLost.
    const auto setUpSize = [this] (juce::Label& label, const juce::String& text, juce::TextEditor& editor)
    {
        styleLabel (label, text, theme::textSecondary, 12.0f, false);
        styleEditor (editor);
        editor.setInputRestrictions (canvasDigits, "0123456789");
        editor.setJustification (juce::Justification::centredRight);
        editor.onFocusLost = [this] { applyCanvasSize(); };
        editor.onReturnKey = [&editor] { editor.giveAwayKeyboardFocus(); };
        addAndMakeVisible (label);
        addAndMakeVisible (editor);
    };
    setUpSize (widthLabel, tr ("Breite"), widthEditor);
    setUpSize (heightLabel, tr ("Höhe"), heightEditor);

    styleCombo (displayBox);
    displayBox.setTextWhenNothingSelected (tr ("Display wählen…"));
    styleButton (addButton, tr ("+ Ausgang"), theme::accentPrimary);
    addButton.onClick = [this] { addOutputOnChosenDisplay(); };

    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, col (theme::borderSubtle));
    // The container is a member of the panel, so the viewport must not delete it; false leaves the
    // ownership here.
    viewport.setViewedComponent (&rowContainer, false);

    for (auto* c :
         std::initializer_list<juce::Component*>{ &titleLabel, &displaysHeader, &displayList, &canvasHeader,
                                                  &canvasToggle, &displayBox, &addButton, &viewport })
        addAndMakeVisible (c);

    // Set once the controls exist, since a report may arrive from then on. The call after it fills
    // the panel for the first time.
    manager.onChange = [this] { refresh(); };
    refresh();
}

VfxOutputRoutingPanel::~VfxOutputRoutingPanel()
{
    // The manager lives on and its callback captures this panel, so it is cut off before anything
    // is taken down. The calibration window follows because its panel works on the same manager.
    manager.onChange = nullptr;
    calibrationWindow.reset();
    // Rows go before the container's hint and the viewport they sit in.
    rowContainer.rows.clear();
}

void VfxOutputRoutingPanel::setScenes (const SceneList& list)
{
    // The list may be the panel's own; then there is nothing to copy and only the rows are
    // reloaded.
    if (&list != &scenes)
        scenes = list;
    refresh();
}

// Brings all controls in line with the manager and the displays connected now. It runs on each
// change report, after a new scene list and after adding or removing an output. Rows are kept when
// the outputs are the same and rebuilt otherwise; layout, the calibration window and the owner's
// callback follow at the end.
void VfxOutputRoutingPanel::refresh()
{
    const juce::ScopedValueSetter<bool> guard (refreshing, true);

    const auto found = enumerateDisplays (displays);
    if (found.empty())
    {
        displayList.setText (tr ("Kein Display erkannt."), juce::dontSendNotification);
        displayList.setColour (juce::Label::textColourId, col (theme::textSecondary));
    }
    else
    {
        juce::StringArray lines;
        for (size_t i = 0; i < found.size(); ++i)
        {
            const auto& d = found[i];
            auto line = juce::String ((int)i) + ": " + d.label + "   " + juce::String (d.width) + "x" +
                        juce::String (d.height);
            if (d.isPrimary)
                line << "  (" << tr ("primär") << ")";
            lines.add (line);
        }
        displayList.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
        displayList.setColour (juce::Label::textColourId, col (theme::textPrimary));
    }

    displayBox.clear (juce::dontSendNotification);
    for (size_t i = 0; i < found.size(); ++i)
        displayBox.addItem (displayItemText ((int)i, found[i]), (int)i + 1);
    // Preselects the first display, so that "+ Ausgang" works without a choice.
    if (!found.empty())
        displayBox.setSelectedId (1, juce::dontSendNotification);
    displayBox.setEnabled (!found.empty());
    addButton.setEnabled (!found.empty());

    canvasToggle.setToggleState (manager.canvas.enabled, juce::dontSendNotification);
    // Shows the stored size without sending a change message.
    widthEditor.setText (juce::String (manager.canvas.width), false);
    heightEditor.setText (juce::String (manager.canvas.height), false);
    widthEditor.setEnabled (manager.canvas.enabled);
    heightEditor.setEnabled (manager.canvas.enabled);

    auto& rows = rowContainer.rows;
    // Count and ids must match in the same order. An empty list counts as different, so that the
    // branch below puts the hint in.
    bool sameOutputs = rows.size() == manager.outputs.size() && !rows.empty();
    for (size_t i = 0; sameOutputs && i < rows.size(); ++i)
        sameOutputs = rows[i]->config.id == manager.outputs[i].id;

    if (sameOutputs)
    {
        // Same outputs in the same order: the rows stay and show the stored copies, so a slider
        // being dragged lives on and a step costs no rebuild.
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i]->load (manager.outputs[i]);
    }
    else
    {
        // Destroying the rows takes them out of the container; removeAllChildren then removes the
        // hint, which is a member and not destroyed.
        rows.clear();
        rowContainer.removeAllChildren();
        for (const auto& output : manager.outputs)
        {
            auto row = std::make_unique<OutputRow> (*this, output);
            rowContainer.addAndMakeVisible (*row);
            rows.push_back (std::move (row));
        }
        if (rows.empty())
            rowContainer.addAndMakeVisible (rowContainer.emptyHint);
    }

    // Lowered before the layout and the callbacks, because pushConfig and applyCanvasSize drop
    // edits while it is up. The guard above puts the earlier value back on return.
    refreshing = false;
    resized();
    layOutRows();
    repaint();

    // The window is updated before the owner hears of the change, and the owner's callback is
    // optional.
    followCalibrationWindow();
    if (onOutputsChanged)
        onOutputsChanged();
}

// Without an output, for example for an unknown id, the title is the bare word.
juce::String VfxOutputRoutingPanel::calibrationTitle (const OutputConfig* output)
{
    return output != nullptr ? tr ("Kalibrierung – ") + output->name : tr ("Kalibrierung");
}

// Keeps an open calibration window in step with its output: a renamed output changes the title, a
// deleted one closes the window. Without a window, or with other content in it, nothing happens.
void VfxOutputRoutingPanel::followCalibrationWindow()
{
    if (calibrationWindow == nullptr)
        return;
    auto* panel = dynamic_cast<VfxCalibrationPanel*> (calibrationWindow->getContentComponent());
    if (panel == nullptr)
        return;
    if (const auto* output = manager.findOutput (panel->getOutputId()))
    {
        calibrationWindow->setName (calibrationTitle (output));
        return;
    }
    // The output is gone, so the panel is told first, while it still exists; closing comes after.
    panel->followOutput();
    // The report may come from inside the window's own panel: the window goes after it.
    if (calibrationWindow->onClose)
        calibrationWindow->onClose();
}

// Applies both sizes when either editor loses the focus. Empty text or zero keeps the current
// value, anything else is limited to minCanvasSide to maxCanvasSide, and the editors then show the
// stored result.
void VfxOutputRoutingPanel::applyCanvasSize()
{
    if (refreshing)
        return;
    const auto read = [] (const juce::TextEditor& editor, int current)
    {
        // Text without a leading number reads as 0, which the next check treats as no input.
        auto value = editor.getText().getIntValue();
        if (value <= 0)
            value = current;
        return juce::jlimit (minCanvasSide, maxCanvasSide, value);
    };
    manager.canvas.width = read (widthEditor, manager.canvas.width);
    manager.canvas.height = read (heightEditor, manager.canvas.height);
    manager.refreshWindows();
    manager.save();
    widthEditor.setText (juce::String (manager.canvas.width), false);
    heightEditor.setText (juce::String (manager.canvas.height), false);
}

void VfxOutputRoutingPanel::addOutputOnChosenDisplay()
{
    const auto id = displayBox.getSelectedId();
    // Id 3 adds an output on display 2; with nothing selected display 0 is used.
    manager.addOutput (id > 0 ? id - 1 : 0);
    refresh();
}

// Shows the calibration of one output. A handler set by the owner replaces the window entirely;
// without one, the panel keeps a single window of its own.
void VfxOutputRoutingPanel::openCalibration (const juce::String& outputId)
{
    if (onOpenCalibration)
    {
        onOpenCalibration (outputId);
        return;
    }

    const auto title = calibrationTitle (manager.findOutput (outputId));

    auto window = std::make_unique<VfxCalibrationWindow> (title, col (theme::backgroundPrimary),
                                                          juce::DocumentWindow::allButtons, true);
    window->setUsingNativeTitleBar (true);
    // The window owns the panel and deletes it with itself. False means that the content does not
    // dictate the size, which centreWithSize sets below.
    window->setContentOwned (new VfxCalibrationPanel (manager, outputId), false);
    window->setResizable (true, false);
    window->centreWithSize (calibrationWindowWidth, calibrationWindowHeight);
    // Needs the final bounds, so it follows the centring and precedes showing the window.
    ui::keepOnScreen (*window);
    window->setVisible (true);

    // Replacing the pointer destroys a window opened earlier for another output.
    calibrationWindow = std::move (window);
    // The posted call may run after the panel has been destroyed; the safe pointer is null by then
    // and the reset is skipped.
    juce::Component::SafePointer<VfxOutputRoutingPanel> panel (this);
    calibrationWindow->onClose = [panel]
    {
        // Destroying the window from inside its own close handler: post the reset.
        juce::MessageManager::callAsync (
            [panel]
            {
                if (panel != nullptr)
                    panel->calibrationWindow.reset();
            });
    };
}

void VfxOutputRoutingPanel::paint (juce::Graphics& g)
{
    g.fillAll (col (theme::backgroundPrimary));
}

// Cuts fixed bands from the top: title, the block with displays and canvas, and the bar for
// adding. The viewport gets whatever height remains.
void VfxOutputRoutingPanel::resized()
{
    auto inner = getLocalBounds().reduced (10);
    titleLabel.setBounds (inner.removeFromTop (24));
    inner.removeFromTop (8);
    auto block = inner.removeFromTop (96);
    // The display list takes 55 percent, at least 240 and at most the whole width: 600 gives 330,
    // 400 gives 240 instead of 220, and 200 gives 200.
    const auto leftWidth = std::min (inner.getWidth(), std::max (240, inner.getWidth() * 55 / 100));
    auto left = block.removeFromLeft (leftWidth);
    displaysHeader.setBounds (left.removeFromTop (18));
    left.removeFromTop (2);
    displayList.setBounds (left);
    block.removeFromLeft (12);
    canvasHeader.setBounds (block.removeFromTop (18));
    block.removeFromTop (4);
    canvasToggle.setBounds (block.removeFromTop (24).withWidth (std::min (80, block.getWidth())));
    block.removeFromTop (4);
    auto sizeRow = block.removeFromTop (24);
    widthLabel.setBounds (sizeRow.removeFromLeft (52));
    widthEditor.setBounds (sizeRow.removeFromLeft (70));
    sizeRow.removeFromLeft (12);
    heightLabel.setBounds (sizeRow.removeFromLeft (44));
    heightEditor.setBounds (sizeRow.removeFromLeft (70));

    inner.removeFromTop (10);
    auto bar = inner.removeFromTop (26);
    // Cut from the right, so the button sits at the edge and the display box to its left.
    addButton.setBounds (bar.removeFromRight (110));
    bar.removeFromRight (8);
    displayBox.setBounds (bar.removeFromRight (260));
    inner.removeFromTop (8);
    viewport.setBounds (inner);
    // The visible width of the viewport may have changed, and the rows follow it.
    layOutRows();
}

// Sizes the container to its rows, which makes the viewport scroll when they do not fit. Without
// rows it fills the visible height, at least 40, so that the hint has room.
void VfxOutputRoutingPanel::layOutRows()
{
    const auto count = (int)rowContainer.rows.size();
    const auto height = count > 0 ? rowPitch * count : std::max (40, viewport.getMaximumVisibleHeight());
    // The position is kept because the viewport scrolls by moving this component; resetting it
    // would jump back to the top.
    rowContainer.setBounds (rowContainer.getX(), rowContainer.getY(), viewport.getMaximumVisibleWidth(),
                            height);
    // setBounds calls resized only when the size changes. After a rebuild with the same number of
    // rows it does not, and the new rows would be left without bounds.
    rowContainer.resized();
}
} // namespace vfx
