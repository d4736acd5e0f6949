// Sample pads: the pad menu of SAMPLER mode, the sample chooser, decoding a file into a pad
// through the engine's track loader, and the pads' sources and names in the settings file.

#include "audio/AudioEngine.h"
#include "audio/PadPlayer.h"
#include "audio/TrackLoader.h"
#include "settings/Localisation.h"
#include "ui/deck/PadDeckView.h"

namespace
{
// Handed over together with a null sample when a pad is cleared, where no track supplies a rate.
constexpr double emptySampleRate = 44100.0;

juce::String slotKey (int deckIndex, const char* name, int bank, int pad)
{
    // Deck 1, "Src_", bank 0, pad 5 gives "padDeck1Src_0_5". Saving and restoring both build their
    // keys here, so changing the format orphans the stored pads.
    return "padDeck" + juce::String (deckIndex) + name + juce::String (bank) + "_" + juce::String (pad);
}

bool isExistingFile (const juce::String& path)
{
    // The absolute test comes first because juce::File asserts in debug builds when built from a
    // relative path.
    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

// The decoded audio itself, kept alive by the pad: nobody else holds the fresh track, so a copy
// would only double the memory of a long sample for a moment.
PadPlayer::Sample audioOf (std::shared_ptr<LoadedTrack> track)
{
    // The address is taken before the move empties track. The aliasing constructor then points at
    // the audio while owning the whole LoadedTrack.
    auto* audio = &track->audio;
    return PadPlayer::Sample (std::move (track), audio);
}
} // namespace

juce::String PadDeckView::sampleNameFromPath (const juce::String& path)
{
    // Without a separator the index is -1, so the substring starts at 0 and keeps the whole text.
    const int separator = path.lastIndexOfChar (juce::File::getSeparatorChar());
    const auto name = path.substring (separator + 1);
    const int dot = name.lastIndexOfChar ('.');
    // Only the last extension goes: "kick.v2.wav" becomes "kick.v2". A dot in first place is kept,
    // so ".wav" stays ".wav" rather than becoming an empty name.
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::PopupMenu PadDeckView::createPadMenu (int padIndex) const
{
    juce::PopupMenu menu;
    menu.addItem (loadSampleId, tr (juce::String::fromUTF8 ("Sample laden…")));
    // The mask keeps the lookup within 0 to 15, since this method does no range check of its own.
    // The item is greyed out while the pad holds no sample.
    menu.addItem (clearPadId, tr ("Pad leeren"), padPlayer.hasSample (getBank(), padIndex & 15));
    return menu;
}

void PadDeckView::showSampleMenu (int padIndex)
{
    if (!juce::isPositiveAndBelow (padIndex, numPads))
        return;
    // The menu answers later, when the view may be gone, hence the SafePointer. The bank is
    // captured now, so clearing hits the bank that was showing when the menu opened.
    createPadMenu (padIndex).showMenuAsync (
        juce::PopupMenu::Options(),
        [safe = juce::Component::SafePointer<PadDeckView> (this), padIndex, bank = getBank()] (int result)
        {
            if (safe != nullptr)
                safe->handlePadMenuResult (result, padIndex, bank);
        });
}

void PadDeckView::handlePadMenuResult (int result, int padIndex, int bank)
{
    if (!juce::isPositiveAndBelow (padIndex, numPads) || !juce::isPositiveAndBelow (bank, numBanks))
        return;
    // A dismissed menu reports 0, which matches neither item and changes nothing.
    if (result == loadSampleId)
        openSampleChooser (padIndex);
    else if (result == clearPadId)
        clearPad (bank, padIndex);
}

void PadDeckView::openSampleChooser (int padIndex)
{
    auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (!music.isDirectory())
        music = juce::File();
    // Held in a member because launchAsync returns at once and the chooser has to outlive the open
    // dialog.
    fileChooser = std::make_unique<juce::FileChooser> (tr ("Sample laden"), music,
                                                       "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3");
    fileChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::Component::SafePointer<PadDeckView> (this), padIndex] (const juce::FileChooser& chooser)
        {
            // Cancelling yields an empty File, which fails the existsAsFile test below.
            const auto file = chooser.getResult();
            if (safe != nullptr && file.existsAsFile())
                safe->loadSampleIntoPad (padIndex, file);
        });
}

