/*
 * Builds one deck's child controls and places them for its deck, pad and stem views. The
 * constructor creates, styles and wires the children, then starts the refresh timer. Placing
 * happens in resized(), which reads the layout settings and carves pieces off shrinking rectangles
 * with the take helpers, so the order of the takes is the layout. Visibility is set before the
 * rows are laid out, because the tempo column may hide some buttons again when it is too low. The
 * caption area and separator positions found on the way are kept in members for painting.
 */
#include "ui/deck/DeckPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/BeatPhaseMeter.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/LcdDeckDisplay.h"
#include "ui/deck/PadDeckView.h"
#include "ui/deck/PlaceholderView.h"
#include "ui/look/FaderTravel.h"
#include "ui/waveform/StemDeckView.h"
#include "ui/waveform/WaveformView.h"

namespace
{
// The row layouts divide by a literal 8 and count 7 gaps, and HotcuePad accepts indices 0 to 7, so
// a change here has to reach those places too.
constexpr int padCount = 8;

// Takes n (at most what is there) from one side of r; a gap is a take that is thrown away.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)
{
    // The lower limit matters: a negative n would widen r instead of shrinking it. Asking for 50
    // from a width of 30 returns all 30 and leaves r empty, so later takes yield empty pieces
    // rather than overlaps.
    return r.removeFromLeft (juce::jlimit (0, r.getWidth(), n));
}
juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n)
{
    return r.removeFromRight (juce::jlimit (0, r.getWidth(), n));
}
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)
{
    return r.removeFromTop (juce::jlimit (0, r.getHeight(), n));
}
juce::Rectangle<int> takeBottom (juce::Rectangle<int>& r, int n)
{
    return r.removeFromBottom (juce::jlimit (0, r.getHeight(), n));
}

// The least width or height a control gets, so that a hand can still hit it.
constexpr int minControlSide = 14;
// The part of a round face's radius left free in its bounding square's corner: 1 - 1/sqrt 2.
constexpr double cornerShare = 0.29;
// The tempo column: its buttons' width, the gap right of it, the rows of its buttons.
constexpr int tempoButtonsWidth = 44;
constexpr int tempoColumnGap = 6;
// layoutTempoColumn writes this height as a literal 18, while tempoColumnRows computes with the
// constant. The two have to stay equal or the space reserved for the fader no longer matches the
// rows.
constexpr int tempoRowHeight = 18;
// A deck too low for the pitch fader's travel under the tempo buttons gives it a lane of its own
// beside them, the column's full height; the waveforms and rows give up that width.
constexpr int pitchLaneWidth = 24;
constexpr int pitchLaneGap = 4;

// A row control's width: a share of the row, at least minControlSide unless less is left.
int share (int rowWidth, double ratio)
{
    return juce::roundToInt (rowWidth * ratio);
}
// The shares of a narrow row can add up to more than the row, since small ones are raised to 14.
// The take helpers then clip the last pieces taken. At a row width of 100, a ratio of 0.045 gives
// 14 instead of 5.
int shareMin (int rowWidth, double ratio)
{
    return juce::jmax (minControlSide, share (rowWidth, ratio));
}

bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

// Low-resource mode overrides the stored choice with type 0, which setDeckControlsVisible shows as
// the circular display; type 1 is the LCD.
int jogDisplayTypeNow (int deckIndex)
{
    return lowResource() ? 0 : settings::jogFx (deckIndex).displayType.load (std::memory_order_relaxed);
}

} // namespace

// Powers of two, exact as doubles. Indices matter elsewhere: index 5 is 1 beat, where the
// auto-loop buttons start, and index 7 is 4 beats, the initial size. Inserting an entry shifts
// both.
const std::array<double, DeckPanel::numLoopSizes> DeckPanel::loopSizes{
    1.0 / 32.0, 1.0 / 16.0, 1.0 / 8.0, 1.0 / 4.0, 1.0 / 2.0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0
};

// The index is clamped first, and the deck and its colour are then fetched with the clamped
// member, not the argument. This relies on deckIndex being declared before deck and deckColour in
// the class.
DeckPanel::DeckPanel (AudioEngine& e, LibraryService& l, int index, juce::AudioThumbnailCache& cache)
    : engine (e), library (l), deckIndex (juce::jlimit (0, AudioEngine::numDecks - 1, index)),
      thumbnailCache (cache), deck (e.getDeck (deckIndex)), deckColour (ThemeManager::deckColour (deckIndex))
{
    // An opaque component promises JUCE that its paint covers its whole area, as nothing behind it
    // is drawn for it.
    setOpaque (true);
    setComponentID ("deckPanel" + juce::String (deckIndex + 1));

    // The children held by pointer do not exist until createChildren has run, so it comes before
    // the other two steps.
    createChildren();
    styleControls();
    wireControls();

    // Set before the first layout, because setDeckControlsVisible picks the jog or LCD display
    // from it.
    jogDisplayType = jogDisplayTypeNow (deckIndex);
    setLoopSizeIndex (initialLoopSizeIndex, false);
    // Button 0 matches the initial deckMode of 0. No notification is sent, so the button's click
    // handling does not run during construction.
    viewButtons[0].setToggleState (true, juce::dontSendNotification);
    startTimer (refreshIntervalMs);
}

