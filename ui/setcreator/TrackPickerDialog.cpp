/*
 * Shows a searchable list of tracks with tick boxes and hands the ticked ids to a callback when
 * the user applies them. The offered tracks stay in place; a search only rebuilds visibleRows, a
 * list of indices into them, and the list box's row numbers are resolved through it. Ticks are
 * kept by track id apart from the rows, so they survive a change of search. Nothing reaches the
 * caller before the apply button is pressed.
 */
#include "ui/setcreator/TrackPickerDialog.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
constexpr int margin = 14;
constexpr int descriptionHeight = 40, descriptionGap = 4;
constexpr int searchHeight = 28, searchGap = 8;
constexpr int buttonRowHeight = 32, countGap = 6, countHeight = 18, listGap = 4;
constexpr int clearWidth = 110, cancelWidth = 120, applyWidth = 120, buttonGap = 8;
constexpr int rowMargin = 8, tickColumn = 18, tickGap = 8;
constexpr float tickSize = 15.0f, tickCorner = 3.0f, tickLine = 1.4f;
// The mark fills the box inside its inset: 15 - 2 * 3 = 9. Change tickSize or markInset and
// markSize has to follow.
constexpr float markSize = 9.0f, markCorner = 2.0f, markInset = 3.0f;
constexpr juce::uint8 oddRowAlpha = 0x4c;

// Wrapped as UTF-8 because a plain char pointer given to juce::String is expected to hold ASCII
// only.
const juce::String artistSeparator (juce::CharPointer_UTF8 ("  \xe2\x80\x94  "));
} // namespace

// The chosen ids are taken over as they are, including those of tracks that are not offered. With
// five chosen and two of them offered, the count shows five and applying returns all five unless
// they are cleared.
TrackPickerDialog::TrackPickerDialog (const juce::String& description, std::vector<TrackRow> offered,
                                      const std::set<juce::int64>& chosen,
                                      std::function<void (std::set<juce::int64>)> apply,
                                      std::function<void()> close)
    : tracks (std::move (offered)), chosenIds (chosen), onApply (std::move (apply)),
      onClose (std::move (close))
{
    descriptionLabel.setText (description, juce::dontSendNotification);
    descriptionLabel.setFont (juce::Font (12.0f));
    descriptionLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (descriptionLabel);

    searchEditor.setTextToShowWhenEmpty (tr ("Suchen…"), theme::colour (theme::textSecondary));
    searchEditor.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::backgroundPrimary));
    searchEditor.setColour (juce::TextEditor::outlineColourId, theme::colour (theme::borderSubtle));
    searchEditor.onTextChange = [this] { refilter(); };
    // The field has the focus while the picker is open: Escape still reaches the window.
    searchEditor.setEscapeAndReturnKeysConsumed (false);
    addAndMakeVisible (searchEditor);

    trackList.setModel (this);
    trackList.setRowHeight (rowHeight);
    trackList.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPrimary));
    addAndMakeVisible (trackList);

    countLabel.setFont (juce::Font (11.5f));
    countLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    addAndMakeVisible (countLabel);

    clearButton.setButtonText (tr ("Alle abwählen"));
    applyButton.setButtonText (tr ("Übernehmen"));
    cancelButton.setButtonText (tr ("Abbrechen"));
    applyButton.setColour (juce::TextButton::buttonColourId, setcreator::accent);
    applyButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::backgroundPrimary));
    // Clears every tick, also those of rows hidden by the search. The caller's set stays as it was
    // until the apply button is pressed.
    clearButton.onClick = [this]
    {
        chosenIds.clear();
        updateCountLabel();
        trackList.repaint();
    };
    // The choice is delivered before closing, as onClose may start the removal of this dialog. The
    // callback takes its set by value and so receives a copy.
    applyButton.onClick = [this]
    {
        if (onApply != nullptr)
            onApply (chosenIds);
        if (onClose != nullptr)
            onClose();
    };
    // Closing without onApply drops the changes made to the ticks.
    cancelButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };
    for (auto* b : { &clearButton, &applyButton, &cancelButton })
        addAndMakeVisible (b);

    // With the search still empty, this first pass makes every offered track visible.
    refilter();
    updateCountLabel();
    // Comes last because it triggers resized, which lays out the controls set up above.
    setSize (defaultWidth, defaultHeight);
}

TrackPickerDialog::~TrackPickerDialog()
{
    // The list box holds a plain pointer to this object as its model, so it is detached before the
    // members are destroyed.
    trackList.setModel (nullptr);
}

