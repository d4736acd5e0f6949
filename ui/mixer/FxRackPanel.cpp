/*
 * Shows and drives one effects rack: a built-in effect on the left and a plug-in slot on the
 * right. User actions write straight into the atomics of the engine's FxUnit and PluginSlot, and a
 * timer copies those values back into the controls, so changes made elsewhere appear too. Choosing
 * a plug-in starts an asynchronous load; its callback fills the slot, and the plug-in list is then
 * rebuilt from host and slot. loadState has to run before the first saveState, because it marks a
 * stored plug-in that must survive until its load succeeds.
 */
#include "ui/mixer/FxRackPanel.h"

#include "audio/AudioEngine.h"
#include "audio/FxUnit.h"
#include "audio/PluginHost.h"
#include "audio/PluginSlot.h"
#include "core/FailureNotice.h"
#include "settings/Localisation.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/UiFont.h"
#include "ui/look/UiStyle.h"

#include "ui/look/WindowPlacement.h"
#include <cmath>

namespace
{
constexpr float captionFontHeight = 9.0f;
// How far the look squeezes a button's text before it cuts it, with a margin.
constexpr float onTextSqueeze = 0.8f;
// The hexadecimal alphas are bytes out of 255, here 217 or about 85 %. They are cast to
// juce::uint8 where used so that withAlpha picks its byte overload and not the one taking a float
// from 0 to 1.
constexpr int captionAlpha = 0xd9;
constexpr float nameFontHeight = 12.0f, smallestNameFontHeight = 8.0f;
constexpr int nameOutlineAlpha = 0x66;
constexpr int veilAlpha = 0x99;
constexpr int separatorDarkAlpha = 0xcc;
constexpr int separatorLightAlpha = 0x99;
// Unlike the byte alphas above, a factor from 0 to 1 that multiplies the accent's own alpha.
constexpr float lcdFrameAlpha = 0.35f;
constexpr float lcdMaxCorner = 2.0f;

// One effect type: its entry in the type box and the captions of its two parameter knobs.
struct TypeRow
{
    const char* item;
    const char* knob1;
    const char* knob2;
};

// In the order of the type box; the row number is the unit's type, the item id that plus one.
constexpr std::array<TypeRow, FxUnit::numTypes> typeRows{ {
    { "ECHO", "TIME", "FEEDB" },
    { "REVERB", "SIZE", "DAMP" },
    { "FLANGER", "RATE", "DEPTH" },
    { "FILTER", "FREQ", "RES" },
    { "CRUSH", "BITS", "DOWN" },
    { "GATER", "RATE", "GATE" },
} };

// Per slot: a plug-in id read at start-up that is not (yet) in the slot. Its keys stay in the
// settings file until the user empties or replaces the slot, so a restore that failed or was cut
// short by quitting does not erase the stored plug-in. Kept outside the rack because an interface
// rebuild replaces the racks but not the slots. Message thread only.
std::array<bool, FxRackPanel::numRacks> keepStoredPlugin{};

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

//==============================================================================
int FxRackPanel::clampIndex (int i) noexcept
{
    // Maps any number onto an existing rack: -3 becomes 0, and anything past the end becomes
    // masterIndex. The constructor passes its index through here before each engine lookup.
    return juce::jlimit (0, masterIndex, i);
}

juce::String FxRackPanel::nameForIndex (int i)
{
    // The name counts from 1 while the index counts from 0, so index 0 reads as FX 1.
    const int c = clampIndex (i);
    return c == masterIndex ? tr ("MAIN") : tr ("FX ") + juce::String (c + 1);
}

juce::Colour FxRackPanel::accentForIndex (int i)
{
    switch (clampIndex (i))
    {
    case 0:
        return theme::colour (theme::deckA);
    case 1:
        return theme::colour (theme::deckB);
    case 2:
        return theme::colour (theme::deckC);
    case 3:
        return theme::colour (theme::deckD);
    // The main rack has no deck colour and takes the general accent.
    default:
        return theme::colour (theme::accentPrimary);
    }
}

std::pair<juce::String, juce::String> FxRackPanel::captionsForType (int type)
{
    // An unknown type yields two empty captions and keeps the table lookup below within its rows.
    if (type < 0 || type >= FxUnit::numTypes)
        return {};
    return { typeRows[(size_t)type].knob1, typeRows[(size_t)type].knob2 };
}

juce::String FxRackPanel::pluginIdKey (int i)
{
    // Built from the zero-based index, so the rack shown as FX 1 stores under fx0. A changed
    // format would no longer find plug-ins already stored.
    return "fx" + juce::String (i) + ".pluginId";
}

juce::String FxRackPanel::pluginStateKey (int i)
{
    return "fx" + juce::String (i) + ".pluginState";
}

juce::Colour FxRackPanel::getAccentColour() const
{
    return accentForIndex (index);
}

//==============================================================================
FxRackPanel::FxRackPanel (AudioEngine& e, PluginHost& h, int requestedIndex)
    : engine (e), host (h), slot (e.getPluginSlot (clampIndex (requestedIndex))),
      fxUnit (e.getFxUnit (clampIndex (requestedIndex))), index (clampIndex (requestedIndex)),
      mainRack (index == masterIndex)
{
    // Each control takes its starting value from the unit or slot without a notification, so
    // rebuilding the interface leaves the sound as it is. The timer starts last, once everything
    // it touches has been set up.
    JUCE_ASSERT_MESSAGE_THREAD
    setComponentID ("fxRack" + juce::String (index + 1));
    setInterceptsMouseClicks (true, true); // stated, so that setActive only ever flips it

    rackName = nameForIndex (index);
    nameLabel.setText (rackName, juce::dontSendNotification);

    typeBox.setComponentID ("type");
    for (size_t t = 0; t < typeRows.size(); ++t)
        typeBox.addItem (typeRows[t].item, (int)t + 1);
    // The id is the type plus one because a ComboBox reserves id 0 for no selection.
    typeBox.setSelectedId (fxUnit.type.load() + 1, juce::dontSendNotification);
    typeBox.onChange = [this]
    {
        const int id = typeBox.getSelectedId();
        // Id 0, nothing selected, must not reach the unit as type -1.
        if (id < 1 || id > FxUnit::numTypes)
            return;
        fxUnit.type.exchange (id - 1);
        updateParamLabels();
    };
    addAndMakeVisible (typeBox);

    attachKnob (knob1, fxUnit.param1, paramResetValue, "knob1");
    attachKnob (knob2, fxUnit.param2, paramResetValue, "knob2");
    attachKnob (mixKnob, fxUnit.mix, paramResetValue, "mix");
    attachKnob (pluginMixKnob, slot.mix, pluginMixResetValue, "pluginMix");

    setupCaption (caption1, {}, "caption1");
    setupCaption (caption2, {}, "caption2");
    setupCaption (mixCaption, tr ("MIX"), "mixCaption");
    setupCaption (pluginMixCaption, tr ("MIX"), "pluginMixCaption");

    setupOnButton (fxOnButton, "fxOn");
    fxOnButton.setToggleState (fxUnit.on.load() != 0, juce::dontSendNotification);
    // The button has already toggled when onClick runs, so the state read here is the new one.
    fxOnButton.onClick = [this] { fxUnit.on.exchange (fxOnButton.getToggleState() ? 1 : 0); };

    pluginBox.setComponentID ("pluginBox");
    refreshPluginBox();
    pluginBox.onChange = [this] { pluginBoxChanged(); };
    addAndMakeVisible (pluginBox);

    editButton.setComponentID ("edit");
    editButton.setButtonText (tr ("EDIT"));
    editButton.onClick = [this] { openEditor(); };
    editButton.setEnabled (slot.getCurrentInstance() != nullptr);
    addAndMakeVisible (editButton);

    setupOnButton (slotOnButton, "slotOn");
    slotOnButton.setToggleState (slot.enabled.load() != 0, juce::dontSendNotification);
    slotOnButton.onClick = [this] { slot.enabled.exchange (slotOnButton.getToggleState() ? 1 : 0); };

    // Fills the two captions left empty above, from the type the unit has now.
    updateParamLabels();
    startTimer (timerMs);
}

FxRackPanel::~FxRackPanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    // The editor works on the slot's instance, which lives on in the engine after this panel is
    // gone.
    closeEditor();
    // The knobs point to knobLook, a member of this panel, and a LookAndFeel must not be destroyed
    // while a component still uses it.
    for (auto* knob : { &knob1, &knob2, &mixKnob, &pluginMixKnob })
        knob->setLookAndFeel (nullptr);
}

