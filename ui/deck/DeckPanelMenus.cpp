// The deck panel's four pop-up menus: key shift, key, beat grid and loop size.

#include "analysis/KeyNotation.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/DeckPanel.h"
#include "ui/look/KeyColour.h"

#include <cmath>

namespace
{
// Both factors are powers of two, so doubling a BPM and halving it again gives back exactly the
// starting value.
constexpr double doubleFactor = 2.0, halfFactor = 0.5;

// Read when the beat grid menu is built, where low-resource mode greys out reanalysis and the jog
// background entries.
bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

// Literals with characters outside ASCII, such as "±0", have to come through here: juce::String's
// plain const char* constructor expects ASCII and would garble the multi-byte ones.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Without an anchor the default options apply, and JUCE then opens the menu at the mouse position.
juce::PopupMenu::Options anchoredAt (juce::Component* anchor)
{
    return anchor != nullptr ? juce::PopupMenu::Options().withTargetComponent (anchor)
                             : juce::PopupMenu::Options();
}
} // namespace

// The order is part of the menu's contract: createKeyMenu derives an item's id from its index and
// handleKeyResult turns the id back into a name. Each key lies a fifth above the one before it,
// and the same index in majorKeyNames is the relative major: Am and C are both at index 7.
const std::array<const char*, 12> DeckPanel::minorKeyNames{ "G#m", "Ebm", "Bbm", "Fm", "Cm",  "Gm",
                                                            "Dm",  "Am",  "Em",  "Bm", "F#m", "C#m" };
const std::array<const char*, 12> DeckPanel::majorKeyNames{ "B", "F#", "Db", "Ab", "Eb", "Bb",
                                                            "F", "C",  "G",  "D",  "A",  "E" };

//==============================================================================
// Key shift

juce::PopupMenu DeckPanel::createKeyShiftMenu() const
{
    // The ticked entry is the shift at the moment the menu is built; an open menu does not follow
    // later changes.
    const int current = deck.controls.keyShift.load (std::memory_order_relaxed);
    juce::PopupMenu menu;
    menu.addSectionHeader (tr (utf8 ("KEY-SHIFT (HALBTÖNE)")));
    // Counts downwards so that the highest shift stands at the top of the menu.
    for (int i = keyShiftRange; i >= -keyShiftRange; --i)
    {
        const auto text = i > 0 ? "+" + juce::String (i) : i == 0 ? utf8 ("±0") : juce::String (i);
        // PopupMenu reserves id 0 for a dismissed menu, so the offset has to lift even the lowest
        // shift above zero. handleKeyShiftResult subtracts the same offset.
        menu.addItem (i + keyShiftIdOffset, text, true, i == current);
    }
    return menu;
}

// Undoes the id offset and stores the shift. Zero is tested on the raw result, because a dismissed
// menu would otherwise turn into the shift -keyShiftIdOffset; ids outside the range are dropped as
// well.
void DeckPanel::handleKeyShiftResult (int result)
{
    const int shift = result - keyShiftIdOffset;
    if (result == 0 || shift < -keyShiftRange || shift > keyShiftRange)
        return;
    deck.controls.keyShift.exchange (shift);
}

void DeckPanel::showKeyShiftMenu()
{
    // The menu is asynchronous and the panel may be destroyed while it is open, so the callback
    // holds a SafePointer, which turns null with the component, instead of a bare this.
    createKeyShiftMenu().showMenuAsync (anchoredAt (&keyShiftButton),
                                        [safe = juce::Component::SafePointer<DeckPanel> (this)] (int r)
                                        {
                                            if (safe != nullptr)
                                                safe->handleKeyShiftResult (r);
                                        });
}

//==============================================================================
// Key

juce::PopupMenu DeckPanel::createKeyMenu() const
{
    // Ticks go by exact text: a deck key spelled differently from both lists, for instance "D#m"
    // instead of "Ebm", leaves every entry unticked.
    const auto current = deck.getKeyText();
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("TONART (MANUELLE KORREKTUR)"));
    // Shared by both lists; firstId is the id of the list's first entry, so the two id ranges must
    // not overlap. Minor keys take 1 to 12, which means firstMajorKeyId has to be 13 or more.
    auto addKeys = [&] (const std::array<const char*, 12>& names, int firstId)
    {
        for (int i = 0; i < 12; ++i)
        {
            const juce::String name (names[(size_t)i]);
            // An Item is filled in by hand because the entry carries a text colour of its own, the
            // one keyColour gives for that key.
            juce::PopupMenu::Item item (keyToWheelCode (name) + utf8 ("  ·  ") + name);
            item.itemID = firstId + i;
            item.colour = keyColour (name);
            item.isEnabled = true;
            item.isTicked = current == name;
            menu.addItem (item);
        }
    };
    addKeys (minorKeyNames, 1);
    menu.addSeparator();
    addKeys (majorKeyNames, firstMajorKeyId);
    return menu;
}

