#pragma once

// The Set Creator page as the library panel opens it. The page's planner controls come later;
// for now it names the set it was opened for and keeps what the library panel hands it.

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryService;

class SetCreatorPanel : public juce::Component
{
public:
    // setId 0 means a new, empty set.
    SetCreatorPanel (LibraryService& library, juce::int64 setId, const juce::String& name, int deckCount);

    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount; }

    // Opens an existing set for editing; its name is read from the library.
    void loadPlaylistAsEditableSet (juce::int64 playlistId);
    juce::int64 getEditedSetId() const noexcept { return editedSetId; }
    const juce::String& getSetName() const noexcept { return setName; }

    void paint (juce::Graphics& g) override;

private:
    LibraryService& library;
    juce::int64 editedSetId = 0;
    juce::String setName;
    int deckCount = 2;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetCreatorPanel)
    JUCE_DECLARE_NON_COPYABLE (SetCreatorPanel)
};