DeckPanel::~DeckPanel()
{
    // Stops the refresh before the controls it works on are destroyed.
    stopTimer();
    // The deck is only referenced and outlives this destructor, so an editing flag left on would
    // stay on without a panel to turn it off.
    if (gridEdit)
        deck.setGridEditing (false);
}

// Children added later lie above earlier ones. Those added with addChildComponent start hidden,
// and resized() later shows the ones the current view needs.
void DeckPanel::createChildren()
{
    const auto label = deckNumberText (deckIndex);
    jogDisplay = std::make_unique<CircularDeckDisplay> (deck, deckColour, label, deckIndex);
    addChildComponent (*jogDisplay);
    lcdDisplay = std::make_unique<LcdDeckDisplay> (deck, deckColour, label, deckIndex);
    addChildComponent (*lcdDisplay);

    auto& formats = engine.getTrackLoader().getFormatManager();
    overviewWaveform =
        std::make_unique<WaveformView> (deck, formats, thumbnailCache, deckColour,
                                        (int)WaveformView::Mode::Overview, waveprofile::deckOverviewProfile);
    // Held in a local of its real type first, because mainWaveform is a plain Component pointer
    // and setOwnSpan could not be called through it.
    auto zoomed = std::make_unique<WaveformView> (deck, formats, thumbnailCache, deckColour,
                                                  (int)WaveformView::Mode::Zoomed, waveprofile::deckProfile);
    // The deck's own view keeps its own time span; the strip's views share theirs.
    zoomed->setOwnSpan (true);
    mainWaveform = std::move (zoomed);
    addAndMakeVisible (*overviewWaveform);
    addAndMakeVisible (*mainWaveform);

    for (auto* l :
         { &titleLabel, &secondLabel, &remainingLabel, &durationLabel, &keyLabel, &pitchRangeLabel })
        addAndMakeVisible (*l);

    addAndMakeVisible (nudgeDown);
    addAndMakeVisible (nudgeUp);
    addAndMakeVisible (bpmField);
    for (auto& b : deckBpmButtons)
        addAndMakeVisible (b);
    addAndMakeVisible (masterBpmButton);

    syncIndicator = std::make_unique<TinyIndicator> ("SYNC", theme::colour (theme::textPrimary));
    masterIndicator = std::make_unique<TinyIndicator> ("MASTER", deckColour);
    addAndMakeVisible (*syncIndicator);
    addAndMakeVisible (*masterIndicator);

    phaseMeter = std::make_unique<BeatPhaseMeter> (engine, deckIndex, deckColour);
    addAndMakeVisible (*phaseMeter);

    addAndMakeVisible (slipButton);
    addAndMakeVisible (quantizeButton);
    addAndMakeVisible (pitchSlider);
    addAndMakeVisible (bendDown);
    addAndMakeVisible (bendUp);

    for (auto* b : { &loopInButton, &loopOutButton, &loopSizeDown, &loopSizeButton, &loopSizeUp })
        addAndMakeVisible (*b);
    for (auto& b : autoLoopButtons)
        addAndMakeVisible (b);
    addAndMakeVisible (loopActiveButton);
    addAndMakeVisible (loopDoubleButton);
    for (auto* b : { &jumpBackFar, &jumpBack, &jumpWidthButton, &jumpForward, &jumpForwardFar })
        addAndMakeVisible (*b);
    for (auto* b : { &keyLockButton, &keyButton, &keyShiftButton, &bigSyncButton })
        addAndMakeVisible (*b);

    addAndMakeVisible (ejectButton);
    addAndMakeVisible (cueButton);
    addAndMakeVisible (playButton);
    addAndMakeVisible (gearButton);

    // The OwnedArray takes ownership of the pad and returns the pointer that is then added as a
    // child.
    for (int i = 0; i < padCount; ++i)
        addAndMakeVisible (hotcuePads.add (new HotcuePad (deck, i, deckColour)));

    for (auto& b : viewButtons)
        addAndMakeVisible (b);

    padDeck = std::make_unique<PadDeckView> (engine, deckIndex, deckColour);
    addChildComponent (*padDeck);
    stemDeck = std::make_unique<StemDeckView> (engine, deckIndex, deckColour);
    addChildComponent (*stemDeck);

    // Ids name the controls for the owner's tests and for controller feedback look-ups.
    const std::pair<juce::Component*, const char*> ids[] = {
        { jogDisplay.get(), "jog" },
        { lcdDisplay.get(), "lcd" },
        { overviewWaveform.get(), "overview" },
        { mainWaveform.get(), "waveform" },
        { &titleLabel, "title" },
        { &secondLabel, "secondLine" },
        { &remainingLabel, "remaining" },
        { &durationLabel, "duration" },
        { &keyLabel, "keyLabel" },
        { &pitchRangeLabel, "pitchRange" },
        { &nudgeDown, "nudgeDown" },
        { &nudgeUp, "nudgeUp" },
        { &bpmField, "bpmField" },
        { &masterBpmButton, "masterBpm" },
        { syncIndicator.get(), "syncIndicator" },
        { masterIndicator.get(), "masterIndicator" },
        { phaseMeter.get(), "phaseMeter" },
        { &slipButton, "slip" },
        { &quantizeButton, "quantize" },
        { &pitchSlider, "pitch" },
        { &bendDown, "bendDown" },
        { &bendUp, "bendUp" },
        { &loopInButton, "loopIn" },
        { &loopOutButton, "loopOut" },
        { &loopSizeDown, "loopSizeDown" },
        { &loopSizeButton, "loopSize" },
        { &loopSizeUp, "loopSizeUp" },
        { &loopActiveButton, "loopActive" },
        { &loopDoubleButton, "loopDouble" },
        { &jumpBackFar, "jumpBackFar" },
        { &jumpBack, "jumpBack" },
        { &jumpWidthButton, "jumpWidth" },
        { &jumpForward, "jumpForward" },
        { &jumpForwardFar, "jumpForwardFar" },
        { &keyLockButton, "keyLock" },
        { &keyButton, "key" },
        { &keyShiftButton, "keyShift" },
        { &bigSyncButton, "sync" },
        { &ejectButton, "eject" },
        { &cueButton, "cue" },
        { &playButton, "play" },
        { &gearButton, "gear" },
        { padDeck.get(), "padDeck" },
        { stemDeck.get(), "stemDeck" },
    };
    // The pointers in the table are dereferenced unchecked, so this loop has to come after the
    // creation of every component listed.
    for (const auto& [component, id] : ids)
        component->setComponentID (id);
    // Numbering differs between the groups: tempo buttons run from deckBpm1 to deckBpm4 and pads
    // from hotcue1 to hotcue8, but auto loops run from autoLoop0 to autoLoop4.
    for (int i = 0; i < 4; ++i)
        deckBpmButtons[(size_t)i].setComponentID ("deckBpm" + juce::String (i + 1));
    for (int i = 0; i < numAutoLoopButtons; ++i)
        autoLoopButtons[(size_t)i].setComponentID ("autoLoop" + juce::String (i));
    for (int i = 0; i < padCount; ++i)
        hotcuePads[i]->setComponentID ("hotcue" + juce::String (i + 1));
    const char* viewIds[] = { "viewDeck", "viewPad", "viewStems" };
    for (int i = 0; i < 3; ++i)
        viewButtons[(size_t)i].setComponentID (viewIds[i]);
}

