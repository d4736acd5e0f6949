/*
 * Builds a scrolling column of controls for one output's calibration and writes each change to the
 * output manager. The panel edits a private copy, working; bound controls hold references to its
 * fields, so it is assigned in place and must outlive them. User changes pass through edit, which
 * fetches the stored values, applies one change, writes the result back and remembers its text
 * form. A timer compares that text with the stored state and refreshes the controls after a change
 * from elsewhere. Once the output is gone, the panel turns inert for good.
 */
#include "vfx/workspace/VfxCalibrationPanel.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KnobKind.h"
#include "vfx/engine/output/VfxOutputManager.h"

namespace vfx
{
namespace
{
constexpr int sliderBoxWidth = 62;
constexpr int sliderBoxHeight = 20;
constexpr int controlHeight = 22;
constexpr int headerLabelHeight = 18;
constexpr int maxLabelWidth = 150;
constexpr int maxButtonWidth = 200;
// The column and row combos in buildRows pass an index into this table, so their text lists must
// keep the same entries in the same order. Picking "6" gives index 4, which reads back as 6 here.
constexpr int meshCounts[] = { 2, 3, 4, 5, 6, 8 };
constexpr int defaultMeshIndex = 2;
constexpr int polygonMinFloats = 6;
constexpr int noteHeight = 40;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}

// Gives the combo position for a stored count: 4 gives 2. A count not in the table, such as 7,
// also gives 2, so the combo shows 4 while the stored count stays as it is until the user picks.
int meshIndexOf (int count)
{
    for (int i = 0; i < (int)std::size (meshCounts); ++i)
        if (meshCounts[i] == count)
            return i;
    return defaultMeshIndex;
}

// The clamp keeps the lookup inside the table even for a combo with nothing selected: id 0 arrives
// as index -1 and yields the first entry, 2.
int meshCountAt (int index)
{
    return meshCounts[juce::jlimit (0, (int)std::size (meshCounts) - 1, index)];
}

// A grid has one more point than cells in each direction, and each point takes two values. A mesh
// of 4 by 4 cells therefore needs 5 * 5 * 2 = 50 entries.
bool meshMatches (const OutputCalibration& c)
{
    return c.meshPoints.size() == (size_t)((c.meshCols + 1) * (c.meshRows + 1) * 2);
}
} // namespace

VfxCalibrationPanel::VfxCalibrationPanel (VfxOutputManager& managerIn, juce::String id)
    : manager (managerIn), outputId (std::move (id))
{
    // Must come before buildRows, because the controls take their first values from working. If
    // the id is unknown, working keeps its defaults and followOutput below disables the panel.
    if (const auto* stored = findOutput())
        working = *stored;

    requestFile = [this] (const juce::String& title, const juce::String& patterns,
                          std::function<void (const juce::File&)> done)
    {
        // The chooser is a member because launchAsync returns at once and the dialog needs the
        // object until it closes. Asking again replaces the previous chooser.
        fileChooser = std::make_unique<juce::FileChooser> (title, juce::File{}, patterns);
        fileChooser->launchAsync (
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [done = std::move (done)] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
    };

    // False leaves ownership with the panel: content is a member, so the viewport must not delete
    // it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    noteLabel.setText (tr ("Dieser Ausgang wurde gelöscht. Änderungen hier werden nicht mehr gespeichert."),
                       juce::dontSendNotification);
    noteLabel.setColour (juce::Label::textColourId, col (theme::accentWarning));
    noteLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    noteLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (noteLabel);
    buildRows();
    // Records the state the controls were just built from, so the first timer tick does not see a
    // difference and reload for nothing.
    storedSeen = storedKey();
    followOutput();
    startTimerHz (followHz);
}

// Ends window editing along with the panel; otherwise the output would stay in drag mode with no
// toggle left here to end it.
VfxCalibrationPanel::~VfxCalibrationPanel()
{
    stopTimer();
    setWindowEditing (false);
}

