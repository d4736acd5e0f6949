/*
 * Shows the cue grid above an editable playlist with its transport. User edits change the panel's
 * own playlist, refresh the list box and then go out through publishPlaylist; cues and transport
 * clicks are only reported. The owner feeds state back through setScenes, setCurrentIndex and
 * setPlaying, none of which calls a callback. Rows are addressed by index, so each handler checks
 * the selection against the playlist before it writes.
 */
#include "vfx/editors/VfxLivePanel.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/show/ShowNames.h"

namespace vfx
{
namespace
{
// Layout, pixels.
constexpr int margin = 6;
constexpr int headerHeight = 16;
constexpr int minCueHeight = 60;
constexpr int cueCellMinWidth = 120;
// The 26 pixel button plus the 2 pixel inset above and below it; change the three together.
constexpr int cueLineHeight = 30;
constexpr int cueButtonHeight = 26;
constexpr int cueInset = 2;
constexpr int lineHeight = 26;
constexpr int addWidth = 80;
constexpr int transportHeight = 28;
constexpr int controlHeight = 24;
constexpr int modeIndent = 40;
constexpr int labelWidth = 48;
constexpr int unitWidth = 110;
constexpr int smallButtonWidth = 36;
constexpr int smallButtonGap = 3;

// Row highlights, alpha of 0xFF.
constexpr juce::uint8 currentRowAlpha = 0x47;
// The uint8 type matters: it picks the withAlpha overload that takes 0 to 255, where a float would
// mean 0 to 1.
constexpr juce::uint8 selectedRowAlpha = 0x26;
constexpr float rowFontHeight = 12.5f;
constexpr int rowTextX = 6;
// Text starts at x 6 and is 10 pixels narrower than the row, which leaves 4 pixels free on the
// right.
constexpr int rowTextTrim = 10;

juce::Colour token (const theme::ColourToken& t)
{
    return theme::colour (t);
}
} // namespace

// Start values are set without notification and before the handlers are attached, so building the
// panel publishes no playlist.
VfxLivePanel::VfxLivePanel()
{
    cueHeader.setText (tr ("Cues"), juce::dontSendNotification);
    playlistHeader.setText (tr ("Playlist"), juce::dontSendNotification);
    durationLabel.setText (tr ("Dauer"), juce::dontSendNotification);
    unitLabel.setText (tr ("Einheit"), juce::dontSendNotification);
    addButton.setButtonText (tr ("Hinzuf\xc3\xbcgen"));
    upButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x96\xb2"));
    downButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x96\xbc"));
    removeButton.setButtonText (juce::CharPointer_UTF8 ("\xc3\x97"));
    playButton.setButtonText (tr ("Play"));
    stopButton.setButtonText (tr ("Stop"));
    nextButton.setButtonText (tr ("Weiter"));

    // Item index k is playlist mode k.
    modeBox.addItem (tr ("Einmal"), 1);
    modeBox.addItem (tr ("Schleife"), 2);
    modeBox.addItem (tr ("Zufall"), 3);
    modeBox.addItem (tr ("Zufall (B)"), 4);
    // Combo box ids start at 1 because 0 stands for no selection. The playlist stores the index,
    // so reordering the items would change what a stored mode means.
    modeBox.setSelectedItemIndex (playlist.mode, juce::dontSendNotification);
    // Item index k is duration unit k.
    unitBox.addItemList (durationUnitNames(), 1);
    unitBox.setSelectedItemIndex (newItemUnit, juce::dontSendNotification);

    durationSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    durationSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, controlHeight);
    // The minimum equals one step, so a duration of 0 cannot be chosen. The range is set before
    // the value because the slider limits a value to its current range.
    durationSlider.setRange (durationStep, maxDuration, durationStep);
    durationSlider.setValue (newItemDuration, juce::dontSendNotification);

    playlistBox.setModel (this);
    // False keeps ownership here: the grid is a member and must not be deleted by the viewport.
    cueViewport.setViewedComponent (&cueGrid, false);
    cueViewport.setScrollBarsShown (true, false);

    for (auto* c : std::initializer_list<juce::Component*>{
             &cueHeader, &playlistHeader, &cueViewport, &sceneBox, &modeBox, &addButton, &playlistBox,
             &upButton, &downButton, &removeButton, &durationLabel, &unitLabel, &durationSlider, &unitBox,
             &playButton, &stopButton, &nextButton })
        addAndMakeVisible (c);

