/*
 * Builds the pad grid and control column of one deck, lays them out, and moves user input to the
 * pad player or the deck's hot cues. Each control handler writes its value to the player at once
 * and then calls saveIfSet, which stores the whole state if loadState has supplied a file. The
 * mode decides what a pad press means and which controls show, so a mode change runs through
 * updateControlVisibility, which in turn calls resized. Pads hold cached loaded and lit flags; the
 * timer compares them with the player and deck and repaints the pads that differ. While loadState
 * runs, the restoring flag holds back saves.
 */
#include "ui/deck/PadDeckView.h"

#include "audio/AudioEngine.h"
#include "audio/Deck.h"
#include "audio/PadPlayer.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/ScreenVisibility.h"
#include "ui/look/UiFont.h"

namespace
{
// Combo box ids start at 1 because JUCE uses 0 for "nothing selected"; NONE is 1 and the filter 2.
constexpr int filterId = 2;
constexpr double defaultVolume = 0.85;
constexpr double defaultPitch = 0.0;
constexpr double defaultPan = 0.0;
constexpr double defaultCutoff = 1.0;
constexpr double defaultReso = 0.0;
constexpr double maxVolume = 1.5;
constexpr double maxPitch = 12.0;
// The tone value stored while NONE is chosen. It equals the top of the filter knob's range.
constexpr float filterOpen = 1.0f;

// Layout, in pixels.
constexpr int edge = 2;
// The control column takes this share of the inner width, held between columnMin and columnMax:
// 596 px gives 178 px, while 300 px would give 90 and is raised to 120.
constexpr int columnPercent = 30;
constexpr int columnMin = 120;
constexpr int columnMax = 210;
constexpr int padAreaGap = 8;
constexpr int padGap = 5;
// Compared with the height inside the edges, so the compact layout starts when the whole view is
// lower than 194 px.
constexpr int compactBelow = 190;
constexpr int captionHeight = 11;
constexpr int bankButtonWidth = 26;
constexpr int knobMin = 34;
constexpr int knobMax = 56;
// Height kept free under the knobs: one normal gap of 4 px plus packHeight. With 70 px left, the
// knobs get 44 and the button its full 22.
constexpr int knobSpare = 26;
constexpr int knobCaptionMax = 10;
constexpr float knobCaptionFontHeight = 9.0f;
constexpr float knobCaptionMinFontHeight = 7.0f;
constexpr int packMinSpace = 16;
// A knob block this low still leaves the knob 14 px under its caption.
constexpr int knobShrunkMin = 26;
constexpr int packHeight = 22;
constexpr float backgroundAlpha = 0.25f;

// Chooses the timer interval in the constructor: 50 ms when set, otherwise 33 ms.
bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}
} // namespace