juce::String DeckPanel::deckNumberText (int index)
{
    // The mask keeps the result within 1 to 4 for any index: 0 gives "1", 3 gives "4" and 4 wraps
    // round to "1".
    return juce::String ((index & 3) + 1);
}

//==============================================================================
// Layout

void DeckPanel::setDeckControlsVisible (bool show)
{
    // Exactly one of the two displays is visible while show is true; any type other than 1 falls
    // back to the circular one.
    const bool lcd = jogDisplayType == 1;
    jogDisplay->setVisible (show && !lcd);
    lcdDisplay->setVisible (show && lcd);

    // Slip, quantize, the view buttons and the transport buttons are left out, since they stay in
    // use in the pad and stem views. The hot-cue pads are also left out; resized() switches them
    // itself.
    juce::Component* controls[] = { overviewWaveform.get(),
                                    mainWaveform.get(),
                                    &pitchSlider,
                                    &bendDown,
                                    &bendUp,
                                    &bpmField,
                                    &nudgeDown,
                                    &nudgeUp,
                                    &masterBpmButton,
                                    &loopInButton,
                                    &loopOutButton,
                                    &loopSizeDown,
                                    &loopSizeUp,
                                    &loopSizeButton,
                                    &loopActiveButton,
                                    &loopDoubleButton,
                                    &jumpBackFar,
                                    &jumpBack,
                                    &jumpWidthButton,
                                    &jumpForward,
                                    &jumpForwardFar,
                                    &keyLockButton,
                                    &keyButton,
                                    &keyShiftButton,
                                    &bigSyncButton };
    for (auto* c : controls)
        c->setVisible (show);
    setDeckBpmButtonsVisible (show);
    for (auto& b : autoLoopButtons)
        b.setVisible (show);
}

void DeckPanel::setDeckBpmButtonsVisible (bool show)
{
    // A button for a deck that is not on screen stays hidden even when show is true: with two
    // decks visible, buttons 1 and 2 appear and 3 and 4 do not.
    for (int n = 1; n <= 4; ++n)
        deckBpmButtons[(size_t)(n - 1)].setVisible (show && visibleDeckCount >= n);
}