// Turns everything this panel edits into one string, so a change is found by comparing text rather
// than field by field. The test pattern is added separately because it lies outside the
// calibration. Only values that toVar writes can be noticed.
juce::String VfxCalibrationPanel::storedKey() const
{
    const auto* stored = findOutput();
    if (stored == nullptr)
        return {};
    return juce::JSON::toString (stored->calib.toVar(), true) + "|" + juce::String (stored->testPatternKind);
}

void VfxCalibrationPanel::timerCallback()
{
    followOutput();
    // The inert check matters because followOutput may have just found the output gone; there is
    // then nothing to reload from.
    if (!inert && storedKey() != storedSeen)
        reload();
}

// One-way switch to the inert state. It runs on each timer tick and at the start of each edit, and
// returns early once the switch has happened.
void VfxCalibrationPanel::followOutput()
{
    if (inert || findOutput() != nullptr)
        return;
    // An output id is never used again, so the panel never comes back to life.
    inert = true;
    stopTimer();
    content.setEnabled (false);
    content.setAlpha (0.45f);
    noteLabel.setVisible (true);
    // Nothing has changed size, but the layout must run again to make room for the note, which
    // gets an empty rectangle while the panel is live.
    resized();
}

// Looks the output up by id on each call instead of keeping a pointer, since the output can be
// deleted while the panel is open. Callers must handle null.
OutputConfig* VfxCalibrationPanel::findOutput() const
{
    return manager.findOutput (outputId);
}

void VfxCalibrationPanel::apply()
{
    const auto* stored = findOutput();
    if (stored == nullptr)
        return;
    // Starts from the stored configuration and replaces only the two parts edited here, so other
    // settings of the output changed elsewhere in the meantime are kept.
    auto copy = *stored;
    copy.calib = working.calib;
    copy.testPatternKind = working.testPatternKind;
    manager.updateOutput (copy);
}

// Brings working and the controls back in line with the stored output. If the output is gone,
// working keeps its last values. The refresh functions set controls without notification, so a
// reload does not trigger another edit.
void VfxCalibrationPanel::reload()
{
    if (const auto* stored = findOutput())
        working = *stored;
    storedSeen = storedKey();
    for (auto& row : rows)
        if (row.refresh)
            row.refresh();
}

// Updates working but leaves the controls alone. Refreshing them here would put a slider the user
// has just moved back to its old value before edit's write step could read it.
void VfxCalibrationPanel::takeStored()
{
    if (const auto* stored = findOutput())
    {
        working.calib = stored->calib;
        working.testPatternKind = stored->testPatternKind;
    }
}

// The path for single changes. The write function runs before this returns, so callers may capture
// locals by reference. It should change only working; storing is done here.
void VfxCalibrationPanel::edit (const std::function<void()>& write)
{
    // The output may have been deleted since the last timer tick, so this is checked again before
    // writing.
    followOutput();
    if (inert)
        return;
    // Without this step, apply would write back an old copy and undo changes made elsewhere since
    // the last tick, such as points dragged in the output window.
    takeStored();
    write();
    apply();
    // Marks the panel's own change as seen, so the timer does not reload because of it. A change
    // that affects controls other than the one used must therefore call reload itself to show
    // them.
    storedSeen = storedKey();
}

void VfxCalibrationPanel::setWindowEditing (bool on)
{
    if (findOutput() != nullptr)
        manager.setWindowEditing (outputId, on);
}

void VfxCalibrationPanel::chooseLut()
{
    // The dialog answers later, possibly after the panel has been deleted. The safe pointer then
    // reads as null, where a captured this would dangle.
    juce::Component::SafePointer<VfxCalibrationPanel> self (this);
    requestFile (tr ("3D-LUT wählen"), "*.cube",
                 [self] (const juce::File& file)
                 {
                     // A cancelled dialog delivers an empty file, which leaves the current LUT in
                     // place.
                     if (self == nullptr || file.getFullPathName().isEmpty())
                         return;
                     self->edit (
                         [&]
                         {
                             self->working.calib.lutPath = file.getFullPathName();
                             self->working.calib.lutEnabled = true;
                         });
                     // The edit also switched the LUT on, so its toggle has to be refreshed.
                     self->reload();
                 });
}