void PadDeckView::loadSampleIntoPad (int padIndex, const juce::File& file)
{
    if (!juce::isPositiveAndBelow (padIndex, numPads))
        return;
    // Read once, before the decode starts, so switching banks while it runs still fills this slot.
    const int bank = getBank();
    engine.getTrackLoader().loadAsync (
        file,
        [safe = juce::Component::SafePointer<PadDeckView> (this), bank, padIndex,
         path = file.getFullPathName()] (std::shared_ptr<LoadedTrack> track, juce::String error)
        {
            // A failed decode returns before anything is touched, so the pad keeps its previous
            // sample, name and source.
            if (safe == nullptr || track == nullptr || error.isNotEmpty())
                return;
            auto& view = *safe;
            // The track is copied into audioOf, not moved, because the same argument list reads
            // track->sampleRate and the order of evaluation is not fixed.
            view.padPlayer.setSample (bank, padIndex, audioOf (track), track->sampleRate);
            view.sampleNames[(size_t)bank][(size_t)padIndex] = sampleNameFromPath (path);
            view.sampleSources[(size_t)bank][(size_t)padIndex] = path;
            view.refreshPads();
            view.saveIfSet();
        });
}

void PadDeckView::clearPad (int bank, int padIndex)
{
    if (!juce::isPositiveAndBelow (padIndex, numPads) || !juce::isPositiveAndBelow (bank, numBanks))
        return;
    // Sample, name and source are cleared together; a source left behind would be saved and bring
    // the pad back at the next restore.
    padPlayer.setSample (bank, padIndex, nullptr, emptySampleRate);
    sampleNames[(size_t)bank][(size_t)padIndex].clear();
    sampleSources[(size_t)bank][(size_t)padIndex].clear();
    refreshPads();
    saveIfSet();
}

void PadDeckView::saveSamples (juce::PropertiesFile& file) const
{
    for (int bank = 0; bank < numBanks; ++bank)
        for (int pad = 0; pad < numPads; ++pad)
        {
            const auto& source = sampleSources[(size_t)bank][(size_t)pad];
            const auto& name = sampleNames[(size_t)bank][(size_t)pad];
            const auto sourceKey = slotKey (deckIndex, "Src_", bank, pad);
            const auto nameKey = slotKey (deckIndex, "Nm_", bank, pad);
            // Empty entries remove their keys instead of being skipped, otherwise a cleared pad
            // would return from an older save. A pad with a name but no source stores its name
            // alone.
            if (source.isNotEmpty())
                file.setValue (sourceKey, source);
            else
                file.removeValue (sourceKey);
            if (name.isNotEmpty())
                file.setValue (nameKey, name);
            else
                file.removeValue (nameKey);
        }
}

void PadDeckView::restoreSamples (juce::PropertiesFile& file)
{
    for (int bank = 0; bank < numBanks; ++bank)
        for (int pad = 0; pad < numPads; ++pad)
        {
            const juce::String source = file.getValue (slotKey (deckIndex, "Src_", bank, pad));
            if (source.isEmpty())
            {
                const juce::String name = file.getValue (slotKey (deckIndex, "Nm_", bank, pad));
                // With no source there is nothing to decode, so the stored name is kept only if
                // the player already holds audio for this slot. Otherwise a silent pad would carry
                // a label.
                sampleNames[(size_t)bank][(size_t)pad] =
                    name.isNotEmpty() && padPlayer.hasSample (bank, pad) ? name : juce::String();
                continue;
            }
            if (!isExistingFile (source))
                continue;

            sampleSources[(size_t)bank][(size_t)pad] = source;
            // The restored pad arrives when its decode finishes; the restore itself saves nothing.
            engine.getTrackLoader().loadAsync (
                juce::File (source),
                [safe = juce::Component::SafePointer<PadDeckView> (this), bank, pad,
                 source] (std::shared_ptr<LoadedTrack> track, juce::String error)
                {
                    // The source was recorded before the decode began, so a save made in the
                    // meantime still writes the path. A failed decode leaves that path in place,
                    // without sample or new name.
                    if (safe == nullptr || track == nullptr || error.isNotEmpty())
                        return;
                    safe->padPlayer.setSample (bank, pad, audioOf (track), track->sampleRate);
                    safe->sampleNames[(size_t)bank][(size_t)pad] = sampleNameFromPath (source);
                    safe->refreshPads();
                });
        }
}