// Matches the trimmed text anywhere in title or artist, ignoring case, and keeps the offered
// order. If only tracks 1 and 4 match, visibleRows is {1, 4} and list row 1 stands for track 4.
void TrackPickerDialog::refilter()
{
    const auto query = searchEditor.getText().trim().toLowerCase();
    visibleRows.clear();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (query.isEmpty() || tracks[i].title.toLowerCase().contains (query) ||
            tracks[i].artist.toLowerCase().contains (query))
            visibleRows.push_back ((int)i);
    trackList.updateContent();
    // A new search can match the same number of rows with different tracks, so the rows are
    // redrawn even when the count is unchanged.
    trackList.repaint();
}

void TrackPickerDialog::updateCountLabel()
{
    countLabel.setText (trCount ((int)chosenIds.size(), "%1 ausgewählt", "%1 ausgewählt"),
                        juce::dontSendNotification);
}

int TrackPickerDialog::getNumRows()
{
    return (int)visibleRows.size();
}

// Null for a row outside the filtered list. The pointer leads into tracks and must not outlive the
// dialog.
const TrackRow* TrackPickerDialog::trackAt (int row) const
{
    return row >= 0 && row < (int)visibleRows.size() ? &tracks[(size_t)visibleRows[(size_t)row]] : nullptr;
}

void TrackPickerDialog::toggleRow (int row)
{
    if (row < 0 || row >= getNumRows())
        return;
    const auto id = tracks[(size_t)visibleRows[(size_t)row]].id;
    // erase returns 0 when the id was not ticked, and only then is it added; otherwise the erase
    // itself was the toggle.
    if (chosenIds.erase (id) == 0)
        chosenIds.insert (id);
    updateCountLabel();
    trackList.repaintRow (row);
}

// A click anywhere on the row toggles it, not just one on the tick box.
void TrackPickerDialog::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    toggleRow (row);
}

void TrackPickerDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // A list box may ask for rows past the last one to fill its empty space; those are left blank.
    if (row < 0 || row >= getNumRows())
        return;
    const auto& track = tracks[(size_t)visibleRows[(size_t)row]];
    if (row % 2 == 1)
        g.fillAll (theme::colour (theme::backgroundPanel).withAlpha (oddRowAlpha));

    const bool chosen = chosenIds.count (track.id) > 0;
    // Integer division keeps the left edge on a whole pixel: 8 + (18 - 15) / 2 = 9.
    const float boxX = (float)(rowMargin + ((int)tickColumn - (int)tickSize) / 2);
    const juce::Rectangle<float> box (boxX, ((float)height - tickSize) * 0.5f, tickSize, tickSize);
    g.setColour (chosen ? setcreator::accent : theme::colour (theme::borderSubtle));
    g.drawRoundedRectangle (box, tickCorner, tickLine);
    if (chosen)
    {
        g.setColour (setcreator::accent);
        g.fillRoundedRectangle (box.getX() + markInset, box.getY() + markInset, markSize, markSize,
                                markCorner);
    }

    auto text = track.title;
    if (track.artist.isNotEmpty())
        text += artistSeparator + track.artist;
    // Text begins at 8 + 18 + 8 = 34. In a row 300 wide it gets 300 - 8 - 34 = 258, and longer
    // text ends in an ellipsis.
    const int textX = rowMargin + tickColumn + tickGap;
    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (12.0f));
    g.drawText (text, textX, 0, juce::jmax (0, width - rowMargin - textX), height,
                juce::Justification::centredLeft, true);
}

void TrackPickerDialog::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
}

// Takes fixed strips from the top and the bottom and leaves the rest to the list. Margins, strips
// and gaps need 28 + 80 + 60 = 168, so a dialog 420 high gives the list 252.
void TrackPickerDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);
    area.setSize (juce::jmax (0, getWidth() - 2 * margin), juce::jmax (0, getHeight() - 2 * margin));
    // These helpers cut off at most what is left, so in a tiny window the later controls shrink to
    // nothing instead of overlapping the earlier ones.
    const auto top = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    const auto bottom = [&area] (int h) { return area.removeFromBottom (juce::jmin (h, area.getHeight())); };

    descriptionLabel.setBounds (top (descriptionHeight));
    top (descriptionGap);
    searchEditor.setBounds (top (searchHeight));
    top (searchGap);

    auto buttons = bottom (buttonRowHeight);
    // Buttons are placed from the right, so the last one gives way first: at a dialog width of 380
    // the row is 352 wide, and clearButton gets 352 - 256 = 96 of its 110.
    const auto right = [&buttons] (int w)
    { return buttons.removeFromRight (juce::jmin (w, buttons.getWidth())); };
    applyButton.setBounds (right (applyWidth));
    right (buttonGap);
    cancelButton.setBounds (right (cancelWidth));
    right (buttonGap);
    clearButton.setBounds (right (clearWidth));
    bottom (countGap);
    countLabel.setBounds (bottom (countHeight));
    bottom (listGap);
    // Has to come after all the strips are cut, since the list takes whatever area remains.
    trackList.setBounds (area);
}