// Maps the id back to a list index: 8 becomes minorKeyNames[7], "Am", and firstMajorKeyId + 7
// becomes "C". A dismissed menu returns 0, which fits neither range, so the key stays as it is.
void DeckPanel::handleKeyResult (int result)
{
    if (result >= 1 && result <= 12)
        deck.setKey (minorKeyNames[(size_t)(result - 1)]);
    else if (result >= firstMajorKeyId && result < firstMajorKeyId + 12)
        deck.setKey (majorKeyNames[(size_t)(result - firstMajorKeyId)]);
}

void DeckPanel::showKeyMenu()
{
    createKeyMenu().showMenuAsync (anchoredAt (&keyButton),
                                   [safe = juce::Component::SafePointer<DeckPanel> (this)] (int r)
                                   {
                                       if (safe != nullptr)
                                           safe->handleKeyResult (r);
                                   });
}

//==============================================================================
// Beat grid

DeckPanel::BeatgridContext DeckPanel::captureBeatgridContext() const
{
    // Freezes what the menu is about before it opens. The entries are enabled from this snapshot
    // and handleBeatgridResult later works with the same one, so a track change while the menu is
    // open can be noticed.
    BeatgridContext context;
    const auto track = deck.getCurrentTrack();
    // Kept as a weak reference, so an open menu does not hold a track in memory after the deck has
    // dropped it.
    context.track = track;
    // 0 stands for a track without a library entry, or for no track. Grid changes then reach the
    // deck but are not saved.
    context.trackId = track != nullptr ? track->trackId : 0;
    context.bpm = deck.published.bpm.load (std::memory_order_relaxed);
    return context;
}

juce::PopupMenu DeckPanel::createBeatgridMenu (const BeatgridContext& context) const
{
    // Without a tempo there is no beat length to shift, double or halve, so the grid entries are
    // greyed out.
    const bool grid = context.bpm > 0.0;
    const bool loaded = !context.track.expired();
    const bool lowRes = lowResource();

    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("BEATGRID"));
    menu.addItem (downbeatToPlayheadId, tr ("Downbeat auf Playhead setzen"), grid);
    menu.addItem (doubleBpmId, tr ("BPM x2"), grid);
    menu.addItem (halveBpmId, tr ("BPM / 2"), grid);
    menu.addItem (gridEditorId, tr (utf8 ("Grid-Feineditor (große Waveform)")), loaded && grid, gridEdit);
    menu.addItem (reanalyseId, tr ("Track neu analysieren"), context.trackId > 0 && !lowRes);

    menu.addSeparator();
    menu.addSectionHeader (tr ("DECK"));
    menu.addItem (slipId, tr ("Slip-Mode"), loaded, deck.controls.slip.load (std::memory_order_relaxed));
    menu.addItem (quantizeId, tr ("Quantize"), true, deck.controls.quantize.load (std::memory_order_relaxed));
    menu.addItem (syncMasterId, tr ("Zum Sync-Master machen"), true, engine.getSyncMaster() == deckIndex);

    menu.addSeparator();
    menu.addSectionHeader (tr ("PITCH-RANGE"));
    // Rounded to a whole number because the ranges in the menu are whole percentages and the tick
    // needs an exact match.
    const auto range =
        juce::roundToInt ((double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed));
    // The percentage itself is coded into the id, so a new range needs only an entry in
    // pitchRanges and no further case in the handler.
    for (const int percent : pitchRanges)
        menu.addItem (pitchRangeIdOffset + percent, utf8 ("±") + juce::String (percent) + "%", true,
                      range == percent);

    menu.addSeparator();
    menu.addSectionHeader (tr ("JOGWHEEL-HINTERGRUND"));
    menu.addItem (chooseBackgroundId, tr (utf8 ("Bild/GIF wählen…")), !lowRes);
    menu.addItem (searchGifId, tr (utf8 ("GIF suchen (KLIPY)…")), !lowRes);
    menu.addItem (resetBackgroundId, tr (utf8 ("Auf Cover zurücksetzen")), !lowRes && hasJogBackground());
    return menu;
}