    addButton.onClick = [this] { addSelectedScene(); };
    upButton.onClick = [this] { moveSelected (-1); };
    downButton.onClick = [this] { moveSelected (+1); };
    removeButton.onClick = [this] { removeSelected(); };
    // Applies to the selected row; without a valid one the change is dropped, since a new item
    // takes its duration from newItemDuration and not from the slider.
    durationSlider.onValueChange = [this]
    {
        const int row = selectedValidRow();
        if (row < 0)
            return;
        playlist.items[(size_t)row].duration = durationSlider.getValue();
        publishPlaylist();
        playlistBox.repaint();
    };
    unitBox.onChange = [this]
    {
        const int row = selectedValidRow();
        if (row < 0)
            return;
        playlist.items[(size_t)row].unit = unitBox.getSelectedItemIndex();
        publishPlaylist();
        playlistBox.repaint();
    };
    // The mode belongs to the whole playlist, so it needs no selected row.
    modeBox.onChange = [this]
    {
        playlist.mode = modeBox.getSelectedItemIndex();
        publishPlaylist();
    };
    // Reports the click without touching the playing flag; the button changes colour when the
    // owner calls setPlaying.
    playButton.onClick = [this]
    {
        if (onPlay != nullptr)
            onPlay();
    };
    stopButton.onClick = [this]
    {
        if (onStop != nullptr)
            onStop();
    };
    nextButton.onClick = [this]
    {
        if (onNext != nullptr)
            onNext();
    };
    // Gives the play button its idle colour.
    setPlaying (false);
}

VfxLivePanel::~VfxLivePanel()
{
    // The list box is a member and outlives this body, so it must let go of the model before the
    // panel is taken apart.
    playlistBox.setModel (nullptr);
}

// Each pair is a scene id and its name: the id goes to onCue, the name is what the user sees.
void VfxLivePanel::setScenes (const std::vector<std::pair<juce::String, juce::String>>& list)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (&list != &scenes)
        scenes = list;
    sceneBox.clear (juce::dontSendNotification);
    for (size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].second.isNotEmpty())
            sceneBox.addItem (scenes[i].second, (int)i + 1);
    if (!scenes.empty())
        sceneBox.setSelectedItemIndex (0, juce::dontSendNotification);
    rebuildCueGrid();
}

// Moves only the highlight of the running item; the user's selection stays. The index needs no
// range check because it is merely compared with painted rows, and -1 matches none.
void VfxLivePanel::setCurrentIndex (int index)
{
    currentIndex = index;
    playlistBox.repaint();
}

void VfxLivePanel::setPlaying (bool isPlaying)
{
    playing = isPlaying;
    playButton.setColour (juce::TextButton::textColourOffId,
                          token (isPlaying ? theme::statusReady : theme::accentPrimary));
    playButton.repaint();
}

// Clearing the array deletes the old buttons, which thereby leave the grid. The array owns the
// buttons, the grid only shows them.
void VfxLivePanel::rebuildCueGrid()
{
    cueButtons.clear();
    for (const auto& [id, name] : scenes)
    {
        auto* button = new juce::TextButton (name);
        button->setColour (juce::TextButton::buttonColourId, token (theme::insetBox));
        button->setColour (juce::TextButton::textColourOffId, token (theme::textPrimary));
        // The id is copied into the handler, so the click does not depend on the scenes vector,
        // which setScenes may replace.
        button->onClick = [this, sceneId = id]
        {
            if (onCue != nullptr)
                onCue (sceneId);
        };
        button->setVisible (true);
        cueGrid.addChildComponent (button);
        cueButtons.add (button);
    }
    // New buttons have no bounds yet, and the grid's height depends on their number.
    resized();
}

// Hands out a temporary copy: the reference ends with the call, so a receiver that wants to keep
// the playlist must copy it.
void VfxLivePanel::publishPlaylist()
{
    if (onPlaylistChanged != nullptr)
        onPlaylistChanged (VfxPlaylist (playlist));
}

// Gives -1 both for no selection and for a selected row past the end of the playlist, so callers
// need a single test.
int VfxLivePanel::selectedValidRow() const
{
    const int row = playlistBox.getSelectedRow (0);
    return row >= 0 && row < (int)playlist.items.size() ? row : -1;
}

void VfxLivePanel::addSelectedScene()
{
    const int index = sceneBox.getSelectedItemIndex();
    if (index < 0 || index >= (int)scenes.size())
        return;
    PlaylistItem item;
    item.sceneId = scenes[(size_t)index].first;
    item.label = scenes[(size_t)index].second;
    item.duration = newItemDuration;
    item.unit = newItemUnit;
    item.transition = newItemTransition;
    playlist.items.push_back (item);
    // The list box must read the new row count first, because selectRow ignores a row beyond the
    // count it knows.
    playlistBox.updateContent();
    playlistBox.selectRow ((int)playlist.items.size() - 1);
    publishPlaylist();
}

void VfxLivePanel::moveSelected (int delta)
{
    const int row = selectedValidRow();
    if (row < 0)
        return;
    // At either end the limit gives back the same row and nothing is published: with 3 items,
    // moving row 2 down asks for 3 and gets 2.
    const int target = juce::jlimit (0, (int)playlist.items.size() - 1, row + delta);
    if (target == row)
        return;
    std::swap (playlist.items[(size_t)row], playlist.items[(size_t)target]);
    playlistBox.updateContent();
    // The selection follows the item, so repeated clicks keep moving the same one.
    playlistBox.selectRow (target);
    publishPlaylist();
}

void VfxLivePanel::removeSelected()
{
    const int row = selectedValidRow();
    if (row < 0)
        return;
    playlist.items.erase (playlist.items.begin() + row);
    // The selection stays on its row number, which now holds the following item; after removing
    // the last row the list box drops the selection.
    playlistBox.updateContent();
    publishPlaylist();
}