PadDeckView::PadDeckView (AudioEngine& e, int index, juce::Colour colour)
    : engine (e), deckIndex (index), deckColour (colour), padPlayer (e.getPadPlayer (index)),
      deck (e.getDeck (index))
{
    packButton.setButtonText (tr ("Pack laden"));
    packButton.setTooltip (tr ("Mitgeliefertes Drum/FX-Set in die aktuelle Bank laden (leere Pads)"));
    packButton.onClick = [this] { generateBuiltInPack(); };

    for (int i = 0; i < numPads; ++i)
    {
        auto* pad = pads.add (new Pad (*this, i));
        pad->setComponentID ("pad" + juce::String (i + 1));
        addAndMakeVisible (pad);
    }

    const std::pair<juce::Label*, const char*> captions[] = { { &modeCaption, "PAD MODE" },
                                                              { &bankCaption, "BANK" },
                                                              { &fxCaption, "PAD FX" } };
    for (const auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        styleSectionLabel (*label);
        addAndMakeVisible (*label);
    }

    // Item ids are the mode plus one, since id 0 is reserved; loadState relies on the same offset.
    modeBox.addItem (tr ("HOT CUE"), hotCueMode + 1);
    modeBox.addItem (tr ("SAMPLER"), samplerMode + 1);
    modeBox.setSelectedId (mode + 1, juce::dontSendNotification);
    modeBox.setComponentID ("padMode");
    modeBox.onChange = [this]
    {
        // An empty selection gives id 0, thus -1 here, and is limited to hotCueMode. The mode must
        // be set before the calls below, as they read it.
        mode = juce::jlimit (0, 1, modeBox.getSelectedId() - 1);
        updateControlVisibility();
        refreshPads();
        saveIfSet();
    };
    addAndMakeVisible (modeBox);

    fxBox.addItem (tr ("NONE"), 1);
    fxBox.addItem (tr ("Filter"), filterId);
    fxBox.setSelectedId (1, juce::dontSendNotification);
    fxBox.setComponentID ("padFx");
    fxBox.onChange = [this]
    {
        // Choosing the filter picks up the cutoff knob where it stands; leaving it opens the tone
        // but keeps the knob's value for the next time.
        padPlayer.tone.store (fxBox.getSelectedId() == filterId ? (float)filterKnob.slider.getValue()
                                                                : filterOpen);
        updateControlVisibility();
        saveIfSet();
    };
    addAndMakeVisible (fxBox);

    bankLabel.setJustificationType (juce::Justification::centred);
    bankLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    bankLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    bankLabel.setText (juce::String::charToString ((juce::juce_wchar) ('A' + getBank())),
                       juce::dontSendNotification);
    bankLabel.setComponentID ("bank");
    addAndMakeVisible (bankLabel);

    prevBankButton.onClick = [this] { stepBank (-1); };
    nextBankButton.onClick = [this] { stepBank (+1); };
    prevBankButton.setComponentID ("bankPrev");
    nextBankButton.setComponentID ("bankNext");
    packButton.setComponentID ("pack");
    addAndMakeVisible (prevBankButton);
    addAndMakeVisible (nextBankButton);
    addAndMakeVisible (packButton);

    setupKnob (volumeKnob, "VOLUME", 0.0, maxVolume, defaultVolume,
               [this] (double v) { padPlayer.volume.store ((float)v); });
    setupKnob (pitchKnob, "PITCH", -maxPitch, maxPitch, defaultPitch,
               [this] (double v) { padPlayer.pitch.store ((float)v); });
    setupKnob (panKnob, "PAN", -1.0, 1.0, defaultPan, [this] (double v) { padPlayer.pan.store ((float)v); });
    setupKnob (filterKnob, "FILTER", 0.0, 1.0, defaultCutoff,
               [this] (double v)
               {
                   // With NONE chosen the cutoff lives in the slider alone, so moving or restoring
                   // it leaves the tone open.
                   if (fxBox.getSelectedId() == filterId)
                       padPlayer.tone.store ((float)v);
               });
    setupKnob (resoKnob, "RESO", 0.0, 1.0, defaultReso,
               [this] (double v) { padPlayer.resonance.store ((float)v); });
    const std::pair<Knob*, const char*> knobIds[] = {
        { &volumeKnob, "padVolume" }, { &pitchKnob, "padPitch" }, { &panKnob, "padPan" },
        { &filterKnob, "padFilter" }, { &resoKnob, "padReso" },
    };
    for (const auto& [knob, id] : knobIds)
        knob->slider.setComponentID (id);

    // Comes after the controls are set up, because it reads their selections and triggers a layout
    // of them all.
    updateControlVisibility();
    startTimer (lowResource() ? lowResTimerMs : timerMs);
}

PadDeckView::~PadDeckView()
{
    stopTimer();
    fileChooser.reset();
}

