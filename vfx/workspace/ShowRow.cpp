/*
 * Shows one saved show as a row and turns its two buttons into calls on the session. The play
 * button stops the session when this row's show runs, and otherwise loads the file and starts
 * playing; the delete button stops the show if it is current, deletes the file and asks the owner
 * for a new list. The row does not watch the session, so updatePlayButton has to be called when
 * playing or the current file changes.
 */
#include "vfx/workspace/ShowRow.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace vfx
{
namespace
{
constexpr float nameFontHeight = 12.0f, corner = 4.0f, accentAlpha = 0.22f;
constexpr int marginX = 5, marginY = 3, deleteWidth = 24, deleteGap = 4, playWidth = 30, playGap = 5;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}
} // namespace

ShowRow::ShowRow (ShowSession& showSession, juce::File showFile, std::function<void()> refresh)
    : session (showSession), file (std::move (showFile)), refreshRows (std::move (refresh))
{
    name.setText (ShowFiles::displayName (file), juce::dontSendNotification);
    name.setColour (juce::Label::textColourId, col (theme::textPrimary));
    name.setFont (juce::Font (nameFontHeight));
    // The label lets clicks through to the row beneath it.
    name.setInterceptsMouseClicks (false, false);
    playButton.setColour (juce::TextButton::buttonColourId,
                          col (theme::accentPrimary).withAlpha (accentAlpha));
    playButton.setColour (juce::TextButton::textColourOffId, col (theme::accentPrimary));
    // The sign is not ASCII, so its bytes must be read as UTF-8.
    deleteButton.setButtonText (juce::String::fromUTF8 ("×"));
    deleteButton.setColour (juce::TextButton::buttonColourId, col (theme::backgroundPanel));
    deleteButton.setColour (juce::TextButton::textColourOffId, col (theme::textSecondary));
    deleteButton.setTooltip (tr ("Show löschen"));
    updatePlayButton();

    playButton.onClick = [this]
    {
        if (session.isPlaying() && isCurrent())
        {
            session.stopShow();
            return;
        }
        // A file gone since the list was built leaves the edited show as it is.
        session.loadShowFile (file);
        session.currentShowFile = file;
        session.startShow();
    };
    deleteButton.onClick = [this]
    {
        // The refresh below deletes this row: everything needed afterwards is on the stack.
        auto refresh = refreshRows;
        if (isCurrent())
        {
            // Stopped and detached before the deletion, so the session does not go on naming the
            // deleted file.
            session.stopShow();
            session.currentShowFile = juce::File();
        }
        file.deleteFile();
        if (refresh != nullptr)
            refresh();
    };
    addAndMakeVisible (name);
    addAndMakeVisible (playButton);
    addAndMakeVisible (deleteButton);
}

// A new or imported show has an empty current path and so matches no row with a real file.
bool ShowRow::isCurrent() const
{
    // Linux file names differ by case: "a.json" and "A.json" are two shows.
    return file.getFullPathName() == session.currentShowFile.getFullPathName();
}

void ShowRow::updatePlayButton()
{
    playButton.setButtonText (session.isPlaying() && isCurrent() ? juce::String::fromUTF8 ("■")
                                                                 : juce::String::fromUTF8 ("▶"));
}

void ShowRow::paint (juce::Graphics& g)
{
    g.setColour (col (theme::backgroundPanel));
    g.fillRoundedRectangle (1.0f, 1.0f, (float)getWidth() - 2.0f, (float)getHeight() - 2.0f, corner);
}

// Cut from the right, so the name gets the rest: a row 200 wide has 190 inside the margins, less
// 24 + 4 for deleting and 30 + 5 for playing, which leaves 127.
void ShowRow::resized()
{
    auto area = getLocalBounds().reduced (marginX, marginY);
    deleteButton.setBounds (area.removeFromRight (deleteWidth));
    area.removeFromRight (deleteGap);
    playButton.setBounds (area.removeFromRight (playWidth));
    area.removeFromRight (playGap);
    name.setBounds (area);
}
} // namespace vfx