void FxRackPanel::attachKnob (juce::Slider& knob, std::atomic<float>& value, double resetValue,
                              const juce::String& id)
{
    // Ties a knob to an atomic: moving the knob stores the value, and followKnob brings outside
    // changes back. The callback keeps references to both, so the atomic must outlive the knob;
    // the ones passed in belong to the engine's unit and slot.
    knob.setComponentID (id);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // An interval of 0 means no steps.
    knob.setRange (0.0, 1.0, 0.0);
    // Set before onValueChange exists and without a notification, so nothing is written back.
    knob.setValue (value.load(), juce::dontSendNotification);
    // Double-click, or a click with Alt held (the framework's default modifier).
    knob.setDoubleClickReturnValue (true, resetValue);
    knob.setColour (juce::Slider::rotarySliderFillColourId, getAccentColour());
    knob.setLookAndFeel (&knobLook);
    knob.onValueChange = [&knob, &value] { value.store ((float)knob.getValue()); };
    addAndMakeVisible (knob);
}

void FxRackPanel::setupCaption (juce::Label& label, const juce::String& text, const juce::String& id)
{
    label.setComponentID (id);
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (captionFontHeight, juce::Font::bold));
    label.setColour (juce::Label::textColourId,
                     theme::colour (theme::textPrimary).withAlpha ((juce::uint8)captionAlpha));
    label.setJustificationType (juce::Justification::centred);
    // At 10 pixels of height a caption cannot spare room for the label's default border.
    label.setBorderSize ({});
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