void PadDeckView::styleSectionLabel (juce::Label& label)
{
    label.setFont (juce::Font (10.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    label.setInterceptsMouseClicks (false, false);
}

// Sets the start value without notification and before the handler exists, so setup itself sends
// nothing to the player. The handler refers to the slider directly; the Knob must therefore be a
// member that lives as long as the view.
void PadDeckView::setupKnob (Knob& knob, const juce::String& caption, double minimum, double maximum,
                             double defaultValue, std::function<void (double)> onChange)
{
    auto& s = knob.slider;
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setColour (juce::Slider::rotarySliderFillColourId, deckColour);
    s.setRange (minimum, maximum);
    s.setValue (defaultValue, juce::dontSendNotification);
    s.setDoubleClickReturnValue (true, defaultValue);
    s.onValueChange = [this, &s, change = std::move (onChange)]
    {
        // The value goes to the player even during a restore; only the save is held back.
        change (s.getValue());
        if (!restoring)
            saveIfSet();
    };
    addAndMakeVisible (s);

    knob.caption.setText (tr (caption), juce::dontSendNotification);
    knob.caption.setJustificationType (juce::Justification::centred);
    knob.caption.setFont (juce::Font (knobCaptionFontHeight, juce::Font::bold));
    knob.caption.setBorderSize ({}); // the column is narrow; the text may use all of it
    knob.caption.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    knob.caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (knob.caption);
}

// Does nothing until loadState has been given a file. Each call rewrites the full state, not just
// the changed value; when that reaches the disk is up to the PropertiesFile's options.
void PadDeckView::saveIfSet()
{
    if (settingsFile != nullptr && !restoring)
        saveState (settingsFile);
}

//==============================================================================
// Pads

int PadDeckView::getBank() const
{
    // The player's atomic is the one record of the current bank. Limiting it here keeps the
    // results usable as an index into the sample arrays.
    return juce::jlimit (0, numBanks - 1, (int)padPlayer.bank.load (std::memory_order_relaxed));
}

int PadDeckView::slotOf (int padIndex) const
{
    // Numbers the samples of all banks in one row from 0 to 63: pad index 5 in bank 2 is slot 37.
    return getBank() * numPads + padIndex;
}

// Sampler presses and releases become queued events, while hot cue calls go to the deck. Pads 9 to
// 16 have no action in hot cue mode, though they still light up when pressed.
void PadDeckView::triggerPad (int padIndex, bool down)
{
    if (!juce::isPositiveAndBelow (padIndex, numPads))
        return;
    auto& pad = *pads[padIndex];
    if (mode == samplerMode)
    {
        // The first field is 0 for a press and 1 for a release.
        padPlayer.postEvent ({ down ? 0 : 1, slotOf (padIndex) });
    }
    else if (padIndex < numHotCuePads)
    {
        if (down)
            deck.pressHotCue (padIndex);
        else
            deck.releaseHotCue (padIndex);
    }
    if (down)
    {
        // Immediate feedback, ahead of the timer. The next tick on screen replaces it with the
        // player's real state, and in hot cue mode that always means unlit, so there it is a short
        // flash.
        pad.lit = true;
        pad.repaint();
    }
}

void PadDeckView::showPadMenu (int padIndex)
{
    if (mode == samplerMode)
    {
        showSampleMenu (padIndex);
        return;
    }

    // Hot cue mode opens no menu: the cue is deleted straight away. Pads beyond the eighth are
    // left alone.
    if (juce::isPositiveAndBelow (padIndex, numHotCuePads))
        deck.deleteHotCue (padIndex);
    refreshPads();
}

bool PadDeckView::padHasContent (int padIndex) const
{
    if (mode == samplerMode)
        return padPlayer.hasSample (getBank(), padIndex);
    // A negative hot cue position means that the cue is not set.
    return juce::isPositiveAndBelow (padIndex, numHotCuePads) && deck.getHotCue (padIndex) >= 0.0;
}

// A sampler pad shows its stored sample name, which may be empty. A hot cue without a label of its
// own falls back to its number, so index 2 reads "CUE 3", whether or not the cue is set.
juce::String PadDeckView::getPadLabel (int padIndex) const
{
    if (!juce::isPositiveAndBelow (padIndex, numPads))
        return {};
    if (mode == samplerMode)
        return sampleNames[(size_t)getBank()][(size_t)padIndex];
    if (padIndex >= numHotCuePads)
        return {};
    const auto& label = deck.getHotcueLabel (padIndex);
    return label.isNotEmpty() ? label : tr ("CUE ") + juce::String (padIndex + 1);
}

juce::Colour PadDeckView::padColourFor (int padIndex) const
{
    // The modulo keeps the index inside the colour table even if that has fewer entries than there
    // are pads.
    return juce::Colour (settings::padColour[padIndex % settings::padCount].load (std::memory_order_relaxed));
}

// Recomputes both flags and repaints without comparing, for changes that the flags don't show,
// such as a new colour, label, mode or bank.
void PadDeckView::refreshPads()
{
    for (auto* pad : pads)
    {
        pad->loaded = padHasContent (pad->index);
        pad->lit = mode == samplerMode && padPlayer.isPadActive (pad->index);
        pad->repaint();
    }
    repaint();
}

// Must run after a change of mode or effect. It sets slider visibility before resized, which
// counts the visible knobs to share out the width and decides about the pack button. resized must
// not call back into this method, or the two would recurse.
void PadDeckView::updateControlVisibility()
{
    const bool sampler = mode == samplerMode;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &prevBankButton, &nextBankButton, &bankLabel, &packButton, &fxBox, &fxCaption,
             &volumeKnob.slider, &pitchKnob.slider, &panKnob.slider })
        c->setVisible (sampler);
    const bool filter = sampler && fxBox.getSelectedId() == filterId;
    filterKnob.slider.setVisible (filter);
    resoKnob.slider.setVisible (filter);
    // A caption shows only with what it names.
    for (auto* knob : { &volumeKnob, &pitchKnob, &panKnob, &filterKnob, &resoKnob })
        knob->caption.setVisible (knob->slider.isVisible());
    bankCaption.setVisible (sampler && !compact);
    fxCaption.setVisible (sampler && !compact);
    resized(); // the pack button shows only where it has room
    repaint();
}

