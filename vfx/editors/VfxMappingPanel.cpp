/*
 * Edits a list of audio mappings, one row of controls for each. rebuildRows creates the rows from
 * the mappings vector and ties every control to its entry by index; a control's handler changes
 * that entry and passes the whole list to onMappingsChanged. Whatever replaces the list, changes
 * its length or changes the target names rebuilds all rows, because rows hold indexes and pointers
 * into the vector. setLevels is the light path: it only updates the meters that paint draws at the
 * bottom of each row.
 */
#include "vfx/editors/VfxMappingPanel.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KnobKind.h"

#include <cmath>
#include <limits>

namespace vfx
{
namespace
{
constexpr float labelFontHeight = 10.0f;
constexpr double inRangeMin = 0.0, inRangeMax = 1.0;
// Limits of the sliders, not of the mapping: a stored value outside them stays in the list until
// the user moves the slider.
constexpr double outRangeMin = -4.0, outRangeMax = 4.0;
constexpr double lfoRateMin = 0.01, lfoRateMax = 40.0;
constexpr double sliderStep = 0.001;
constexpr int sliderTextBoxWidth = 38, sliderTextBoxHeight = 17;
constexpr int sliderDecimals = 2;
constexpr int maxSource = numMappingSources - 1;
constexpr int maxLfoSync = 2;

// Row geometry.
constexpr int rowInset = 6;
constexpr int labelHeight = 11, controlHeight = 19;
// In each of the three lines the control starts where its 11 pixel label ends: 3 + 11 = 14, 36 +
// 11 = 47, 69 + 11 = 80.
constexpr int line1LabelY = 3, line1ControlY = 14;
constexpr int line2LabelY = 36, line2ControlY = 47;
constexpr int line3LabelY = 69, line3ControlY = 80;
constexpr int activeToggleWidth = 72;
constexpr int removeColumnWidth = 28;
constexpr int removeButtonHeight = 17;
constexpr int columnInset = 3;
constexpr int maxSyncBoxWidth = 58;
constexpr int rateSyncGap = 4;
constexpr int meterHeight = 5;
constexpr float meterCorner = 2.0f;
constexpr float activeMeterAlpha = 0.9f, inactiveMeterAlpha = 0.4f;

// The tolerance grows with the larger value, so it absorbs rounding only; two values closer than
// the smallest normal float count as equal, which covers the region around 0. An infinity equals
// only itself, and NaN equals nothing.
bool approximatelyEqual (float a, float b)
{
    if (std::isfinite (a) && std::isfinite (b))
    {
        const auto diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min() ||
               diff <= juce::jmax (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
    }
    return !std::isfinite (a) && !std::isfinite (b) && a == b;
}

void styleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (labelFontHeight));
    label.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
}

void styleCombo (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, theme::colour (theme::insetBox));
    box.setColour (juce::ComboBox::textColourId, theme::colour (theme::textPrimary));
}

// The state is set without notification, so dressing a toggle does not run its handler.
void styleToggle (juce::ToggleButton& toggle, const juce::String& text, bool state)
{
    toggle.setButtonText (text);
    toggle.setToggleState (state, juce::dontSendNotification);
    toggle.setColour (juce::ToggleButton::textColourId, theme::colour (theme::textPrimary));
    toggle.setColour (juce::ToggleButton::tickColourId, theme::colour (theme::accentPrimary));
}

// The caller chooses the id, so leaving out an empty text does not renumber the other items.
void addItem (juce::ComboBox& box, const juce::String& text, int id)
{
    if (text.isNotEmpty())
        box.addItem (text, id);
}

// Selects the item with this id, or none when no item has it.
void selectId (juce::ComboBox& box, int id)
{
    if (box.indexOfItemId (id) >= 0)
        box.setSelectedId (id, juce::dontSendNotification);
    else
        box.setSelectedId (0, juce::dontSendNotification);
}

// Rate and sync can be used only while the source is an LFO; otherwise they are disabled and their
// label dimmed. Runs when a row is built and again whenever its source changes.
void applyLfoRule (VfxMappingPanel::Row::RowComponent& row, int source)
{
    const bool lfo = VfxMappingPanel::isLfoSource (source);
    row.lfoRateSlider.setEnabled (lfo);
    row.lfoSyncBox.setEnabled (lfo);
    row.lfoLabel.setColour (juce::Label::textColourId,
                            theme::colour (lfo ? theme::textSecondary : theme::borderSubtle));
}
} // namespace

