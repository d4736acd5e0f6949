#include "ui/setcreator/SetCreatorPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace
{
constexpr int minDecks = 2;
constexpr int maxDecks = 4;
constexpr float titleHeight = 28.0f;
constexpr float lineHeight = 16.0f;
} // namespace

SetCreatorPanel::SetCreatorPanel (LibraryService& l, juce::int64 setId, const juce::String& name, int decks)
    : library (l), editedSetId (juce::jmax ((juce::int64)0, setId)), setName (name)
{
    setDeckCount (decks);
    if (editedSetId > 0 && setName.isEmpty())
        loadPlaylistAsEditableSet (editedSetId);
}

void SetCreatorPanel::setDeckCount (int count)
{
    deckCount = juce::jlimit (minDecks, maxDecks, count);
}

void SetCreatorPanel::loadPlaylistAsEditableSet (juce::int64 playlistId)
{
    editedSetId = juce::jmax ((juce::int64)0, playlistId);
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.listPlaylists (
        [weak, playlistId] (std::vector<LibraryDatabase::PlaylistInfo> list)
        {
            if (weak == nullptr || weak->editedSetId != playlistId)
                return;
            for (const auto& p : list)
                if (p.id == playlistId)
                    weak->setName = p.name;
            weak->repaint();
        });
    repaint();
}

void SetCreatorPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
    auto area = getLocalBounds().reduced (24);
    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (titleHeight, juce::Font::bold));
    const auto title = setName.isNotEmpty() ? setName : tr ("Neues Set");
    g.drawText (title, area.removeFromTop ((int)titleHeight + 8), juce::Justification::centredLeft, true);
    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (juce::Font (lineHeight));
    g.drawText (tr ("Set Creator"), area.removeFromTop ((int)lineHeight + 6),
                juce::Justification::centredLeft, true);
}