// Places everything for the current mode. The pad and stem views return early; the deck view runs
// on to the end and splits once more into full and compact. Changes in mode, deck count or layout
// settings need a new pass through here, as sizes and visibility are both decided in it.
void DeckPanel::resized()
{
    const bool lowRes = lowResource();
    const int compact = settings::compactLayout.load (std::memory_order_relaxed);
    const bool smallScreen = settings::smallScreen.load (std::memory_order_relaxed);
    // A compact setting of 2 forces the full layout and 0 chooses by size; other values give the
    // compact one. With 0 on a normal screen, a width of 800 is full and 799 is compact. Pad and
    // stem views never use the full layout.
    fullLayout =
        deckMode == 0 && (compact == 2 || (compact == 0 && !smallScreen && getWidth() >= fullLayoutMinWidth));
    modeButtonsInHeader = fullLayout;
    const bool padOrStem = deckMode != 0;

    // A stem view too low for its right column (a four-deck window's) gets most of the frame's
    // height and of the gaps around the rows.
    const bool lowStemView = deckMode == 2 && getHeight() < lowStemPanelHeight;
    auto inner = getLocalBounds().reduced (10, lowStemView ? lowStemFrame : 10);
    // The take helpers clamp between 0 and the rectangle's size, which needs a size that is not
    // negative, even for a panel smaller than its frame.
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
    // Old geometry is cleared because not every path sets it again: the beat-jump row, with its
    // caption and separator, is laid out only in the deck view.
    ejectButton.setBounds ({});
    jumpCaption = {};
    jumpSeparatorX = 0;

    bool deferLabels = false;
    // Kept for two later uses: the low-resource tempo column may start at this top, and the strip
    // may be laid out a second time from the same rectangle.
    const auto innerBeforeStrip = inner;
    if (!fullLayout)
    {
        layoutTopStrip (inner, padOrStem);
        if (lowRes && deckMode == 0)
        {
            phaseMeter->setBounds ({});
            // The title and second line are shortened further down, once the left edge of the
            // right area is known, because here the tempo column reaches up beside the strip and
            // would cover them.
            deferLabels = true;
        }
    }

    // Transport row.
    const int rowHeight = juce::jlimit (24, 30, inner.getHeight() * 14 / 100);
    // The row takes 14 % of the height within 24 to 30: an inner height of 200 gives 28, and 250
    // would give 35 and is cut to 30. It is taken from the bottom before the middle is measured.
    auto row = takeBottom (inner, rowHeight);
    takeBottom (inner, lowStemView ? lowStemGap : 6);
    auto middle = inner;

    // The tempo column of the deck and stem views; in the compact low-resource deck view it starts
    // at the panel's inner top.
    const int columnTop = (!fullLayout && lowRes && deckMode == 0) ? innerBeforeStrip.getY() : middle.getY();
    // The width follows from the height, so it has to be known before the jog is sized. A column
    // that starts higher has more room and may do without the separate fader lane.
    const int columnWidth = tempoColumnWidth (middle.getBottom() - columnTop);

    // Where the right area starts, which the gear follows in the full deck and stem views.
    int rightAreaLeft = middle.getX() + columnWidth + tempoColumnGap;
    int jogSide = 0;
    if (deckMode == 0)
    {
        const int width = juce::jmax (0, middle.getWidth() - columnWidth - tempoColumnGap);
        // The jog is the smallest of 38 % of the width, 320 and the middle's height, but at least
        // 40. With a width of 700 and a height of 250, the candidates are 266, 320 and 250, so the
        // side is 250.
        jogSide = juce::jmax (40, juce::jmin (width * 38 / 100, 320, middle.getHeight()));
        rightAreaLeft = juce::jmin (middle.getRight(), rightAreaLeft + juce::jmin (width, jogSide) + 8);
    }

    playButton.setBounds (takeLeft (row, 56));
    takeLeft (row, 6);
    cueButton.setBounds (takeLeft (row, 54));
    if (!modeButtonsInHeader)
    {
        // What is left after play and cue. A third of it goes to the mode buttons, within the
        // limits: a rest of 600 gives 200, and a rest of 450 gives 179 instead of 150.
        const int rest = row.getWidth();
        // Below 179 px the three view buttons cut their captions ("ST…").
        const int blockWidth =
            deckMode == 0 ? juce::jlimit (179, 221, rest / 3) : juce::jlimit (179, 203, rest / 3);
        auto block = takeRight (row, blockWidth);
        // Leaves 2 px free above and below the buttons. A row under 5 px high gets a height of
        // zero, so the subtraction cannot turn negative.
        block = block.withTrimmedTop (juce::jmin (2, block.getHeight()))
                    .withHeight (row.getHeight() < 5 ? 0 : row.getHeight() - 4);
        layoutModeButtons (block, 38);
    }
    const int gearSide = juce::jmax (0, juce::jmin (26, rowHeight - 2));
    // The compact deck view gives the pads a row of their own below the beat-jump row, and the pad
    // view hides them, so both put the gear at the right end instead.
    const bool padsInRow = (deckMode == 0 && fullLayout) || deckMode == 2;
    if (padsInRow)
    {
        // The gear ends 6 px left of the right area, but does not run into the cue button. In the
        // stem view the right area starts 50 or 78 px from the inner edge while cue ends at 116,
        // so the gear lands at 122, just after cue.
        const int gearX = juce::jmax (cueButton.getRight() + 6, rightAreaLeft - gearSide - 6);
        gearButton.setBounds (gearX, row.getCentreY() - gearSide / 2, gearSide, gearSide);
        auto pads = row.withLeft (juce::jmin (row.getRight(), gearButton.getRight() + 6));
        // A row too short for eight pads of a usable width with their gaps (a four-deck stem
        // view's) narrows the gaps first.
        const int padGap = (pads.getWidth() - 7 * padGapWide) / 8 >= minPadWidth ? padGapWide : padGapNarrow;
        // Eight pads have seven gaps between them. For a width of 130 the wide gaps would leave
        // (130 - 28) / 8 = 12, below the minimum of 14, so the narrow ones are used and (130 - 14)
        // / 8 gives 14.
        const int padWidth = juce::jmax (0, (pads.getWidth() - 7 * padGap) / 8);
        for (auto* pad : hotcuePads)
        {
            pad->setBounds (takeLeft (pads, padWidth));
            takeLeft (pads, padGap);
        }
    }
    else
    {
        takeLeft (row, 6);
        // The width is cut to what is left of the row, and the left edge does not go past the
        // row's start, so a short row shrinks the gear rather than pushing it over the cue button.
        gearButton.setBounds (juce::jmax (row.getX(), row.getRight() - gearSide),
                              row.getCentreY() - gearSide / 2, juce::jmin (gearSide, row.getWidth()),
                              gearSide);
    }

    if (deckMode == 1)
    {
        setDeckControlsVisible (false);
        for (auto* pad : hotcuePads)
            pad->setVisible (false);
        stemDeck->setVisible (false);
        padDeck->setVisible (true);
        padDeck->setBounds (middle);
        return;
    }

    if (deckMode == 2)
    {
        // Hides the whole deck set first and then shows again the part this view shares with the
        // deck view: the tempo column and the loop row. In the opposite order the shared controls
        // would end up hidden.
        setDeckControlsVisible (false);
        padDeck->setVisible (false);
        stemDeck->setVisible (true);
        for (juce::Component* c : std::initializer_list<juce::Component*>{
                 &slipButton, &quantizeButton, &pitchSlider, &bendDown, &bendUp, &bpmField, &nudgeDown,
                 &nudgeUp, &masterBpmButton, &loopInButton, &loopOutButton, &loopSizeDown, &loopSizeButton,
                 &loopSizeUp, &loopActiveButton, &loopDoubleButton })
            c->setVisible (true);
        for (auto& b : autoLoopButtons)
            b.setVisible (true);
        // Has to precede layoutTempoColumn, which hides these buttons again when the column is too
        // low for them.
        setDeckBpmButtonsVisible (true);
        for (auto* pad : hotcuePads)
            pad->setVisible (true);

        layoutTempoColumn (takeLeft (middle, columnWidth));
        takeLeft (middle, tempoColumnGap);
        // A share of 15 % within 20 to 26, so a middle of 150 gives 22. The outer limit keeps the
        // row inside a middle lower than 20.
        const int loopHeight =
            juce::jmin (middle.getHeight(), juce::jlimit (20, 26, middle.getHeight() * 15 / 100));
        layoutLoopRow (takeBottom (middle, loopHeight));
        takeBottom (middle, lowStemView ? lowStemGap : 6);
        stemDeck->setBounds (middle);
        return;
    }

    // Deck view.
    padDeck->setVisible (false);
    stemDeck->setVisible (false);
    // Also chooses between the jog and LCD displays, and has to run before layoutTempoColumn for
    // the sake of the deck tempo buttons.
    setDeckControlsVisible (true);
    for (auto* pad : hotcuePads)
        pad->setVisible (true);

    auto column = takeLeft (middle, columnWidth);
    takeLeft (middle, tempoColumnGap);
    layoutTempoColumn (column.withTop (columnTop).withBottom (column.getBottom()));

    const int middleHeight = middle.getHeight();
    // In a very narrow panel less than jogSide may be left, since jogSide has a floor of 40. The
    // jog keeps its side and is centred on the part taken, overhanging it equally on both sides.
    const int taken = juce::jmin (middle.getWidth(), jogSide);
    auto jogArea = takeLeft (middle, taken);
    takeLeft (middle, 8);
    const juce::Rectangle<int> jog (jogArea.getX() + (taken - jogSide) / 2,
                                    middle.getY() + (middleHeight - juce::jmin (middleHeight, jogSide)) / 2,
                                    jogSide, juce::jmin (middleHeight, jogSide));
    // Both displays get the same bounds, so changing the display type is a matter of visibility
    // alone.
    jogDisplay->setBounds (jog);
    lcdDisplay->setBounds (jog);
    const int ejectSide = juce::jlimit (18, 24, jogSide / 8);
    const int inset = juce::jlimit (3, 6, jogSide / 45);
    // The eject sits in the jog's corner only where the corner leaves room outside the round face
    // (1 - 1/sqrt 2 of the radius); a small jog hands it to the header row instead.
    const bool ejectFitsCorner = (inset + ejectSide) * 2 <= juce::roundToInt (jogSide * cornerShare);
    // A side of 320 gives a button of 24 and an inset of 6, and 60 fits in the 93 available. A
    // side of 140 gives 18 and 3, and 42 does not fit in 41, so the button moves to the strip or,
    // in the full layout, to the info header.
    if (ejectFitsCorner)
    {
        ejectButton.setBounds (jog.getRight() - inset - ejectSide, jog.getY() + inset, ejectSide, ejectSide);
        // Raises the button over the display it overlaps, so that it is seen and gets the clicks;
        // false leaves the keyboard focus alone.
        ejectButton.toFront (false);
    }
    else if (!fullLayout)
    {
        // Works on a copy, because the strip's height was already taken from the area that the
        // middle came from. This pass moves the strip's contents left to make room for the eject
        // button.
        auto again = innerBeforeStrip;
        layoutTopStrip (again, true);
    }

    auto right = middle;
    // Runs after the possible second strip pass, which sets both labels' bounds afresh and would
    // undo the shortening.
    if (deferLabels)
        for (auto* l : { &titleLabel, &secondLabel })
            l->setBounds (l->getBounds().withLeft (juce::jmin (l->getRight(), right.getX())));

    // Height of the control rows: 18 % of the middle within 22 to 26, so the upper limit applies
    // from about 145 px on.
    const int v = juce::jlimit (22, 26, middleHeight * 18 / 100);
    const int m = lowRes ? juce::jlimit (18, 24, middleHeight * 10 / 100)
                         : juce::jlimit (24, 36, middleHeight * 14 / 100);
    const int gapA = lowRes ? 2 : 3;
    const int gapB = lowRes ? 2 : 6;
    const int gapC = lowRes ? 2 : 4;

    if (fullLayout)
    {
        layoutInfoHeader (right, !ejectFitsCorner);
        // The rows are taken from the bottom upwards and the overview from the top, so the main
        // waveform gets whatever height remains and is the part that grows with the panel.
        layoutBeatJumpRow (takeBottom (right, v));
        takeBottom (right, gapC);
        layoutLoopRow (takeBottom (right, v));
        takeBottom (right, gapB);
        overviewWaveform->setBounds (takeTop (right, m));
        takeTop (right, gapA);
        mainWaveform->setBounds (right);
        return;
    }

    // The main waveform's intended height. With a middle of 200 it is 76, the rows are 26 and the
    // overview is 28.
    const int w = lowRes ? juce::jlimit (52, 112, middleHeight * 48 / 100)
                         : juce::jlimit (40, 96, middleHeight * 38 / 100);
    // The added 17 is the sum of the gaps used below, 4 + 4 + 6 + 3, and 8 is the low-resource
    // sum, 2 four times; change them together. For a middle of 200 the block is 76 + 78 + 28 + 17
    // = 199. When the middle is lower than the sum, the main waveform loses the height, being laid
    // out last.
    auto block = takeTop (right, juce::jmin (middleHeight, w + 3 * v + m + (lowRes ? 8 : 17)));
    auto padRow = takeBottom (block, v);
    takeBottom (block, gapC);
    layoutBeatJumpRow (takeBottom (block, v));
    takeBottom (block, gapC);
    layoutLoopRow (takeBottom (block, v));
    takeBottom (block, gapB);
    overviewWaveform->setBounds (takeTop (block, m));
    takeTop (block, gapA);
    mainWaveform->setBounds (block);

    // The 28 is seven gaps of 4: a row of 300 gives pads of 34. Below a row width of 140 the
    // minimum of 14 no longer fits eight times, and the last pads are clipped.
    const int padWidth = juce::jmax (minControlSide, (padRow.getWidth() - 28) / 8);
    for (auto* pad : hotcuePads)
    {
        pad->setBounds (takeLeft (padRow, padWidth));
        takeLeft (padRow, 4);
    }
}