// Needs no takeStored, since it replaces both edited parts completely. The reload then reads back
// what the manager holds and updates the bound controls.
void VfxCalibrationPanel::resetAll()
{
    working.calib = OutputCalibration{};
    working.testPatternKind = 0;
    apply();
    reload();
}

// Captions repeat: "Aktiv" appears in several sections. The skip count drops only on a matching
// caption, so 0 finds the first match and 1 the second, in row order. Headers count as matches
// too, and null means there were too few.
juce::Component* VfxCalibrationPanel::findControl (const juce::String& caption, int skip) const
{
    for (const auto& row : rows)
        if (row.caption == caption && skip-- == 0)
            return row.control;
    return nullptr;
}

//==============================================================================
template <typename T>
T& VfxCalibrationPanel::own (std::unique_ptr<T> widget)
{
    // The reference is taken before the pointer moves into the list. It stays valid as the list
    // grows, because the widget itself does not move; the row lambdas rely on that.
    auto& ref = *widget;
    content.addAndMakeVisible (ref);
    widgets.push_back (std::move (widget));
    return ref;
}

juce::Label& VfxCalibrationPanel::makeLabel (const juce::String& text)
{
    auto& label = own (std::make_unique<juce::Label> (juce::String{}, text));
    label.setColour (juce::Label::textColourId, col (theme::textPrimary));
    label.setFont (juce::Font (12.0f, juce::Font::plain));
    return label;
}

juce::ComboBox& VfxCalibrationPanel::makeCombo (const juce::StringArray& items)
{
    auto& box = own (std::make_unique<juce::ComboBox>());
    // Ids are the list position plus one, because JUCE uses 0 for "nothing selected". An empty
    // text is left out without shifting the ids of the entries after it.
    for (int i = 0; i < items.size(); ++i)
        if (items[i].isNotEmpty())
            box.addItem (items[i], i + 1);
    box.setColour (juce::ComboBox::backgroundColourId, col (theme::insetBox));
    box.setColour (juce::ComboBox::textColourId, col (theme::textPrimary));
    return box;
}

void VfxCalibrationPanel::layOutLabelled (juce::Label& label, juce::Component& control, int x, int y,
                                          int width)
{
    // The label gets 40 percent of the width up to a limit, and the control takes the rest after a
    // gap of 4. At width 300 that is 120 and 176; at width 500 the label stops at 150 and the
    // control gets 346.
    const auto labelWidth = std::min (width * 40 / 100, maxLabelWidth);
    label.setBounds (x, y, labelWidth, controlHeight);
    control.setBounds (x + labelWidth + 4, y, width - labelWidth - 4, controlHeight);
}

void VfxCalibrationPanel::addHeader (const juce::String& text)
{
    auto& label = own (std::make_unique<juce::Label> (juce::String{}, text));
    label.setColour (juce::Label::textColourId, col (theme::accentPrimary));
    label.setFont (juce::Font (13.0f, juce::Font::bold));
    rows.push_back ({ headerHeight,
                      [&label] (int x, int y, int w) { label.setBounds (x, y, w, headerLabelHeight); },
                      {},
                      text,
                      &label });
}