void FxRackPanel::setupOnButton (juce::TextButton& button, const juce::String& id)
{
    button.setComponentID (id);
    button.setButtonText (tr ("ON"));
    // Makes each click flip the state before onClick is called; both ON handlers rely on this.
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonOnColourId, getAccentColour());
    button.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textSecondary));
    addAndMakeVisible (button);
}

void FxRackPanel::updateParamLabels()
{
    // Asks the unit, not the type box, so it is right whether the change came from the user or
    // from the engine.
    const auto captions = captionsForType (fxUnit.type.load());
    caption1.setText (captions.first, juce::dontSendNotification);
    caption2.setText (captions.second, juce::dontSendNotification);
}

void FxRackPanel::setActive (bool shouldBeActive)
{
    // Repeated calls with the same state cost no repaint.
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    setEnabled (active);
    // The second argument covers the children, so knobs and buttons of an inactive rack do not get
    // clicks either. The values still follow the engine, as the timer keeps running.
    setInterceptsMouseClicks (active, active);
    repaint();
}

//==============================================================================
void FxRackPanel::followKnob (juce::Slider& knob, const std::atomic<float>& value)
{
    // A knob under the user's hand belongs to the user.
    if (knob.isMouseButtonDown())
        return;
    // Compared first so that an unchanged knob is left alone, and set without a notification so
    // that the value does not travel back to the atomic it came from.
    const double v = value.load();
    if (knob.getValue() != v)
        knob.setValue (v, juce::dontSendNotification);
}

// Copies the engine's state into the controls. Nothing here sends a notification, otherwise a
// value that changes between reading and writing could be overwritten with the older one.
void FxRackPanel::timerCallback()
{
    fxOnButton.setToggleState (fxUnit.on.load() != 0, juce::dontSendNotification);
    slotOnButton.setToggleState (slot.enabled.load() != 0, juce::dontSendNotification);
    editButton.setEnabled (slot.getCurrentInstance() != nullptr);

    // Controllers and AutoMix change type, parameters and mixes too.
    const int type = fxUnit.type.load();
    // An open popup is left alone so that the selection does not move under the user; the next
    // tick after it closes catches up. A type outside the table leaves the box as it is.
    if (type >= 0 && type < FxUnit::numTypes && typeBox.getSelectedId() != type + 1 &&
        !typeBox.isPopupActive())
    {
        typeBox.setSelectedId (type + 1, juce::dontSendNotification);
        // Needed here because the silent selection above does not run typeBox.onChange.
        updateParamLabels();
    }
    followKnob (knob1, fxUnit.param1);
    followKnob (knob2, fxUnit.param2);
    followKnob (mixKnob, fxUnit.mix);
    followKnob (pluginMixKnob, slot.mix);

    // An editor must not outlive the instance it shows.
    if (editorWindow != nullptr && &editorWindow->getProcessor() != slot.getCurrentInstance())
        closeEditor();
}

//==============================================================================
int FxRackPanel::separatorX() const noexcept
{
    // Repeats the first steps of resized() and must change along with them. At a width of 400:
    // inner 380, strip 19, rest 361, x0 29, fxW 132, so the line stands at 164, in the middle of
    // the 6 pixel gap.
    const int inner = std::max (0, getWidth() - 20);
    const int strip = std::min (19, inner);
    const int rest = inner - strip;
    const int x0 = strip + 10;
    const int fxW = std::min (132, rest * 55 / 100);
    return x0 + fxW + 3;
}