// Removes 32 px from the top of inner, 30 for the strip and 2 below it. Fixed-width pieces are
// taken from the right, and the two text lines and the phase meter share what is left, so a narrow
// panel shortens the texts first.
void DeckPanel::layoutTopStrip (juce::Rectangle<int>& inner, bool ejectInStrip)
{
    auto strip = takeTop (inner, 30);
    takeTop (inner, 2);

    takeLeft (strip, 6);
    auto indicators = takeRight (strip, 110);
    const auto box = indicators.withSizeKeepingCentre (juce::jmin (110, indicators.getWidth()), 20);
    // The two indicators fill the 110 px box: 48 for sync, a gap of 4 and 58 for master.
    syncIndicator->setBounds (box.getX(), box.getY(), 48, 20);
    masterIndicator->setBounds (box.getX() + 52, box.getY(), 58, 20);
    takeRight (strip, 6);
    if (ejectInStrip)
    {
        ejectButton.setBounds (takeRight (strip, 22).withSizeKeepingCentre (20, 20));
        takeRight (strip, 4);
    }
    // Read from the strip's shrinking right edge, so its place between the takes decides where the
    // separator is painted.
    infoSeparatorX1 = strip.getRight() + 2;
    takeRight (strip, 5);
    auto keyBox = takeRight (strip, 44);
    keyLabel.setBounds (takeTop (keyBox, 16));
    pitchRangeLabel.setBounds (keyBox);
    infoSeparatorX2 = strip.getRight() + 2;
    takeRight (strip, 5);
    durationLabel.setBounds (takeRight (strip, 60));
    takeRight (strip, 5);
    remainingLabel.setBounds (takeRight (strip, 86));
    takeRight (strip, 8);

    // Under 270 px the meter moves into the second line, so that the title keeps the full width.
    // For 200 px the meter is 100 wide and the second line loses 104. From 270 on it stands beside
    // both lines, which each give up its 120 px and a gap of 8.
    const int a = strip.getWidth();
    auto text = strip;
    auto title = takeTop (text, 17);
    auto second = text;
    if (a < 270)
    {
        const int meterWidth = juce::jmin (a, juce::jmin (120, juce::jmax (60, a / 2)));
        const int meterHeight = juce::jmin (12, second.getHeight());
        phaseMeter->setBounds (second.getRight() - meterWidth, second.getCentreY() - meterHeight / 2,
                               meterWidth, meterHeight);
        takeRight (second, meterWidth + 4);
    }
    else
    {
        phaseMeter->setBounds (strip.getRight() - 120, strip.getCentreY() - 7, 120, 14);
        takeRight (title, 128);
        takeRight (second, 128);
    }
    titleLabel.setBounds (title);
    secondLabel.setBounds (second);
}