void PadDeckView::stepBank (int delta)
{
    // Adding numBanks first keeps the remainder from going negative: from bank 0, a step of -1
    // gives 3, so A wraps to D.
    const int bank = (getBank() + delta + numBanks) % numBanks;
    padPlayer.bank.store (bank);
    bankLabel.setText (juce::String::charToString ((juce::juce_wchar) ('A' + bank)),
                       juce::dontSendNotification);
    refreshPads();
    saveIfSet();
}

//==============================================================================
// Layout and timer

// A knob caption keeps its whole word in a narrow column: its font gives way down to a floor.
void PadDeckView::fitCaption (juce::Label& caption)
{
    // A label's scale of 0 stands for the look-and-feel's default. The factor is how far the text
    // may be squashed sideways before it is cut, so the test below compares the squashed width.
    const float squeeze = caption.getMinimumHorizontalScale() > 0.0f
                              ? caption.getMinimumHorizontalScale()
                              : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    const float room = (float)caption.getBorderSize().subtractedFrom (caption.getLocalBounds()).getWidth();
    // The look-and-feel draws a label's font at the text scale, so the width is measured there.
    const float drawn = uistyle::uiFontHeight (1.0f);
    // Starts from the full size on each call, so a caption grows back when the column widens.
    // Half-pixel steps from 9 to 7 mean four reductions at most.
    auto font = juce::Font (knobCaptionFontHeight, juce::Font::bold);
    while (font.getHeight() > knobCaptionMinFontHeight &&
           font.withHeight (font.getHeight() * drawn).getStringWidthFloat (caption.getText()) * squeeze >
               room)
        font = font.withHeight (font.getHeight() - 0.5f);
    caption.setFont (font);
}