// Carries out the chosen entry. Grid changes and reanalysis need the captured track to be still on
// the deck; the other entries act on the deck as it is now.
void DeckPanel::handleBeatgridResult (int result, const BeatgridContext& context)
{
    if (result == 0)
        return;
    // Everything from the offset upwards is a pitch range, so the fixed ids have to stay below it.
    // The id pitchRangeIdOffset + 8 stores 8 percent.
    if (result >= pitchRangeIdOffset)
    {
        deck.controls.pitchRangePercent.exchange (result - pitchRangeIdOffset);
        // The slider's position is a share of the range, so the tempo has to be worked out anew
        // once the range has changed.
        applyTempoFromSlider();
        return;
    }

    // Grid fixes and reanalysis belong to the track the menu was opened on.
    const bool sameTrack = !context.track.expired() && context.track.lock() == deck.getCurrentTrack();
    // The expired() test above matters on an empty deck: an expired reference locks to null, which
    // would equal the deck's null track and pass as the same one.
    const auto id = context.trackId;
    const double bpm = context.bpm;
    switch (result)
    {
    case downbeatToPlayheadId:
    {
        // Written as !(bpm > 0.0) so that NaN is turned away too, not only zero and negative
        // values.
        if (!sameTrack || !(bpm > 0.0))
            return;
        const double p = deck.published.position.load (std::memory_order_relaxed);
        // The playhead's offset within one beat becomes the first beat. At 120 BPM a beat lasts
        // 0.5 s, so a playhead at 10.3 s gives 0.3 s; the grid then runs through 10.3 s, which
        // also becomes the first downbeat and the bar origin.
        const double f = std::fmod (p, 60.0 / bpm);
        deck.setBeatgrid (bpm, f, p, p);
        if (id > 0)
            library.saveBeatgrid (id, bpm, f, p, p);
        return;
    }
    case doubleBpmId:
    case halveBpmId:
    {
        if (!sameTrack || !(bpm > 0.0))
            return;
        // Only the tempo changes, the first beat stays where it is: 87.5 BPM becomes 175 or 43.75.
        const double b = bpm * (result == doubleBpmId ? doubleFactor : halfFactor);
        deck.adjustBeatgrid (b, deck.published.firstBeat.load (std::memory_order_relaxed));
        if (id > 0)
            library.saveBeatgrid (id, b, deck.published.firstBeat.load (std::memory_order_relaxed),
                                  deck.published.firstDownbeat.load (std::memory_order_relaxed),
                                  deck.published.barOrigin.load (std::memory_order_relaxed));
        return;
    }
    case reanalyseId:
        // The track is fetched again and held for the call, since its file is needed and the
        // captured reference is only weak.
        if (sameTrack)
            if (const auto track = deck.getCurrentTrack())
                library.requestAnalysis (id, track->file, true);
        return;
    case gridEditorId:
        setGridEditMode (!gridEdit);
        return;
    case slipId:
        deck.controls.slip.exchange (!deck.controls.slip.load());
        return;
    case quantizeId:
        deck.controls.quantize.exchange (!deck.controls.quantize.load());
        return;
    case syncMasterId:
        engine.setSyncMaster (deckIndex);
        return;
    case chooseBackgroundId:
        chooseJogBackground();
        return;
    case resetBackgroundId:
        resetJogBackground();
        return;
    case searchGifId:
        openKlipySearch();
        return;
    default:
        return;
    }
}

void DeckPanel::showBeatgridMenu (juce::Component* anchor)
{
    // The same context goes into the building of the menu and, by copy, into the callback, so both
    // judge by one state of the deck.
    const auto context = captureBeatgridContext();
    createBeatgridMenu (context).showMenuAsync (
        anchoredAt (anchor),
        [safe = juce::Component::SafePointer<DeckPanel> (this), context] (int r)
        {
            if (safe != nullptr)
                safe->handleBeatgridResult (r, context);
        });
}

//==============================================================================
// Loop size

juce::PopupMenu DeckPanel::createLoopSizeMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr (utf8 ("LOOP-GRÖSSE (BEATS)")));
    // Ids start at 1 because 0 means the menu was dismissed; handleLoopSizeResult takes the 1 off
    // again.
    for (int i = 0; i < numLoopSizes; ++i)
        menu.addItem (i + 1, loopSizeLabel (loopSizes[(size_t)i]), true, i == loopSizeIndex);
    return menu;
}

void DeckPanel::handleLoopSizeResult (int result)
{
    if (result >= 1 && result <= numLoopSizes)
        setLoopSizeIndex (result - 1, true);
}

void DeckPanel::showLoopSizeMenu()
{
    createLoopSizeMenu().showMenuAsync (anchoredAt (&loopSizeButton),
                                        [safe = juce::Component::SafePointer<DeckPanel> (this)] (int r)
                                        {
                                            if (safe != nullptr)
                                                safe->handleLoopSizeResult (r);
                                        });
}