// The full layout's counterpart of the top strip, placed over the right area only. It uses 67 px
// of height: 19 and 14 for the texts, 4 of gap, 24 for the row and 6 below it.
void DeckPanel::layoutInfoHeader (juce::Rectangle<int>& right, bool ejectInRow)
{
    titleLabel.setBounds (takeTop (right, 19));
    secondLabel.setBounds (takeTop (right, 14));
    takeTop (right, 4);
    auto row = takeTop (right, 24);

    auto indicators = takeRight (row, 110);
    const auto box = indicators.withSizeKeepingCentre (juce::jmin (110, indicators.getWidth()), 20);
    syncIndicator->setBounds (box.getX(), box.getY(), 48, 20);
    masterIndicator->setBounds (box.getX() + 52, box.getY(), 58, 20);
    takeRight (row, 6);
    if (ejectInRow)
    {
        ejectButton.setBounds (takeRight (row, 22).withSizeKeepingCentre (20, 20));
        takeRight (row, 4);
    }
    infoSeparatorX1 = row.getRight() + 2;
    takeRight (row, 5);
    auto keyBox = takeRight (row, 44);
    keyLabel.setBounds (takeTop (keyBox, 16));
    pitchRangeLabel.setBounds (keyBox);
    infoSeparatorX2 = row.getRight() + 2;
    takeRight (row, 5);
    durationLabel.setBounds (takeRight (row, 52));
    takeRight (row, 5);
    remainingLabel.setBounds (takeRight (row, 92));
    takeRight (row, 8);

    // The meter is dropped rather than squeezed, which leaves the room to the mode buttons placed
    // next.
    if (row.getWidth() < 250)
    {
        phaseMeter->setBounds ({});
    }
    else
    {
        phaseMeter->setBounds (row.getRight() - 120, row.getCentreY() - 7, 120, 14);
        takeRight (row, 128);
    }

    // At the full 203 px, slip, quantize and their gaps use 71, which leaves 44 for each view
    // button.
    const int blockWidth = juce::jmin (row.getWidth(), 203);
    layoutModeButtons (juce::Rectangle<int> (row.getX(), row.getCentreY() - 9, blockWidth, 18), 38);
    modeButtonsInHeader = true;
    takeTop (right, 6);
}