void VfxMappingPanel::Row::RowComponent::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const juce::Rectangle<float> frame (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    const auto corner = theme::value (theme::cornerRadius);
    g.setColour (theme::colour (theme::backgroundPanel));
    g.fillRoundedRectangle (frame, corner);
    g.setColour (theme::colour (theme::borderSubtle));
    g.drawRoundedRectangle (frame, corner, 1.0f);

    const float trackWidth = w - 2.0f * rowInset;
    g.setColour (theme::colour (theme::insetBox));
    g.fillRoundedRectangle ({ (float)rowInset, h - meterHeight, trackWidth, (float)meterHeight },
                            meterCorner);

    // A row without a level source shows an empty meter.
    float shown = levelSource != nullptr ? *levelSource : 0.0f;
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    if (!(shown > 0.0f))
        shown = 0.0f;
    shown = juce::jmin (shown, 1.0f);
    if (shown > meterThreshold)
    {
        // Without an active source the row counts as active. An inactive mapping keeps its meter,
        // only greyed and fainter.
        const bool active = activeSource == nullptr || *activeSource;
        g.setColour (active ? theme::colour (theme::accentPrimary).withAlpha (activeMeterAlpha)
                            : theme::colour (theme::textSecondary).withAlpha (inactiveMeterAlpha));
        // In a row 400 pixels wide the track is 400 - 12 = 388, so level 0.5 fills 194. A level
        // just above the threshold still gets the minimum width and stays visible.
        g.fillRoundedRectangle ({ (float)rowInset, h - meterHeight,
                                  juce::jmax (shown * trackWidth, minMeterWidth), (float)meterHeight },
                                meterCorner);
    }
}

VfxMappingPanel::VfxMappingPanel()
{
    titleLabel.setText (tr ("Audio-Mapping"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    addAndMakeVisible (titleLabel);

    addButton.setButtonText (tr ("+ Mapping"));
    addButton.setTooltip (tr ("Neues Mapping hinzufügen"));
    addButton.setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
    addButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textPrimary));
    addButton.onClick = [this] { addMapping(); };
    addAndMakeVisible (addButton);

    // False keeps ownership here: content is a member and must not be deleted by the viewport.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    // Comes last because it triggers resized, which places the children set up above.
    setSize (480, 360);
}

VfxMappingPanel::~VfxMappingPanel()
{
    // The rows are children of content, so they go while it still exists; then the viewport gives
    // up its pointer to content before either member is destroyed.
    rows.clear();
    viewport.setViewedComponent (nullptr, false);
}

// The ids in the target boxes are positions in this list, so every box has to be filled again. A
// mapping whose target is no longer listed keeps the name but shows no selection.
void VfxMappingPanel::setTargets (const juce::StringArray& names)
{
    JUCE_ASSERT_MESSAGE_THREAD
    targets = names;
    rebuildRows();
}

// Does not call onMappingsChanged, so an owner can load a list without getting it back as an edit.
// The callback hands out this very vector, hence the test for being given the member itself.
void VfxMappingPanel::setMappings (const std::vector<Mapping>& list)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (&list != &mappings)
        mappings = list;
    rebuildRows();
}

// Level i belongs to mapping i. Rows without a level fall to 0, and surplus levels have no effect.
void VfxMappingPanel::setLevels (const std::vector<float>& list)
{
    JUCE_ASSERT_MESSAGE_THREAD
    levels = list;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        float next = i < levels.size() ? levels[i] : 0.0f;
        if (!(next > 0.0f))
            next = 0.0f; // negative and NaN
        next = juce::jmin (next, 1.0f);
        auto& row = *rows[i];
        // Only a row whose meter really moved is repainted, which keeps frequent level updates
        // cheap.
        if (approximatelyEqual (next, row.level))
            continue;
        row.level = next;
        row.repaint();
    }
}