void FxRackPanel::resized()
{
    // Computes the whole layout from width and height in integers, with limits that let the parts
    // shrink on a small panel. The worked numbers below are for 400 x 120.
    const int W = getWidth();
    const int H = getHeight();

    // 20 pixels go to the margins; the name strip takes up to 19 of the other 380, which leaves
    // 361 for both halves.
    const int inner = std::max (0, W - 20);
    const int strip = std::min (19, inner);
    const int rest = inner - strip;
    const int x0 = strip + 10;
    const int innerH = std::max (0, H - 10);

    // The effect half gets 55 %, at most 132 pixels, and the plug-in half what remains: 361 - 132
    // - 6 = 223, starting at x 167.
    const int fxW = std::min (132, rest * 55 / 100);
    const int gap = std::min (6, rest - fxW);
    const int plugX = x0 + fxW + gap;
    const int plugW = rest - fxW - gap;

    // The header row takes 30 % of the height, at least 16 pixels but no more than there is: 110
    // gives 33. That leaves 77 below for knobs and captions, and the knobs start at y 38.
    const int top = std::min (innerH, std::max (16, innerH * 30 / 100));
    const int rowH = std::min (20, top);
    const int below = innerH - top;
    const int knobTop = top + 5;

    // The switches are as wide as "ON" needs in the language shown ("ATTIVO", "PÄÄLLÄ"), up to
    // half their row.
    const auto onWidth = [this, rowH = std::min (20, std::min (innerH, std::max (16, innerH * 30 / 100)))] (
                             juce::TextButton& button, int base, int most)
    {
        const auto font = getLookAndFeel().getTextButtonFont (button, rowH);
        // The text may be squeezed to 0.8 of its width, plus 6 pixels of margin: text 60 pixels
        // wide needs 48 + 6 = 54.
        const int need =
            (int)std::ceil (font.getStringWidthFloat (button.getButtonText()) * onTextSqueeze) + 6;
        // The base width wins over the upper limit when the two cross, which is why both callers
        // limit the result once more.
        return std::min (std::max (base, need), std::max (base, most));
    };
    const int onW = std::min (onWidth (fxOnButton, 34, fxW / 2), fxW / 2);
    // The type box gives way to a wide switch: with 34 for the switch it has its full 84, with 54
    // only 132 - 54 - 6 = 72.
    const int typeW = std::min (84, fxW - onW - 6);
    const int total = typeW + onW + 4;
    // Centres box, gap and switch as one group within the effect half.
    const int hx = fxW / 2 + x0 - total / 2;
    const int hy = top / 2 - rowH / 2 + 5;
    typeBox.setBounds (hx, hy, typeW, rowH);
    fxOnButton.setBounds (hx + typeW + 4, hy, onW, rowH);

    // Three slots with two gaps of 4 share the width, and 10 pixels of height are kept for the
    // captions: min (124 / 3, 67) gives 41.
    const int m = std::min ((fxW - 8) / 3, below - 10);
    // A slot is 16 to 46 pixels wide. When the height allows less, the slot stays at 16 and only
    // the knob shrinks, centred in it by inset.
    const int slotW = m >= 16 ? std::min (m, 46) : 16;
    const int knob = std::min (below - 10, slotW);
    const int inset = (slotW - knob) / 2;
    // With slots of 41 the group starts at 95 - 65 = 30, so the slots begin at 30, 75 and 120 and
    // the last ends at 161, the edge of the effect half.
    int x = fxW / 2 + x0 - (3 * slotW + 8) / 2;
    const std::array<std::pair<juce::Slider*, juce::Label*>, 3> knobs{
        { { &knob1, &caption1 }, { &knob2, &caption2 }, { &mixKnob, &mixCaption } }
    };
    for (auto [k, caption] : knobs)
    {
        k->setBounds (x + inset, knobTop, knob, knob);
        caption->setBounds (x - 2, knobTop + below - 10, slotW + 4, 10); // meets, never covers, the next
        x += slotW + 4;
    }

    // In this method slot is a width and hides the member of that name. It is a third of the
    // plug-in half, at most 32 pixels.
    const int slot = std::min (plugW, std::min (32, plugW / 3));
    const int onBtnW = std::max (
        0, std::min (onWidth (slotOnButton, std::min (32, (plugW - slot) / 3), plugW / 2), plugW / 2));
    // The column at the right end is wide enough for the switch; the plug-in box gets the rest.
    // With 223 and a 32 pixel switch the box has 191, less 3 pixels of gap.
    const int e = std::min (plugW, std::max (slot, onBtnW));
    const int boxW = plugW - e;
    const int py = (top - rowH) / 2 + 5;
    slotOnButton.setBounds (plugX + plugW + (e - onBtnW) / 2 - e, py, onBtnW, rowH);
    pluginBox.setBounds (plugX, py, boxW - std::min (boxW, 3), rowH);
    // The text that fits depends on the box's width, so it is chosen again after each layout.
    fitEmptySlotText();

    const int p = plugW * 55 / 100;
    // The edit button spans two knob slots and their gap, 86 pixels here, but at most 55 % of the
    // half; where that share is 39 or less it is fixed at 40.
    const int editW = p > 39 ? std::min (2 * slotW + 4, p) : 40;
    // Centres edit button and mix knob as a pair in the plug-in half.
    const int ex = plugX + plugW / 2 - (editW + slotW + 4) / 2;
    editButton.setBounds (ex, knobTop + (below - 30) / 2, editW, 20);
    pluginMixKnob.setBounds (ex + editW + inset + 4, knobTop, knob, knob);
    pluginMixCaption.setBounds (ex + editW + 2, knobTop + below - 10, slotW + 4, 10);
}