// Binds a slider to one field of working. The field is kept by reference in both the change
// handler and the refresh function, so it must live as long as the row.
void VfxCalibrationPanel::addSlider (const juce::String& text, double minimum, double maximum, double step,
                                     float& field)
{
    auto& label = makeLabel (text);
    auto& slider =
        own (std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, sliderBoxWidth, sliderBoxHeight);
    slider.getProperties().set (uistyle::slimSliderProperty(), true);
    slider.setColour (juce::Slider::textBoxTextColourId, col (theme::textPrimary));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, col (theme::insetBox));
    slider.setColour (juce::Slider::textBoxOutlineColourId, col (theme::borderSubtle));
    // The range has to be set before the value, because the slider clamps to its current range.
    // With JUCE's default of 0 to 10, an overscan of -0.2 would become 0.
    slider.setRange (minimum, maximum, step);
    slider.setValue (field, juce::dontSendNotification);
    slider.onValueChange = [this, &slider, &field] { edit ([&] { field = (float)slider.getValue(); }); };
    rows.push_back (
        { rowHeight,
          [this, &label, &slider] (int x, int y, int w) { layOutLabelled (label, slider, x, y, w); },
          [&slider, &field] { slider.setValue (field, juce::dontSendNotification); }, text, &slider });
}

void VfxCalibrationPanel::addToggle (const juce::String& text, bool& field)
{
    auto& toggle = own (std::make_unique<juce::ToggleButton> (text));
    toggle.setColour (juce::ToggleButton::textColourId, col (theme::textPrimary));
    toggle.setColour (juce::ToggleButton::tickColourId, col (theme::accentPrimary));
    toggle.setToggleState (field, juce::dontSendNotification);
    toggle.onClick = [this, &toggle, &field] { edit ([&] { field = toggle.getToggleState(); }); };
    rows.push_back (
        { rowHeight, [&toggle] (int x, int y, int w) { toggle.setBounds (x, y, w, controlHeight); },
          [&toggle, &field] { toggle.setToggleState (field, juce::dontSendNotification); }, text, &toggle });
}

// Binds a combo to a field that stores the zero-based list position. Reordering the items would
// change the meaning of values already stored.
void VfxCalibrationPanel::addCombo (const juce::String& text, const juce::StringArray& items, int& field)
{
    auto& label = makeLabel (text);
    auto& box = makeCombo (items);
    const auto select = [&box, &field, count = items.size()] (bool clamped)
    {
        // The first display clamps and a refresh does not. With nine items, a field of -1 first
        // shows item 0, but after a reload shows no selection. The field itself is not altered in
        // either case.
        const auto index = clamped ? juce::jlimit (0, count - 1, field) : field;
        box.setSelectedId (index >= 0 && index < count ? index + 1 : 0, juce::dontSendNotification);
    };
    select (true);
    box.onChange = [this, &box, &field] { edit ([&] { field = box.getSelectedId() - 1; }); };
    rows.push_back ({ rowHeight,
                      [this, &label, &box] (int x, int y, int w) { layOutLabelled (label, box, x, y, w); },
                      [select] { select (false); }, text, &box });
}

// The field holds degrees, so the generic combo binding does not fit. 180 / 90 = 2 selects id 3,
// and picking id 4 stores (4 - 1) * 90 = 270.
void VfxCalibrationPanel::addRotationCombo()
{
    const auto text = tr ("Rotation");
    auto& label = makeLabel (text);
    auto& box = makeCombo ({ juce::String::fromUTF8 ("0°"), juce::String::fromUTF8 ("90°"),
                             juce::String::fromUTF8 ("180°"), juce::String::fromUTF8 ("270°") });
    auto& rotation = working.calib.rotation;
    box.setSelectedId (juce::jlimit (0, 3, rotation / 90) + 1, juce::dontSendNotification);
    box.onChange = [this, &box, &rotation] { edit ([&] { rotation = (box.getSelectedId() - 1) * 90; }); };
    rows.push_back (
        { rowHeight, [this, &label, &box] (int x, int y, int w) { layOutLabelled (label, box, x, y, w); },
          [&box, &rotation]
          {
              const auto index = rotation / 90;
              box.setSelectedId (index >= 0 && index <= 3 ? index + 1 : 0, juce::dontSendNotification);
          },
          text, &box });
}