void VfxMappingPanel::addMapping()
{
    JUCE_ASSERT_MESSAGE_THREAD
    Mapping m;
    m.source = newMappingSource;
    // With no targets known the mapping starts without one, and the user can pick it later.
    m.target = targets.isEmpty() ? juce::String() : targets[0];
    m.inMin = 0.0f;
    m.inMax = 1.0f;
    m.outMin = 0.0f;
    m.outMax = 1.0f;
    m.curve = 0;
    m.invert = false;
    m.attackMs = newAttackMs;
    m.releaseMs = newReleaseMs;
    m.threshold = 0.0f;
    m.gate = false;
    m.quantizeSteps = 0.0f;
    m.mode = 0;
    m.active = true;
    m.lfoRateHz = 1.0f;
    m.lfoSync = 0;
    mappings.push_back (m);
    // push_back may move the vector's storage, which leaves the old rows' activeSource pointers
    // dangling, so the rows are replaced before anything can paint them.
    rebuildRows();
    notifyMappingsChanged();
    // Scrolls to the new row at the end. This has to follow the rebuild, which sets the new
    // content height: content 500 in a viewport of 300 gives position 200.
    viewport.setViewPosition (0, juce::jmax (0, content.getHeight() - viewport.getHeight()));
}

// An index outside the list is ignored and nothing is reported.
void VfxMappingPanel::removeMapping (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (index < 0 || index >= (int)mappings.size())
        return;
    mappings.erase (mappings.begin() + index);
    // Every later mapping has moved up by one, so the indexes in the old handlers are stale: after
    // removing entry 1, the former entry 2 must be edited as entry 1.
    rebuildRows();
    notifyMappingsChanged();
}

// Passes a reference to the panel's own vector, valid only until the next change; a receiver that
// keeps the list must copy it.
void VfxMappingPanel::notifyMappingsChanged()
{
    if (onMappingsChanged)
        onMappingsChanged (mappings);
}

// Range and step come before the value, because the slider fits a value to them when it is set.
// That happens without notification, so the fitted number is only displayed and the mapping keeps
// its own.
void VfxMappingPanel::setupSlider (juce::Slider& slider, double minimum, double maximum, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.getProperties().set (uistyle::slimSliderProperty(), true);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, sliderTextBoxWidth, sliderTextBoxHeight);
    slider.setNumDecimalPlacesToDisplay (sliderDecimals);
    slider.setRange (minimum, maximum, sliderStep);
    slider.setValue (value, juce::dontSendNotification);
    slider.setColour (juce::Slider::backgroundColourId, theme::colour (theme::insetBox));
    slider.setColour (juce::Slider::trackColourId, theme::colour (theme::accentPrimary));
    slider.setColour (juce::Slider::thumbColourId, theme::colour (theme::accentPrimary));
    slider.setColour (juce::Slider::textBoxTextColourId, theme::colour (theme::textPrimary));
    slider.setColour (juce::Slider::textBoxOutlineColourId, theme::colour (theme::borderSubtle));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, theme::colour (theme::insetBox));
}

void VfxMappingPanel::fillTargetBox (Row::RowComponent& row)
{
    row.targetBox.clear (juce::dontSendNotification);
    // Id i + 1 stands for target i, since 0 is the combo box's id for no selection.
    for (int i = 0; i < targets.size(); ++i)
        addItem (row.targetBox, targets[i], i + 1);
    row.targetBox.setTextWhenNothingSelected (tr ("(kein Ziel)"));
    row.targetBox.setTextWhenNoChoicesAvailable (tr ("(keine Parameter)"));
}