void DeckPanel::layoutModeButtons (juce::Rectangle<int> block, int slipWidth)
{
    slipButton.setBounds (takeLeft (block, slipWidth));
    takeLeft (block, 3);
    quantizeButton.setBounds (takeLeft (block, 22));
    takeLeft (block, 8);
    // A third of the rest, then half of what remains, then the remainder, so rounding leaves no
    // gap at the end: 119 px split into 39, 40 and 40.
    viewButtons[0].setBounds (takeLeft (block, block.getWidth() / 3));
    viewButtons[1].setBounds (takeLeft (block, block.getWidth() / 2));
    viewButtons[2].setBounds (block);
}

// Height of the column's button rows and gaps without the fader; it has to mirror the takes in
// layoutTempoColumn. With normal gaps it is 3 * 22 + 20 = 86 plus 20 for each row of deck buttons:
// 106 for two decks and 126 for four.
int DeckPanel::tempoColumnRows() const
{
    const bool lowRes = lowResource();
    const int f = lowRes ? 1 : 2;
    const int g = lowRes ? 2 : 4;
    const int deckRows = visibleDeckCount == 4 ? 2 : 1;
    return 3 * (tempoRowHeight + g) + tempoRowHeight + f + deckRows * (tempoRowHeight + f);
}

int DeckPanel::tempoColumnWidth (int columnHeight)
{
    // The fader length that still gives the minimum travel. If the rows and this length fit in the
    // height, the column is 44 wide; otherwise the lane makes it 24 + 4 + 44 = 72.
    const int fader = uistyle::faderLengthFor (pitchSlider, tempoButtonsWidth, uistyle::minFaderTravel);
    return columnHeight >= tempoColumnRows() + fader ? tempoButtonsWidth
                                                     : pitchLaneWidth + pitchLaneGap + tempoButtonsWidth;
}