// For choices that need more than a field write. The action gets the zero-based index and must
// call edit itself; the row is not bound to a field and has no refresh.
void VfxCalibrationPanel::addComboAction (const juce::String& text, const juce::StringArray& items,
                                          int initialIndex, std::function<void (int)> action)
{
    auto& label = makeLabel (text);
    auto& box = makeCombo (items);
    box.setSelectedId (juce::jlimit (0, items.size() - 1, initialIndex) + 1, juce::dontSendNotification);
    box.onChange = [&box, action = std::move (action)] { action (box.getSelectedId() - 1); };
    rows.push_back ({ rowHeight,
                      [this, &label, &box] (int x, int y, int w) { layOutLabelled (label, box, x, y, w); },
                      {},
                      text,
                      &box });
}

// The toggle starts off and passes its new state to the action. Like the combo variant, it leaves
// storing to the action and is skipped by reload.
void VfxCalibrationPanel::addActionToggle (const juce::String& text, std::function<void (bool)> action)
{
    auto& toggle = own (std::make_unique<juce::ToggleButton> (text));
    toggle.setColour (juce::ToggleButton::textColourId, col (theme::textPrimary));
    toggle.setColour (juce::ToggleButton::tickColourId, col (theme::accentPrimary));
    toggle.onClick = [&toggle, action = std::move (action)] { action (toggle.getToggleState()); };
    rows.push_back ({ rowHeight,
                      [&toggle] (int x, int y, int w) { toggle.setBounds (x, y, w, controlHeight); },
                      {},
                      text,
                      &toggle });
}

void VfxCalibrationPanel::addButton (const juce::String& text, std::function<void()> action)
{
    auto& button = own (std::make_unique<juce::TextButton> (text));
    button.setColour (juce::TextButton::buttonColourId, col (theme::backgroundPanel));
    button.setColour (juce::TextButton::textColourOffId, col (theme::textPrimary));
    button.onClick = std::move (action);
    rows.push_back ({ rowHeight,
                      [&button] (int x, int y, int w)
                      { button.setBounds (x, y, std::min (w, maxButtonWidth), controlHeight); },
                      {},
                      text,
                      &button });
}