// Discards all rows and builds them anew from mappings. Each row first gets its values without
// notification and then its handler, so a rebuild never reports an edit by itself. Callers that
// changed the list notify the owner themselves.
void VfxMappingPanel::rebuildRows()
{
    rows.clear();
    content.removeAllChildren();

    const auto sourceNames = mappingSourceNames();
    for (int i = 0; i < (int)mappings.size(); ++i)
    {
        auto row = std::make_unique<Row::RowComponent>();
        // Points to a field of the row itself. The row lives on the heap and only its unique_ptr
        // moves into rows, so the address stays valid.
        row->levelSource = &row->level;
        row->activeSource = nullptr;
        content.addAndMakeVisible (*row);

        // For use during the build only. Handlers capture the index instead, because a reference
        // would dangle once the vector reallocates.
        const auto& m = mappings[(size_t)i];
        auto& r = *row;
        // The handlers belong to controls inside this row and go with it, so a plain pointer is
        // enough.
        auto* rowPtr = row.get();
        // Handlers: the index is checked before every write; the remove handler rebuilds and so
        // destroys its own row, so it touches nothing of the row afterwards.
        auto edit = [this, i] (const std::function<void (Mapping&)>& change)
        {
            if (i < 0 || i >= (int)mappings.size())
                return;
            // The change comes first, so the owner receives the list with the edit already in it.
            change (mappings[(size_t)i]);
            notifyMappingsChanged();
        };

        styleToggle (r.activeToggle, tr ("Aktiv"), m.active);
        // Repaints the row as well, since the meter's colour depends on the active state.
        r.activeToggle.onClick = [edit, rowPtr]
        {
            edit (
                [rowPtr] (Mapping& x)
                {
                    x.active = rowPtr->activeToggle.getToggleState();
                    rowPtr->repaint();
                });
        };

        r.removeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
        r.removeButton.setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
        r.removeButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::accentDanger));
        r.removeButton.setTooltip (tr ("Mapping entfernen"));
        r.removeButton.onClick = [this, i] { removeMapping (i); };

        styleLabel (r.targetLabel, tr ("Ziel"));
        styleCombo (r.targetBox);
        fillTargetBox (r);
        // Matched by exact name, with case. An unknown target shows the placeholder text, and the
        // stored name stays until the user picks another.
        if (const auto at = targets.indexOf (m.target, false); at >= 0)
            selectId (r.targetBox, at + 1);
        else
            r.targetBox.setSelectedId (0, juce::dontSendNotification);
        r.targetBox.onChange = [this, edit, rowPtr]
        {
            const auto index = rowPtr->targetBox.getSelectedItemIndex();
            // No selection gives -1 and so an empty target name.
            const auto name = index >= 0 && index < targets.size() ? targets[index] : juce::String();
            edit ([name] (Mapping& x) { x.target = name; });
        };

        styleLabel (r.sourceLabel, tr ("Quelle"));
        styleCombo (r.sourceBox);
        for (int s = 0; s < sourceNames.size(); ++s)
            addItem (r.sourceBox, sourceNames[s], s + 1);
        // Limited for display only: a source number above the last one shows the last entry and is
        // not written back.
        r.sourceBox.setSelectedItemIndex (juce::jlimit (0, maxSource, m.source), juce::dontSendNotification);
        r.sourceBox.onChange = [edit, rowPtr]
        {
            const auto source = rowPtr->sourceBox.getSelectedItemIndex();
            // The LFO rule runs inside the edit, so the controls change only when the index was
            // valid, and before the owner hears of it.
            edit (
                [rowPtr, source] (Mapping& x)
                {
                    x.source = source;
                    applyLfoRule (*rowPtr, source);
                });
        };

        styleLabel (r.rangeLabel, tr ("In min / max · Out min / max"));
        setupSlider (r.inMinSlider, inRangeMin, inRangeMax, m.inMin);
        setupSlider (r.inMaxSlider, inRangeMin, inRangeMax, m.inMax);
        setupSlider (r.outMinSlider, outRangeMin, outRangeMax, m.outMin);
        setupSlider (r.outMaxSlider, outRangeMin, outRangeMax, m.outMax);
        // The four range handlers read the value first and then edit one field each. The slider
        // works in double, the mapping stores float.
        r.inMinSlider.onValueChange = [edit, rowPtr]
        {
            const auto v = (float)rowPtr->inMinSlider.getValue();
            edit ([v] (Mapping& x) { x.inMin = v; });
        };
        r.inMaxSlider.onValueChange = [edit, rowPtr]
        {
            const auto v = (float)rowPtr->inMaxSlider.getValue();
            edit ([v] (Mapping& x) { x.inMax = v; });
        };
        r.outMinSlider.onValueChange = [edit, rowPtr]
        {
            const auto v = (float)rowPtr->outMinSlider.getValue();
            edit ([v] (Mapping& x) { x.outMin = v; });
        };
        r.outMaxSlider.onValueChange = [edit, rowPtr]
        {
            const auto v = (float)rowPtr->outMaxSlider.getValue();
            edit ([v] (Mapping& x) { x.outMax = v; });
        };

        styleLabel (r.curveLabel, tr ("Kurve"));
        styleCombo (r.curveBox);
        addItem (r.curveBox, tr ("Linear"), 1);
        addItem (r.curveBox, tr ("Exponentiell"), 2);
        addItem (r.curveBox, tr ("Logarithmisch"), 3);
        addItem (r.curveBox, tr ("S-Kurve"), 4);
        // Id is curve + 1, so the order of the items above is the meaning of the stored number:
        // curve 0 is linear, curve 3 the S curve. Any other number leaves the box empty.
        selectId (r.curveBox, m.curve + 1);
        r.curveBox.onChange = [edit, rowPtr]
        {
            const auto v = rowPtr->curveBox.getSelectedId() - 1;
            edit ([v] (Mapping& x) { x.curve = v; });
        };

        styleLabel (r.modeLabel, tr ("Modus"));
        styleCombo (r.modeBox);
        addItem (r.modeBox, tr ("Ersetzen"), 1);
        addItem (r.modeBox, tr ("Addieren"), 2);
        addItem (r.modeBox, tr ("Multiplizieren"), 3);
        // Same numbering: 0 replaces, 1 adds, 2 multiplies. A mapping made by mappingFromRequest
        // has mode 1 and shows as adding.
        selectId (r.modeBox, m.mode + 1);
        r.modeBox.onChange = [edit, rowPtr]
        {
            const auto v = rowPtr->modeBox.getSelectedId() - 1;
            edit ([v] (Mapping& x) { x.mode = v; });
        };

        styleToggle (r.invertToggle, tr ("Invertieren"), m.invert);
        r.invertToggle.onClick = [edit, rowPtr]
        {
            const auto v = rowPtr->invertToggle.getToggleState();
            edit ([v] (Mapping& x) { x.invert = v; });
        };

        styleLabel (r.lfoLabel, tr ("LFO-Rate / Sync"));
        setupSlider (r.lfoRateSlider, lfoRateMin, lfoRateMax, m.lfoRateHz);
        r.lfoRateSlider.onValueChange = [edit, rowPtr]
        {
            const auto v = (float)rowPtr->lfoRateSlider.getValue();
            edit ([v] (Mapping& x) { x.lfoRateHz = v; });
        };
        styleCombo (r.lfoSyncBox);
        addItem (r.lfoSyncBox, tr ("Hz"), 1);
        addItem (r.lfoSyncBox, tr ("Beats"), 2);
        addItem (r.lfoSyncBox, tr ("Bars"), 3);
        // Unlike curve and mode, an odd sync number is pulled into range, so the box always shows
        // an entry: -1 shows as Hz, 7 as bars.
        selectId (r.lfoSyncBox, juce::jlimit (0, maxLfoSync, m.lfoSync) + 1);
        r.lfoSyncBox.onChange = [edit, rowPtr]
        {
            const auto v = rowPtr->lfoSyncBox.getSelectedId() - 1;
            edit ([v] (Mapping& x) { x.lfoSync = v; });
        };
        // Sets the starting state; later source changes go through the source box's handler.
        applyLfoRule (r, m.source);

        for (auto* c : std::initializer_list<juce::Component*>{
                 &r.activeToggle, &r.targetLabel, &r.sourceLabel, &r.rangeLabel, &r.curveLabel, &r.modeLabel,
                 &r.lfoLabel, &r.targetBox, &r.sourceBox, &r.curveBox, &r.modeBox, &r.lfoSyncBox,
                 &r.inMinSlider, &r.inMaxSlider, &r.outMinSlider, &r.outMaxSlider, &r.lfoRateSlider,
                 &r.invertToggle, &r.removeButton })
            r.addAndMakeVisible (c);

        // Points into the vector, so the meter follows the flag without a copy. It holds only
        // while the vector keeps its size and storage, which is why every such change must end in
        // rebuildRows.
        r.activeSource = &mappings[(size_t)i].active;
        rows.push_back (std::move (row));
    }
    layoutRows();
}

void VfxMappingPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void VfxMappingPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto top = area.removeFromTop (topStripHeight);
    // Limited to the strip's width, so a very narrow panel does not ask for more than there is.
    addButton.setBounds (top.removeFromRight (juce::jmin (addButtonWidth, top.getWidth())));
    top.removeFromRight (margin);
    titleLabel.setBounds (top);
    area.removeFromTop (margin);
    viewport.setBounds (area);
    layoutRows();
}

// Sizes content to hold all rows but never smaller than the viewport's height, then places the
// rows at a fixed pitch. Needed after a rebuild and after a resize, as the width follows the
// viewport.
void VfxMappingPanel::layoutRows()
{
    const auto width = juce::jmax (minContentWidth, viewport.getWidth() - scrollBarAllowance);
    const auto height = juce::jmax (viewport.getHeight(), rowPitch * (int)rows.size() + contentPadding);
    content.setSize (width, height);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i]->setBounds (2, rowTop + rowPitch * (int)i, width - 4, rowHeight);
        layoutRow (*rows[i]);
    }
}

// Places the controls in three lines. The first has its own split; the second and third share four
// columns, so their controls line up.
void VfxMappingPanel::layoutRow (Row::RowComponent& r)
{
    // Usable width between the insets, never negative: a row of 452 gives 440.
    const int a = juce::jmax (0, r.getWidth() - 2 * rowInset);
    const auto inset = [] (int x, int w) {
        return std::pair<int, int>{ x + columnInset, w - 2 * columnInset };
    };

    // Line 1.
    const int toggleWidth = juce::jmin (activeToggleWidth, a - removeColumnWidth);
    r.activeToggle.setBounds (rowInset, line1ControlY, toggleWidth, controlHeight);
    // With a usable width of 440 and a 72 pixel toggle, restX is 84 and rest is 6 + 440 - 28 - 84
    // = 334, so target and source get 167 each before their insets.
    const int restX = rowInset + toggleWidth + rowInset;
    const int rest = rowInset + a - removeColumnWidth - restX;
    const int targetWidth = rest / 2;
    const int sourceWidth = rest - targetWidth;
    auto [tx, tw] = inset (restX, targetWidth);
    auto [sx, sw] = inset (restX + targetWidth, sourceWidth);
    r.targetLabel.setBounds (tx, line1LabelY, tw, labelHeight);
    r.targetBox.setBounds (tx, line1ControlY, tw, controlHeight);
    r.sourceLabel.setBounds (sx, line1LabelY, sw, labelHeight);
    r.sourceBox.setBounds (sx, line1ControlY, sw, controlHeight);
    r.removeButton.setBounds (rowInset + a - removeColumnWidth + 1, line1ControlY, removeColumnWidth - 2,
                              removeButtonHeight);

    // Line 2.
    r.rangeLabel.setBounds (rowInset, line2LabelY, a, labelHeight);
    const int column = a / 4;
    const auto columnX = [column] (int c) { return rowInset + column * c; };
    // The last column takes the rounding remainder: a width of 442 gives three columns of 110 and
    // one of 112.
    const auto columnWidth = [a, column] (int c) { return c == 3 ? a - 3 * column : column; };
    juce::Slider* sliders[] = { &r.inMinSlider, &r.inMaxSlider, &r.outMinSlider, &r.outMaxSlider };
    for (int c = 0; c < 4; ++c)
    {
        auto [x, w] = inset (columnX (c), columnWidth (c));
        sliders[c]->setBounds (x, line2ControlY, w, controlHeight);
    }

    // Line 3.
    r.curveLabel.setBounds (columnX (0), line3LabelY, columnWidth (0), labelHeight);
    r.modeLabel.setBounds (columnX (1), line3LabelY, columnWidth (1), labelHeight);
    // The third column has no label, because the invert toggle in it carries its own text.
    r.lfoLabel.setBounds (columnX (3), line3LabelY, columnWidth (3), labelHeight);
    {
        auto [x, w] = inset (columnX (0), columnWidth (0));
        r.curveBox.setBounds (x, line3ControlY, w, controlHeight);
    }
    {
        auto [x, w] = inset (columnX (1), columnWidth (1));
        r.modeBox.setBounds (x, line3ControlY, w, controlHeight);
    }
    {
        auto [x, w] = inset (columnX (2), columnWidth (2));
        r.invertToggle.setBounds (x, line3ControlY, w, controlHeight);
    }
    {
        auto [x, w] = inset (columnX (3), columnWidth (3));
        // Sync gets half the column, at most 58, and the rate slider the rest less the gap: 104
        // usable pixels give 52 for sync and 104 - 52 - 4 = 48 for the rate.
        const int syncWidth = juce::jmin (w / 2, maxSyncBoxWidth);
        r.lfoSyncBox.setBounds (x + w - syncWidth, line3ControlY, syncWidth, controlHeight);
        r.lfoRateSlider.setBounds (x, line3ControlY, juce::jmax (0, w - syncWidth - rateSyncGap),
                                   controlHeight);
    }
}
} // namespace vfx
