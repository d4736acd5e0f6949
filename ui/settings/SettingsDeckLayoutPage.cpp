// The row catalogue's builder and its first page, "Deck-Layout".

#include "settings/Localisation.h"
#include "settings/WaveProfile.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

namespace
{
constexpr int groupHeaderHeight = 30;
constexpr int rowHeight = 28;
// Room for the note's two lines at the font height below.
constexpr int deckLayoutNoteHeight = 44;
constexpr float deckLayoutNoteFontHeight = 11.0f;
} // namespace

// Creates the rows page by page. The four waveform pages share one builder and differ in title, in
// the profile their rows edit and in the page they are registered on.
void SettingsPanel::buildEditorRows()
{
    buildDeckLayoutRows();
    addWaveformStyleRows (tr ("Waveform — Beatmatching (oben)"), waveprofile::beatProfile, waveformBeatPage);
    addWaveformStyleRows (tr ("Waveform — Decks (Haupt)"), waveprofile::deckProfile, waveformDecksPage);
    addWaveformStyleRows (tr ("Waveform — Deck-Übersicht (oben)"), waveprofile::deckOverviewProfile,
                          waveformOverviewPage);
    addWaveformStyleRows (tr ("Waveform — Mini & Library"), waveprofile::miniProfile, waveformMiniPage);
    buildMeterKnobPadRows();
    buildAutoMixAndBehaviourRows();
    buildJogwheelRows();
    buildRingTextRows();
    // The theme's token groups close page 0, after every other page's rows.
    buildThemeTokenRows();
}

void SettingsPanel::buildDeckLayoutRows()
{
    auto* header = groupHeaders.add (new GroupHeader (tr ("Deck-Layout")));
    registerRow (*header, groupHeaderHeight, deckLayoutPage);

    // The row writes deckViewChoice, and deckViewChanged then acts on it. The order of the two
    // entries fixes the stored number.
    auto* view =
        choiceRows.add (new ChoiceRow (tr ("Ansicht"), { tr ("4-Deck (Standard)"), tr ("2-Deck kompakt") },
                                       deckViewChoice, [this] { deckViewChanged(); }));
    registerRow (*view, rowHeight, deckLayoutPage);

    // The note is a single label held by the panel and registered directly, without a row object
    // around it. Its text is set silently because it is information and not an edit.
    deckLayoutNote.setText (tr ("2 Decks: Deck 3/4, FX 3/4 und Controller-Aktionen für Deck 3/4 sind nicht "
                                "verfügbar.\nVorhandene MIDI-Zuweisungen bleiben gespeichert."),
                            juce::dontSendNotification);
    deckLayoutNote.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    deckLayoutNote.setFont (juce::Font (deckLayoutNoteFontHeight));
    deckLayoutNote.setJustificationType (juce::Justification::centredLeft);
    registerRow (deckLayoutNote, deckLayoutNoteHeight, deckLayoutPage);
}