//==============================================================================
void VfxCalibrationPanel::buildRows()
{
    // The order of the calls below sets both the order on screen and the order in which
    // findControl counts repeated captions.
    auto& c = working.calib;

    addHeader (tr ("Testbild"));
    addCombo (tr ("Muster"),
              { tr ("SMPTE-Balken"), tr ("Weiß"), tr ("Schwarz"), tr ("Grau"), tr ("Schachbrett"),
                tr ("Raster"), tr ("Kreise"), tr ("Safe Area"), tr ("Info (Nr./Auflösung)") },
              working.testPatternKind);

    addHeader (tr ("Basis"));
    addRotationCombo();
    addToggle (tr ("Horizontal spiegeln"), c.flipH);
    addToggle (tr ("Vertikal spiegeln"), c.flipV);
    addSlider (tr ("Overscan"), -0.25, 0.25, 0.001, c.overscan);

    addHeader (tr ("Corner-Pin (Keystone)"));
    addToggle (tr ("Aktiv"), c.cornerPin);
    const char* cornerNames[] = { "TL", "TR", "BR", "BL" };
    for (size_t i = 0; i < 4; ++i)
    {
        // Corners are stored as x and y pairs in the order of the names above: BR is i = 2 and
        // uses entries 4 and 5.
        addSlider (juce::String (cornerNames[i]) + " X", 0.0, 1.0, 0.001, c.corners[2 * i]);
        addSlider (juce::String (cornerNames[i]) + " Y", 0.0, 1.0, 0.001, c.corners[2 * i + 1]);
    }
    addButton (tr ("Ecken zurücksetzen"),
               [this]
               {
                   // Copies the corners from a default calibration and leaves the rest alone,
                   // including whether corner pinning is on.
                   edit ([this] { working.calib.corners = OutputCalibration{}.corners; });
                   reload();
               });
    addActionToggle (tr ("Ecken am Fenster ziehen"),
                     [this] (bool on)
                     {
                         // Switching on enables corner pinning first, then reloads so that the
                         // section's own toggle shows it. Switching off ends only the dragging and
                         // leaves the pinning as it is.
                         if (on)
                         {
                             edit ([this] { working.calib.cornerPin = true; });
                             reload();
                         }
                         setWindowEditing (on);
                     });

    addHeader (tr ("Edge-Blending"));
    addSlider (tr ("Links"), 0.0, 0.5, 0.001, c.blendLeft);
    addSlider (tr ("Rechts"), 0.0, 0.5, 0.001, c.blendRight);
    addSlider (tr ("Oben"), 0.0, 0.5, 0.001, c.blendTop);
    addSlider (tr ("Unten"), 0.0, 0.5, 0.001, c.blendBottom);
    addSlider (tr ("Blend-Gamma"), 0.2, 4.0, 0.01, c.blendGamma);

    addHeader (tr ("Farbkorrektur"));
    addSlider (tr ("Helligkeit"), -1.0, 1.0, 0.001, c.brightness);
    addSlider (tr ("Kontrast"), 0.0, 2.0, 0.001, c.contrast);
    addSlider (tr ("Gamma"), 0.2, 3.0, 0.001, c.gamma);
    addSlider (tr ("Sättigung"), 0.0, 2.0, 0.001, c.saturation);
    addSlider (tr ("Schwarzwert"), 0.0, 0.5, 0.001, c.blackLevel);
    addSlider (tr ("Temperatur"), -1.0, 1.0, 0.001, c.temperature);
    const char* channels[] = { "R", "G", "B" };
    for (size_t i = 0; i < 3; ++i)
        addSlider (tr ("Gain ") + channels[i], 0.0, 2.0, 0.001, c.rgbGain[i]);
    for (size_t i = 0; i < 3; ++i)
        addSlider (tr ("Offset ") + channels[i], -0.5, 0.5, 0.001, c.rgbOffset[i]);

    addHeader (tr ("Mesh-Warp (Gitter)"));
    addActionToggle (tr ("Aktiv"),
                     [this] (bool on)
                     {
                         edit (
                             [this, on]
                             {
                                 auto& calib = working.calib;
                                 calib.meshEnabled = on;
                                 // The size is set only when the point list does not fit the grid,
                                 // so points that were already moved survive switching the warp
                                 // off and on.
                                 if (on && !meshMatches (calib))
                                     calib.setMeshSize (calib.meshCols, calib.meshRows);
                             });
                     });
    addComboAction (tr ("Spalten"), { "2", "3", "4", "5", "6", "8" }, meshIndexOf (c.meshCols),
                    [this] (int index) {
                        edit ([this, index]
                              { working.calib.setMeshSize (meshCountAt (index), working.calib.meshRows); });
                    });
    addComboAction (tr ("Zeilen"), { "2", "3", "4", "5", "6", "8" }, meshIndexOf (c.meshRows),
                    [this] (int index) {
                        edit ([this, index]
                              { working.calib.setMeshSize (working.calib.meshCols, meshCountAt (index)); });
                    });
    addButton (
        tr ("Gitter zurücksetzen"), [this]
        { edit ([this] { working.calib.setMeshSize (working.calib.meshCols, working.calib.meshRows); }); });
    addActionToggle (tr ("Gitterpunkte am Fenster ziehen"),
                     [this] (bool on)
                     {
                         if (on)
                             edit (
                                 [this]
                                 {
                                     auto& calib = working.calib;
                                     calib.meshEnabled = true;
                                     // Dragging needs a point list that fits the grid, so a
                                     // mismatch is put right before window editing starts; a
                                     // fitting list is left untouched.
                                     if (!meshMatches (calib))
                                         calib.setMeshSize (calib.meshCols, calib.meshRows);
                                 });
                         setWindowEditing (on);
                     });

    addHeader (tr ("Maske (Rechteck)"));
    addToggle (tr ("Aktiv"), c.maskEnabled);
    addToggle (tr ("Invertieren"), c.maskInvert);
    addSlider ("X", 0.0, 1.0, 0.001, c.maskX);
    addSlider ("Y", 0.0, 1.0, 0.001, c.maskY);
    addSlider (tr ("Breite"), 0.0, 1.0, 0.001, c.maskW);
    addSlider (tr ("Höhe"), 0.0, 1.0, 0.001, c.maskH);
    addSlider (tr ("Feather"), 0.0, 0.5, 0.001, c.maskFeather);

    addHeader (tr ("Polygon-Maske"));
    addToggle (tr ("Aktiv"), c.polyEnabled);
    addToggle (tr ("Invertieren"), c.polyInvert);
    addSlider (tr ("Feather"), 0.0, 0.5, 0.001, c.polyFeather);
    addButton (tr ("Als Viereck zurücksetzen"),
               [this]
               {
                   edit (
                       [this]
                       {
                           // Also switches the mask on, so the reset shape takes effect at once.
                           working.calib.resetPolygon();
                           working.calib.polyEnabled = true;
                       });
               });
    addActionToggle (tr ("Polygon-Punkte am Fenster ziehen"),
                     [this] (bool on)
                     {
                         if (on)
                             edit (
                                 [this]
                                 {
                                     auto& calib = working.calib;
                                     calib.polyEnabled = true;
                                     // A list with fewer than six values is replaced by the
                                     // default polygon before dragging begins; a longer one keeps
                                     // its points.
                                     if (calib.polyPoints.size() < (size_t)polygonMinFloats)
                                         calib.resetPolygon();
                                 });
                         setWindowEditing (on);
                     });

    addHeader (tr ("3D-LUT (.cube)"));
    addToggle (tr ("Aktiv"), c.lutEnabled);
    addButton (tr ("LUT laden…"), [this] { chooseLut(); });
    addButton (tr ("LUT entfernen"),
               [this]
               {
                   // Path and switch are cleared in a single edit, so the manager receives one
                   // update and never an enabled LUT without a path from here.
                   edit (
                       [this]
                       {
                           working.calib.lutPath = {};
                           working.calib.lutEnabled = false;
                       });
                   reload();
               });
    addButton (tr ("Alles zurücksetzen"), [this] { resetAll(); });
}

void VfxCalibrationPanel::paint (juce::Graphics& g)
{
    g.fillAll (col (theme::backgroundPrimary));
}

void VfxCalibrationPanel::resized()
{
    auto area = getLocalBounds();
    // Only an inert panel gives up space for the note. At a height of 500, the note takes the top
    // 40 and the viewport the remaining 460.
    noteLabel.setBounds (inert ? area.removeFromTop (std::min (noteHeight, area.getHeight())).reduced (4, 0)
                               : juce::Rectangle<int>());
    viewport.setBounds (area);
    // Read after the viewport has its new bounds, as the visible width depends on them. The
    // minimum of 10 keeps the width positive while the panel has no size yet.
    const auto width = std::max (10, viewport.getMaximumVisibleWidth());
    int y = 4;
    for (auto& row : rows)
    {
        // Rows start 4 in from the left and leave 8 free on the right: a content width of 300
        // gives rows of 288.
        row.layout (4, y, width - 12);
        y += row.height + rowGap;
    }
    // Keeps the content's current position, which is the scroll offset, so a resize does not jump
    // back to the top. The height follows from the rows just placed.
    content.setBounds (content.getX(), content.getY(), width, y + 6);
}
} // namespace vfx