void FxRackPanel::paint (juce::Graphics& g)
{
    const float W = (float)getWidth();
    const float H = (float)getHeight();
    const auto accent = getAccentColour();

    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());

    const auto style = uistyle::currentRenderStyle();
    // The frame has to follow the same corner rule per style as the background, or one would show
    // past the other at the corners.
    float corner = theme::value (theme::cornerRadius);
    auto frame = theme::colour (theme::borderSubtle);
    if (style == uistyle::RenderStyle::retro3d || style == uistyle::RenderStyle::minimal)
        corner = 0.0f;
    else if (style == uistyle::RenderStyle::lcd)
    {
        corner = std::min (lcdMaxCorner, corner);
        frame = uistyle::alphaTimes (theme::colour (theme::accentPrimary), lcdFrameAlpha);
    }
    g.setColour (frame);
    // The half pixel of inset puts the middle of the one pixel line on pixel centres, which keeps
    // it sharp.
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, corner, 1.0f);

    const juce::Rectangle<float> stripArea (2.0f, 4.0f, 15.0f, H - 8.0f);
    g.setColour (theme::colour (theme::tileIdle));
    g.fillRoundedRectangle (stripArea, 3.0f);
    g.setColour (accent.withAlpha ((juce::uint8)nameOutlineAlpha));
    g.drawRoundedRectangle (stripArea, 3.0f, 1.0f);

    {
        juce::Graphics::ScopedSaveState saved (g);
        // The name is laid out as a horizontal line as long as the strip is high, centred on (9.5,
        // cy), and then turned a quarter counter-clockwise, so it reads from bottom to top. At
        // height 120 half is 56 and cy 60. The saved state ends the rotation before the separator
        // is drawn.
        const float half = (H - 8.0f) / 2.0f;
        const float cy = half + 4.0f;
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 9.5f, cy));
        g.setColour (accent);
        // The strip's length is the rack's height: a long name gets smaller before it is cut.
        g.setFont (uistyle::shrunkToFit (juce::Font (nameFontHeight, juce::Font::bold), rackName,
                                         (float)std::max (0, getHeight() - 8), smallestNameFontHeight));
        g.drawText (rackName,
                    juce::Rectangle<int> ((int)std::lround (9.5f - half), (int)std::lround (cy - 7.5f),
                                          std::max (0, getHeight() - 8), 15),
                    juce::Justification::centred, true);
    }

    // A dark line with a light one beside it looks like a groove between the two halves.
    const int sx = separatorX();
    const int barH = std::max (0, getHeight() - 12);
    g.setColour (theme::colour (theme::backgroundPrimary).withAlpha ((juce::uint8)separatorDarkAlpha));
    g.fillRect (sx, 6, 1, barH);
    g.setColour (theme::colour (theme::borderSubtle).withAlpha ((juce::uint8)separatorLightAlpha));
    g.fillRect (sx + 1, 6, 1, barH);
}

void FxRackPanel::paintOverChildren (juce::Graphics& g)
{
    // Painted after the children so that the veil dims the controls too, not just the panel behind
    // them.
    if (!active)
        g.fillAll (theme::colour (theme::backgroundPrimary).withAlpha ((juce::uint8)veilAlpha));
}