int VfxLivePanel::getNumRows()
{
    return (int)playlist.items.size();
}

// Rows count from 0, the painted number from 1. An invalid row gives an empty text.
juce::String VfxLivePanel::rowText (int row) const
{
    if (row < 0 || row >= (int)playlist.items.size())
        return {};
    const auto& item = playlist.items[(size_t)row];
    return juce::String (row + 1) + ". " + item.label + "  (" + juce::String (item.duration) + " " +
           durationUnitName (item.unit) + ")";
}

void VfxLivePanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // JUCE may ask for rows beyond the end of the list.
    if (row < 0 || row >= (int)playlist.items.size())
        return;
    // The running item's highlight wins when the row is also selected.
    if (row == currentIndex)
        g.fillAll (token (theme::accentPrimary).withAlpha (currentRowAlpha));
    else if (rowIsSelected)
        g.fillAll (token (theme::accentPrimary).withAlpha (selectedRowAlpha));
    g.setColour (token (theme::textPrimary));
    g.setFont (juce::Font (rowFontHeight, juce::Font::plain));
    g.drawText (rowText (row), rowTextX, 0, width - rowTextTrim, height, juce::Justification::centredLeft,
                true);
}

void VfxLivePanel::paint (juce::Graphics& g)
{
    g.fillAll (token (theme::backgroundPrimary));
}

// Takes the cues and scene line from the top and the controls from the bottom upwards; the
// playlist gets whatever remains. The order of the removeFrom calls is therefore the order on
// screen.
void VfxLivePanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    cueHeader.setBounds (area.removeFromTop (headerHeight));
    // A third of the remaining height, at least 60, but never more than there is: 600 gives 200,
    // 150 gives 60, 40 gives 40.
    const int cueHeight = juce::jmin (area.getHeight(), juce::jmax (minCueHeight, area.getHeight() / 3));
    cueViewport.setBounds (area.removeFromTop (cueHeight));

    const int w = cueViewport.getWidth();
    // At least one column, since the count is a divisor below. A width of 400 gives 3 columns of
    // (400 - 6) / 3 = 131 pixels.
    const int columns = juce::jmax (1, w / cueCellMinWidth);
    const int cellWidth = (w - margin) / columns;
    for (int k = 0; k < cueButtons.size(); ++k)
        cueButtons[k]->setBounds ((k % columns) * cellWidth + cueInset,
                                  (k / columns) * cueLineHeight + cueInset, cellWidth - 2 * cueInset,
                                  cueButtonHeight);
    // Division rounded up: 7 buttons in 3 columns need 3 lines.
    const int lines = (cueButtons.size() + columns - 1) / columns;
    // Taller than the viewport once the lines no longer fit, which is what makes it scroll.
    cueGrid.setSize (w - 2, juce::jmax (lines * cueLineHeight + 4, cueViewport.getHeight()));

    area.removeFromTop (margin);
    playlistHeader.setBounds (area.removeFromTop (headerHeight));
    auto sceneLine = area.removeFromTop (lineHeight);
    addButton.setBounds (sceneLine.removeFromRight (addWidth));
    sceneLine.removeFromRight (4);
    sceneBox.setBounds (sceneLine);
    area.removeFromTop (4);

    auto transport = area.removeFromBottom (transportHeight);
    const int innerWidth = transport.getWidth();
    const int first = innerWidth / 3;
    const int second = (innerWidth - first) / 2;
    // The last cell takes the rounding remainder, so the three fill the line exactly: 100 splits
    // into 33, 33 and 34.
    const int third = innerWidth - first - second;
    int x = transport.getX();
    for (auto [button, cell] : { std::pair{ &playButton, first }, std::pair{ &stopButton, second },
                                 std::pair{ &nextButton, third } })
    {
        button->setBounds (x + 2, transport.getY(), cell - 4, transport.getHeight());
        x += cell;
    }
    area.removeFromBottom (4);
    auto modeLine = area.removeFromBottom (controlHeight);
    modeLine.removeFromLeft (modeIndent);
    modeBox.setBounds (modeLine);
    area.removeFromBottom (4);
    auto unitLine = area.removeFromBottom (controlHeight);
    unitLabel.setBounds (unitLine.removeFromLeft (labelWidth));
    unitBox.setBounds (unitLine.removeFromRight (unitWidth));
    area.removeFromBottom (2);
    auto durationLine = area.removeFromBottom (controlHeight);
    durationLabel.setBounds (durationLine.removeFromLeft (labelWidth));
    durationSlider.setBounds (durationLine);
    area.removeFromBottom (4);
    auto buttons = area.removeFromBottom (controlHeight);
    for (auto* button : { &upButton, &downButton, &removeButton })
    {
        button->setBounds (buttons.removeFromLeft (smallButtonWidth));
        buttons.removeFromLeft (smallButtonGap);
    }
    area.removeFromBottom (4);
    playlistBox.setBounds (area);
}
} // namespace vfx