void PadDeckView::resized()
{
    // The limits at 0 and at the available width matter for tiny or not yet sized views, which
    // would otherwise produce negative rectangles.
    const int cw = juce::jmax (0, getWidth() - 2 * edge);
    const int ch = juce::jmax (0, getHeight() - 2 * edge);
    const int sw = juce::jmin (cw, juce::jlimit (columnMin, columnMax, cw * columnPercent / 100));
    const int pa = cw - sw;
    const int g = juce::jmin (pa, padAreaGap);

    // Four pads and three gaps fill each direction. An inner width of 596 leaves 418 for the pad
    // area; less the 8 px gap and 15 px between pads, that is 98 px per pad, the remainder staying
    // unused at the right.
    const int pw = juce::jmax (0, (pa - g - 3 * padGap) / 4);
    const int ph = juce::jmax (0, (ch - 3 * padGap) / 4);
    for (auto* pad : pads)
        pad->setBounds (edge + (pad->index % 4) * (pw + padGap), edge + (pad->index / 4) * (ph + padGap), pw,
                        ph);

    const int x0 = edge + pa;
    int y = edge;
    int r = ch;
    compact = ch < compactBelow;
    const int spacing = compact ? 2 : 4;
    const int rowHeight = compact ? 20 : 22;
    // Cuts the next row off the top of the column and then a gap, each limited to the height left.
    // Thus r never falls below 0 and, when space runs out, later rows shrink to nothing instead of
    // leaving the view. The calls must follow the order from top to bottom.
    auto take = [&] (int h)
    {
        const int taken = juce::jmin (h, r);
        r -= taken;
        const juce::Rectangle<int> item (x0, y, sw, taken);
        const int gap = juce::jmin (spacing, r);
        r -= gap;
        y += taken + gap;
        return item;
    };
    // A compact layout drops captions and their height. In hot cue mode the sampler captions are
    // hidden but still take their rows, like the controls under them.
    auto caption = [&] (juce::Label& label)
    {
        label.setVisible (!compact && (&label == &modeCaption || mode == samplerMode));
        if (!compact)
            label.setBounds (take (captionHeight));
    };

    caption (modeCaption);
    modeBox.setBounds (take (rowHeight));
    caption (bankCaption);
    auto bankRow = take (rowHeight);
    caption (fxCaption);
    fxBox.setBounds (take (rowHeight));

    // Where the knobs leave no room below them, the pack button takes the bank row's right part,
    // beside the bank buttons and letter, which need little.
    const bool sampler = mode == samplerMode;
    // Tests whether a shrunken knob block, a gap and the lowest usable button still fit. In the
    // compact layout that needs 44 px after the three rows, so the button moves beside the bank
    // when the inner height is below 110.
    const bool packBeside = sampler && r - spacing - packMinSpace < knobShrunkMin;
    juce::Rectangle<int> pack;
    if (packBeside)
        pack = bankRow.removeFromRight (juce::jmax (0, bankRow.getWidth() - 3 * bankButtonWidth - spacing))
                   .withTrimmedLeft (spacing);
    // The second button gets only what the first leaves, so they don't overlap in a very narrow
    // row; the letter has the space between.
    const int bw = juce::jmin (bankRow.getWidth(), bankButtonWidth);
    const int bw2 = juce::jmin (bankRow.getWidth() - bw, bankButtonWidth);
    prevBankButton.setBounds (bankRow.withWidth (bw));
    nextBankButton.setBounds (bankRow.withLeft (bankRow.getRight() - bw2));
    bankLabel.setBounds (
        bankRow.withLeft (bankRow.getX() + bw).withWidth (juce::jmax (0, bankRow.getWidth() - bw - bw2)));

    // Example with 49 px left in the compact layout: the knobs want 34, which would leave 13 for
    // the button, so they drop to 31 and the button gets exactly 16.
    int kh = juce::jmin (r, juce::jlimit (knobMin, knobMax, r - knobSpare));
    // In a low sampler the knobs give height before the pack button has to move.
    if (sampler && !packBeside && r - kh - spacing < packMinSpace)
        kh = juce::jmin (kh, r - spacing - packMinSpace);
    const auto block = take (kh);
    Knob* knobs[] = { &volumeKnob, &pitchKnob, &panKnob, &filterKnob, &resoKnob };
    // The shown knobs share the width, so that their captions keep apart.
    int shown = 0;
    for (auto* knob : knobs)
        shown += knob->slider.isVisible() ? 1 : 0;
    // With no knob visible, as in hot cue mode, the width is divided by five, which also avoids a
    // division by zero. In a 178 px column three knobs get 59 px each and five get 35.
    const int kw = sw / juce::jmax (1, shown == 0 ? 5 : shown);
    int column = 0;
    for (int k = 0; k < 5; ++k)
    {
        const int x = x0 + column * kw;
        // A hidden knob doesn't advance the column, so the visible ones close up without holes.
        if (shown == 0 || knobs[k]->slider.isVisible())
            ++column;
        const int lh = juce::jmin (kh, knobCaptionMax);
        knobs[k]->caption.setBounds (x, block.getY() + kh - lh, kw, lh);
        fitCaption (knobs[k]->caption);
        knobs[k]->slider.setBounds (x + 1, block.getY() + 1, juce::jmax (kw - 2, 0),
                                    juce::jmax (kh - lh - 2, 0));
    }

    if (!packBeside && r >= packMinSpace)
        pack = juce::Rectangle<int> (x0, y, sw, juce::jmin (r, packHeight));
    // An empty rectangle means neither place had room, and the button is then hidden rather than
    // drawn at zero size.
    packButton.setVisible (sampler && !pack.isEmpty());
    packButton.setBounds (pack);
}