void DeckPanel::layoutTempoColumn (juce::Rectangle<int> column)
{
    const bool lowRes = lowResource();
    const int f = lowRes ? 1 : 2;
    const int g = lowRes ? 2 : 4;

    // The choice made by tempoColumnWidth is recognised by the width alone, so callers have to
    // pass a column of the width it returned.
    const bool lane = column.getWidth() > tempoButtonsWidth;
    if (lane)
    {
        pitchSlider.setBounds (takeLeft (column, pitchLaneWidth));
        takeLeft (column, pitchLaneGap);
    }

    const int width = column.getWidth();
    // Places two controls side by side with 2 px between them: a width of 44 gives 21 and 21. With
    // an odd width the right one gets the extra pixel.
    auto pair = [width] (juce::Rectangle<int> r, juce::Component& left, juce::Component& right)
    {
        left.setBounds (r.getX(), r.getY(), (width - 2) / 2, r.getHeight());
        const int rightX = r.getX() + (width + 2) / 2;
        right.setBounds (rightX, r.getY(), r.getRight() - rightX, r.getHeight());
    };

    // In a deck too low for them the rows that copy another deck's tempo give way, so that the
    // typed BPM and the nudge buttons keep their size.
    const bool deckRowsShown = column.getHeight() >= tempoColumnRows();

    if (deckRowsShown)
    {
        pair (takeTop (column, 18), deckBpmButtons[0], deckBpmButtons[1]);
        takeTop (column, f);
        if (visibleDeckCount == 4)
        {
            pair (takeTop (column, 18), deckBpmButtons[2], deckBpmButtons[3]);
            takeTop (column, f);
        }
        else
        {
            // With two decks shown these buttons are already hidden; empty bounds keep them from
            // holding a place from an earlier four-deck layout.
            deckBpmButtons[2].setBounds ({});
            deckBpmButtons[3].setBounds ({});
        }
    }
    else
        for (auto& b : deckBpmButtons)
        {
            // Overrides the visibility set earlier in the same resized() pass. A later pass with
            // enough height shows the buttons again, since it starts by setting their visibility
            // afresh.
            b.setVisible (false);
            b.setBounds ({});
        }
    masterBpmButton.setBounds (takeTop (column, 18));
    takeTop (column, g);
    pair (takeTop (column, 18), bendDown, bendUp);
    takeTop (column, g);

    // The lower rows are taken from the bottom up, nudge buttons first and the BPM field above
    // them, which leaves the middle of the column for the fader.
    pair (takeBottom (column, 18), nudgeDown, nudgeUp);
    takeBottom (column, f);
    bpmField.setBounds (takeBottom (column, 18));
    takeBottom (column, g);
    // With a lane the fader already has its full-height place on the left, and the leftover middle
    // stays empty.
    if (!lane)
        pitchSlider.setBounds (column);
}

// Takes the loop controls from the left and the active and double buttons from the right, by
// shares of the original width w, not of the shrinking row. At 1000 px they use 399 and 206, and
// the remaining 395 go to the auto-loop buttons.
void DeckPanel::layoutLoopRow (juce::Rectangle<int> row)
{
    const int w = row.getWidth();
    loopInButton.setBounds (takeLeft (row, shareMin (w, 0.072)));
    takeLeft (row, share (w, 0.01));
    loopOutButton.setBounds (takeLeft (row, shareMin (w, 0.082)));
    takeLeft (row, share (w, 0.02));
    loopSizeDown.setBounds (takeLeft (row, shareMin (w, 0.045)));
    loopSizeButton.setBounds (takeLeft (row, shareMin (w, 0.105)));
    loopSizeUp.setBounds (takeLeft (row, shareMin (w, 0.045)));
    takeLeft (row, share (w, 0.02));

    loopDoubleButton.setBounds (takeRight (row, shareMin (w, 0.048)));
    takeRight (row, share (w, 0.01));
    loopActiveButton.setBounds (takeRight (row, shareMin (w, 0.13)));
    takeRight (row, share (w, 0.018));

    // The 16 is four gaps of 4 between five buttons, so 395 px give 75 each. The gap taken after
    // the last button is simply discarded.
    const int each = juce::jmax (minControlSide, (row.getWidth() - 16) / numAutoLoopButtons);
    for (auto& b : autoLoopButtons)
    {
        b.setBounds (takeLeft (row, each));
        takeLeft (row, 4);
    }
}

void DeckPanel::layoutBeatJumpRow (juce::Rectangle<int> row)
{
    const int w = row.getWidth();
    // The caption has no component of its own; its area is only remembered for painting.
    jumpCaption = takeLeft (row, shareMin (w, 0.165));
    takeLeft (row, share (w, 0.015));
    jumpBackFar.setBounds (takeLeft (row, shareMin (w, 0.058)));
    jumpBack.setBounds (takeLeft (row, shareMin (w, 0.058)));
    jumpWidthButton.setBounds (takeLeft (row, shareMin (w, 0.062)));
    jumpForward.setBounds (takeLeft (row, shareMin (w, 0.058)));
    jumpForwardFar.setBounds (takeLeft (row, shareMin (w, 0.058)));

    // Taken from the right, so sync is outermost, followed inwards by key shift, key and key lock.
    bigSyncButton.setBounds (takeRight (row, shareMin (w, 0.105)));
    takeRight (row, share (w, 0.01));
    keyShiftButton.setBounds (takeRight (row, shareMin (w, 0.1)));
    takeRight (row, share (w, 0.01));
    keyButton.setBounds (takeRight (row, shareMin (w, 0.115)));
    takeRight (row, share (w, 0.01));
    keyLockButton.setBounds (takeRight (row, shareMin (w, 0.09)));
    // The middle of the space left between the two groups. At a row width of 1000 the left group
    // ends at 474 and the right one starts at 560, so the separator is 517 px from the row's left
    // edge.
    jumpSeparatorX = row.getCentreX();
}