//==============================================================================
void FxRackPanel::refreshPluginBox()
{
    // Rebuilds the list from the host's known plug-ins and selects what the slot holds. While
    // refreshing is set, pluginBoxChanged ignores the box, so this cannot load or clear anything.
    JUCE_ASSERT_MESSAGE_THREAD
    refreshing = true;
    pluginBox.clear (juce::dontSendNotification);
    pluginBox.addItem (tr ("Plugin laden..."), noPluginId);

    const auto known = host.getKnownPlugins().getTypes();
    // The id is the position in the host's list plus firstPluginId. pluginBoxChanged reverses this
    // sum, so the ids fit only as long as the list keeps its order.
    for (int i = 0; i < known.size(); ++i)
        pluginBox.addItem (known[i].name + " (" + known[i].manufacturerName + ")", i + firstPluginId);

    pluginBox.addSeparator();
    pluginBox.addItem (tr ("PLUGINS SCANNEN..."), scanId);

    // The selection comes from the slot and not from the last click. After a failed load the box
    // therefore falls back to the plug-in still in place, or to the empty entry.
    int selected = noPluginId;
    if (slot.getCurrentInstance() != nullptr)
    {
        const auto loadedId = slot.getDescription().createIdentifierString();
        for (int i = 0; i < known.size(); ++i)
            if (known[i].createIdentifierString() == loadedId)
                selected = i + firstPluginId; // the last equal entry wins
    }
    pluginBox.setSelectedId (selected, juce::dontSendNotification);
    refreshing = false;
    // The rebuilt list holds the full text again, so it has to be fitted anew.
    fitEmptySlotText();
}

// The empty slot's entry reads in full where the box has room, shortened where it has not.
void FxRackPanel::fitEmptySlotText()
{
    const juce::String full = tr ("Plugin laden..."), shortText = tr ("Plugin...");
    juce::String text = full;
    // ComboBox keeps its text label to itself, so it is looked up among the children.
    for (auto* child : pluginBox.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            // A label scale of 0 stands for the framework's default, which is then used for the
            // sum below.
            const float squeeze = label->getMinimumHorizontalScale() > 0.0f
                                      ? label->getMinimumHorizontalScale()
                                      : juce::Font::getDefaultMinimumHorizontalScaleFactor();
            const auto room =
                (float)label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth();
            // A box not placed yet keeps the full text; one too narrow for the short one too (a
            // language's word for a plug-in) shows only the dots, the entry's full text stays its
            // tooltip.
            // The font the box's text is drawn in.
            const auto font = label->getLookAndFeel().getLabelFont (*label);
            // Measures the text at its tightest squeeze. With a room of 60 and a factor of 0.7, a
            // full text of 90 needs 63 and is replaced, while a short one of 50 needs 35 and fits.
            if (room > 0.0f && font.getStringWidthFloat (full) * squeeze > room)
                text =
                    font.getStringWidthFloat (shortText) * squeeze > room ? juce::String ("...") : shortText;
            break;
        }
    pluginBox.setTooltip (text == full ? juce::String() : full);
    // Unchanged text is not set again, which spares the box work on each layout.
    if (pluginBox.getItemText (pluginBox.indexOfItemId (noPluginId)) != text)
    {
        const bool shown = pluginBox.getSelectedId() == noPluginId; // asked before the text changes
        pluginBox.changeItemText (noPluginId, text);
        if (shown)
            pluginBox.setSelectedId (noPluginId, juce::dontSendNotification); // shows the new text
    }
    pluginBox.resized(); // the look fits the font to the text shown now
}

void FxRackPanel::pluginBoxChanged()
{
    // Turns the chosen id into an action: scan, empty the slot, or load the plug-in at that place
    // in the list.
    JUCE_ASSERT_MESSAGE_THREAD
    if (refreshing)
        return;

    const int id = pluginBox.getSelectedId();
    if (id == scanId)
    {
        refreshing = true;
        // The scan entry is a command, not a plug-in, so it must not stay selected.
        pluginBox.setSelectedId (noPluginId, juce::dontSendNotification);
        pluginBox.setTextWhenNothingSelected (tr ("Scanne Plugins..."));
        refreshing = false;

        // The scan may outlast this panel; the callback then finds a null pointer and does
        // nothing.
        juce::Component::SafePointer<FxRackPanel> safe (this);
        host.startScan (
            [safe] (int numFound)
            {
                if (auto* rack = safe.getComponent())
                {
                    // Brings in the newly found plug-ins and selects the loaded one again.
                    rack->refreshPluginBox();
                    rack->pluginBox.setTextWhenNothingSelected ({});
                    log ("FxRackPanel: Scan lieferte " + juce::String (numFound) + " Plugins");
                }
            });
        return;
    }

    if (id == noPluginId)
    {
        // The editor goes first because it refers to the instance that clearPlugin takes out of
        // the slot.
        closeEditor();
        slot.clearPlugin();
        editButton.setEnabled (false);
        // The user emptied the slot: the stored plug-in goes at the next save, and a load still
        // under way must not fill the slot again.
        keepStoredPlugin[(size_t)index] = false;
        ++loadSerial;
        return;
    }

    const auto known = host.getKnownPlugins().getTypes();
    const int entry = id - firstPluginId;
    // An id that does not belong to the current list is ignored. The empty block means there is no
    // stored state to restore.
    if (id >= firstPluginId && entry < known.size())
        loadPlugin (known.getReference (entry), juce::MemoryBlock());
}