void PadDeckView::paint (juce::Graphics& g)
{
    g.setColour (theme::colour (theme::backgroundPrimary).withAlpha (backgroundAlpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void PadDeckView::timerCallback()
{
    // Skipped ticks lose nothing: the flags and the colour revision keep their old values, so the
    // first tick back on screen sees the difference.
    if (!ui::isOnScreen (*this))
        return;

    const int revision = settings::padStemColoursRevision.load (std::memory_order_relaxed);
    // The stored revision starts at -1, so the first tick normally refreshes the pads once.
    if (revision != lastColourRevision)
    {
        lastColourRevision = revision;
        refreshPads();
    }

    for (auto* pad : pads)
    {
        const bool loaded = padHasContent (pad->index);
        const bool lit = mode == samplerMode && padPlayer.isPadActive (pad->index);
        if (loaded != pad->loaded || lit != pad->lit)
        {
            pad->loaded = loaded;
            pad->lit = lit;
            pad->repaint();
        }
    }
}

//==============================================================================
// Stored state

void PadDeckView::loadState (juce::PropertiesFile* file)
{
    // The view keeps a plain pointer and does not own the file, which must outlive its use here.
    // Passing null switches later saves off.
    settingsFile = file;
    if (file == nullptr)
        return;

    const auto key = [this] (const char* name) { return "padDeck" + juce::String (deckIndex) + name; };
    // The file is already set, so without this flag the first restored knob would save the others'
    // old values over entries not read yet.
    const juce::ScopedValueSetter<bool> restore (restoring, true);

    mode = juce::jlimit (0, 1, file->getIntValue (key ("Mode"), hotCueMode));
    modeBox.setSelectedId (mode + 1, juce::dontSendNotification);

    const int bank = juce::jlimit (0, numBanks - 1, file->getIntValue (key ("Bank"), 0));
    padPlayer.bank.store (bank);
    bankLabel.setText (juce::String::charToString ((juce::juce_wchar) ('A' + bank)),
                       juce::dontSendNotification);

    // A value that differs from the knob's runs its change function and reaches the player.
    auto restoreKnob = [&] (Knob& knob, const char* name, double fallback)
    {
        // Text in the file may parse as infinity or not-a-number; such a value is replaced by the
        // default before it can reach the slider.
        const double v = file->getDoubleValue (key (name), fallback);
        knob.slider.setValue (std::isfinite (v) ? v : fallback, juce::sendNotificationSync);
    };
    restoreKnob (volumeKnob, "Vol", defaultVolume);
    restoreKnob (pitchKnob, "Pitch", defaultPitch);
    restoreKnob (panKnob, "Pan", defaultPan);
    restoreKnob (resoKnob, "Reso", defaultReso);
    // The effect must be chosen before the cutoff is restored, since the filter knob's handler
    // passes its value on only when the filter is selected.
    fxBox.setSelectedId (file->getBoolValue (key ("Filter"), false) ? filterId : 1,
                         juce::dontSendNotification);
    restoreKnob (filterKnob, "Cutoff", defaultCutoff);
    if (fxBox.getSelectedId() != filterId)
        padPlayer.tone.store (filterOpen);
    restoreSamples (*file);

    // The two boxes were set without notification, so what their handlers would have refreshed is
    // done here, once everything has been read.
    updateControlVisibility();
    refreshPads();
}

void PadDeckView::saveState (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    // Keys must match those in loadState: deck index 1 stores its volume under "padDeck1Vol".
    const auto key = [this] (const char* name) { return "padDeck" + juce::String (deckIndex) + name; };
    file->setValue (key ("Mode"), mode);
    file->setValue (key ("Bank"), getBank());
    file->setValue (key ("Vol"), volumeKnob.slider.getValue());
    file->setValue (key ("Pitch"), pitchKnob.slider.getValue());
    file->setValue (key ("Pan"), panKnob.slider.getValue());
    file->setValue (key ("Reso"), resoKnob.slider.getValue());
    file->setValue (key ("Cutoff"), filterKnob.slider.getValue());
    file->setValue (key ("Filter"), fxBox.getSelectedId() == filterId);
    saveSamples (*file);
}