void FxRackPanel::loadPlugin (const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    JUCE_ASSERT_MESSAGE_THREAD
    closeEditor();

    // Without a running device, or with one that reports zero, the plug-in is prepared with the
    // fallback rate and block size.
    double rate = fallbackSampleRate;
    int block = fallbackBlockSize;
    if (auto* device = engine.getDeviceManager().getCurrentAudioDevice())
    {
        rate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : fallbackSampleRate;
        block = device->getCurrentBufferSizeSamples() > 0 ? device->getCurrentBufferSizeSamples()
                                                          : fallbackBlockSize;
    }

    // Each load takes a new number, and only the newest may fill the slot. If loads 5 and 6
    // overlap, the answer to 5 finds loadSerial at 6 and drops its instance, whichever arrives
    // first.
    const auto serial = ++loadSerial;
    const int rackIndex = index;
    juce::Component::SafePointer<FxRackPanel> safe (this);
    host.createInstance (description, rate, block,
                         [safe, state, serial, rackIndex] (
                             std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
                         {
                             // The panel may have been deleted while the plug-in was loading, so
                             // it is asked for again before any member is used.
                             auto* rack = safe.getComponent();
                             if (rack == nullptr)
                                 return; // the instance dies here
                             if (rack->loadSerial != serial)
                                 return; // a newer choice was made meanwhile

                             if (instance != nullptr)
                             {
                                 // The state is restored before the slot receives the instance, so
                                 // the plug-in does not start with its default settings.
                                 if (state.getSize() > 0)
                                     instance->setStateInformation (state.getData(), (int)state.getSize());
                                 // Read before the move, since instance is empty afterwards.
                                 const auto own = instance->getPluginDescription();
                                 rack->slot.setPlugin (std::move (instance), own);
                                 rack->editButton.setEnabled (true);
                                 // Restored, or replaced by the user: from now on the slot says what is
                                 // stored.
                                 keepStoredPlugin[(size_t)rackIndex] = false;
                                 rack->refreshPluginBox();
                                 return;
                             }

                             log ("FxRackPanel: Plugin-Laden fehlgeschlagen: " + error);
                             const auto text = tr ("Das Plugin konnte nicht geladen werden.\n\n") + error;
                             kelvo::failurenotice::show ({ tr ("Plugin"), text });
                             // Puts the box back to what the slot really holds. keepStoredPlugin
                             // is untouched on this path, so a stored plug-in whose restore failed
                             // stays in the settings.
                             rack->refreshPluginBox();
                         });
}

void FxRackPanel::closeEditor()
{
    // Does nothing when no window is open, so callers need not ask first.
    editorWindow.reset();
}

void FxRackPanel::openEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* instance = slot.getCurrentInstance();
    if (instance == nullptr)
        return;

    // A window already open is only brought to the front, not built a second time.
    if (editorWindow == nullptr)
    {
        const auto title = slot.getDescription().name + tr (index == 0 ? "  [FX A]" : "  [FX B]");
        juce::Component::SafePointer<FxRackPanel> safe (this);
        editorWindow = std::make_unique<EditorWindow> (title, *instance,
                                                       [safe]
                                                       {
                                                           // The close button ends up here; the panel owns the
                                                           // window and is the one to delete it.
                                                           if (auto* rack = safe.getComponent())
                                                               rack->closeEditor();
                                                       });
    }
    editorWindow->toFront (true);
    editorWindow->grabKeyboardFocus();
}

//==============================================================================
void FxRackPanel::saveState (juce::PropertiesFile* file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (file == nullptr)
        return;

    const auto idKey = pluginIdKey (index);
    const auto stateKey = pluginStateKey (index);
    // Three cases: a loaded plug-in is written with its state, an empty slot has its keys removed,
    // and an empty slot still marked in keepStoredPlugin leaves the stored keys alone.
    if (auto* instance = slot.getCurrentInstance())
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        file->setValue (idKey, slot.getDescription().createIdentifierString());
        // The state is binary and the settings hold text, so it is stored as JUCE's own base64
        // form, which loadState reads back with the matching call.
        file->setValue (stateKey, state.toBase64Encoding());
    }
    else if (!keepStoredPlugin[(size_t)index])
    {
        file->removeValue (idKey);
        file->removeValue (stateKey);
    }
    settings::saveInBackground (*file);
}

void FxRackPanel::loadState (juce::PropertiesFile* file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (file == nullptr)
        return;

    const auto id = file->getValue (pluginIdKey (index));
    // Marked before the load starts, so that a save during the load does not remove the keys. The
    // load's callback clears the mark once the plug-in is in the slot.
    keepStoredPlugin[(size_t)index] = id.isNotEmpty();
    if (id.isEmpty())
        return;

    const auto known = host.getKnownPlugins().getTypes();
    // The first entry with this identifier is loaded, together with the state stored beside it.
    for (const auto& description : known)
        if (description.matchesIdentifierString (id))
        {
            juce::MemoryBlock state;
            state.fromBase64Encoding (file->getValue (pluginStateKey (index)));
            loadPlugin (description, state);
            return;
        }

    // The mark stays set here, so the keys remain for a later start at which the plug-in is known
    // again.
    log ("FxRackPanel: gespeichertes Plugin nicht in der Liste: " + id);
}

//==============================================================================
namespace
{
// Holds the editor at its own size, centred in at least the window's minimum size, so that a
// tiny fixed-size editor is not stretched and the window does not shrink back to it.
class EditorHolder : public juce::Component
{
public:
    // Takes ownership of the editor and sizes itself around it at once, because the window adopts
    // the holder's size.
    explicit EditorHolder (juce::AudioProcessorEditor* e) : editor (e)
    {
        addAndMakeVisible (*editor);
        fitAroundEditor();
    }
    ~EditorHolder() override { editor.reset(); }

    void resized() override
    {
        // A resizable editor follows the window; one of fixed size keeps its own and is only
        // centred.
        if (editor->isResizable())
            editor->setBounds (getLocalBounds());
        else
            editor->setCentrePosition (getLocalBounds().getCentre());
    }
    // An editor that changes its own size makes the holder, and with it the window, follow.
    void childBoundsChanged (juce::Component*) override { fitAroundEditor(); }

private:
    void fitAroundEditor()
    {
        setSize (std::max (FxRackPanel::minEditorWidth, editor->getWidth()),
                 std::max (FxRackPanel::minEditorHeight, editor->getHeight()));
        // Called by hand because setSize does nothing when the size stays the same. An editor that
        // grows but remains below the minimum would otherwise end up off centre.
        resized();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

FxRackPanel::EditorWindow::EditorWindow (const juce::String& title, juce::AudioProcessor& p,
                                         std::function<void()> closeHandler)
    : juce::DocumentWindow (title, theme::colour (theme::backgroundPanel), juce::DocumentWindow::closeButton,
                            true),
      onClose (std::move (closeHandler)), processor (p)
{
    setUsingNativeTitleBar (true);

    juce::AudioProcessorEditor* editor = nullptr;
    if (processor.hasEditor())
        editor = processor.createEditorIfNeeded();
    // A plug-in without an editor, or one that fails to create it, gets the framework's generic
    // list of parameters.
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (processor);
    // Asked before the editor is handed to the holder, since the window needs the answer and then
    // sees only the holder.
    const bool resizable = editor->isResizable();

    // The window owns the holder and the holder the editor, so deleting the window removes all
    // three. The second argument lets the window follow the holder's size.
    setContentOwned (new EditorHolder (editor), true);
    setResizable (resizable, false);
    centreWithSize (std::max (minEditorWidth, getWidth()), std::max (minEditorHeight, getHeight()));
    // Runs after the size is settled and before the window shows, so that it does not jump on
    // screen.
    ui::keepOnScreen (*this);
    setVisible (true);
}

void FxRackPanel::EditorWindow::closeButtonPressed()
{
    // The handler leads to FxRackPanel::closeEditor, which deletes this window, so no member may
    // be used after the call.
    if (onClose)
        onClose();
}
