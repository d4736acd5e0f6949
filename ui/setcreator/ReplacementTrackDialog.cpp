/*
 * Lets the user search a list of tracks and hand one back. The full list in tracks stays as it was
 * given; visible holds the indices of the matching tracks, and selected is a row of visible, not
 * an index into tracks. Typing runs applyFilter(), which rebuilds visible and drops the selection,
 * and the list box reads its rows through the model methods. The replace button and a double-click
 * both end in choose(), which maps the row back to a track and runs the callbacks.
 */
#include "ui/setcreator/ReplacementTrackDialog.h"

#include "analysis/KeyNotation.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KeyColour.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
constexpr juce::uint8 listAlpha = 140;
constexpr juce::uint8 selectedRowAlpha = 41;
constexpr juce::uint8 oddRowAlpha = 71;
// Width of the tempo and key columns together: 82 pixels go to the tempo and the remaining 68 to
// the key.
constexpr int rightBlockWidth = 150;
constexpr int tempoWidth = 82;
constexpr int titleLineHeight = 18;
constexpr int margin = 14;
constexpr int titleHeight = 26, titleGap = 6;
constexpr int searchHeight = 30, searchGap = 7;
constexpr int buttonHeight = 32, replaceWidth = 142, buttonGap = 7, cancelWidth = 112;
constexpr int infoGap = 5, infoHeight = 20, listGap = 4;

const juce::String separator = juce::String::fromUTF8 ("  \xc2\xb7  ");
} // namespace

ReplacementTrackDialog::ReplacementTrackDialog (const juce::String& sourceName, std::vector<TrackRow> offered,
                                                std::function<void (const TrackRow&)> chosen,
                                                std::function<void()> cancel)
    : tracks (std::move (offered)), onChosen (std::move (chosen)), onCancel (std::move (cancel))
{
    titleLabel.setText (tr ("Track ersetzen") + separator + sourceName, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    titleLabel.setFont (juce::Font (14.0f, juce::Font::bold));

    searchBox.setTextToShowWhenEmpty (tr ("Titel oder Interpret suchen …"),
                                      theme::colour (theme::textSecondary));
    searchBox.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::backgroundPrimary));
    searchBox.setColour (juce::TextEditor::outlineColourId, theme::colour (theme::borderSubtle));
    searchBox.onTextChange = [this] { applyFilter(); };
    // The field has the focus while the picker is open: Escape still reaches the window.
    searchBox.setEscapeAndReturnKeysConsumed (false);

    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId,
                    theme::colour (theme::backgroundPrimary).withAlpha (listAlpha));

    infoLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    infoLabel.setFont (juce::Font (11.5f));

    replaceButton.setButtonText (tr ("Track ersetzen"));
    replaceButton.setColour (juce::TextButton::buttonColourId, setcreator::accent);
    replaceButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::backgroundPrimary));
    replaceButton.onClick = [this] { choose(); };

    cancelButton.setButtonText (tr ("Abbrechen"));
    cancelButton.onClick = [this]
    {
        if (onCancel != nullptr)
            onCancel();
    };

    for (auto* c : std::initializer_list<juce::Component*>{ &titleLabel, &searchBox, &list, &infoLabel,
                                                            &replaceButton, &cancelButton })
        addAndMakeVisible (c);

    // With the search field still empty this lists every track, writes the count and disables the
    // replace button.
    applyFilter();
    setSize (defaultWidth, defaultHeight);
}

ReplacementTrackDialog::~ReplacementTrackDialog()
{
    // visible is declared after list and so is destroyed before it; detaching the model keeps the
    // list from asking for rows while it is torn down.
    list.setModel (nullptr);
}

void ReplacementTrackDialog::applyFilter()
{
    // Both sides are lowered, so case does not matter, and a query of blanks only counts as empty
    // and matches everything. "  DROP " finds a title such as "Raindrops".
    const auto query = searchBox.getText().trim().toLowerCase();
    visible.clear();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (query.isEmpty() || tracks[i].title.toLowerCase().contains (query) ||
            tracks[i].artist.toLowerCase().contains (query))
            visible.push_back ((int)i);

    // Row numbers change meaning with each filter, so an old selection could point at another
    // track. The list may call selectedRowsChanged() while it updates, which writes selected and
    // the button state; that is why selected is reset again afterwards and the button is disabled
    // last.
    selected = -1;
    list.updateContent();
    list.deselectAllRows();
    selected = -1;
    list.repaint();
    replaceButton.setEnabled (false);
    infoLabel.setText (trCount ((int)visible.size(), "%1 Track", "%1 Tracks") + separator +
                           tr ("Doppelklick ersetzt sofort"),
                       juce::dontSendNotification);
}

int ReplacementTrackDialog::getNumRows()
{
    return (int)visible.size();
}

void ReplacementTrackDialog::selectedRowsChanged (int row)
{
    // The list passes -1 when nothing is selected, so the range check also turns the button off
    // again.
    selected = row;
    replaceButton.setEnabled (row >= 0 && row < getNumRows());
}

void ReplacementTrackDialog::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // Takes the clicked row itself, so the choice does not depend on an earlier selection
    // callback.
    selected = row;
    choose();
}

void ReplacementTrackDialog::choose()
{
    // A row goes through visible to reach its track: with visible holding 4 and 9, row 1 chooses
    // tracks[9].
    if (selected < 0 || selected >= getNumRows())
        return;
    // Copied first: the owner may delete this dialog from either callback.
    const auto track = tracks[(size_t)visible[(size_t)selected]];
    auto cancel = onCancel;
    if (onChosen != nullptr)
        onChosen (track);
    if (cancel != nullptr)
        cancel();
}

void ReplacementTrackDialog::paintListBoxItem (int r, juce::Graphics& g, int w, int h, bool isSelected)
{
    // A list box may ask for a row number past the end of the model, so the row is checked before
    // it is used as an index.
    if (r < 0 || r >= getNumRows())
        return;
    const auto& t = tracks[(size_t)visible[(size_t)r]];
    if (isSelected)
    {
        g.setColour (setcreator::accent.withAlpha (selectedRowAlpha));
        g.fillRect (0, 0, w, h);
    }
    else if (r % 2 == 1)
    {
        g.setColour (theme::colour (theme::backgroundPanel).withAlpha (oddRowAlpha));
        g.fillRect (0, 0, w, h);
    }

    // The tempo and key block gets its width first and the texts share the rest. For a row of 612
    // by 38, d is 594, e 150 and x0 453: title and artist run from 9 to 453, the tempo to 535 and
    // the key to 603. The title takes 18 of the 34 usable pixels and the artist 16. In a row 100
    // wide, e takes all 82 and the texts get no width.
    const int hh = juce::jmax (h - 4, 0);
    const int d = juce::jmax (w - 18, 0);
    const int e = juce::jmin (d, rightBlockWidth);
    const int x0 = d - e + 9;
    const int lineH = juce::jmin (hh, titleLineHeight);

    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (t.title, 9, 2, d - e, lineH, juce::Justification::centredLeft, true);

    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (juce::Font (10.5f));
    g.drawText (t.artist, 9, 2 + lineH, d - e, hh - lineH, juce::Justification::centredLeft, true);
    const int tempoW = juce::jmin (e, tempoWidth);
    g.drawText (juce::String (t.bpm, 1) + " BPM", x0, 2, tempoW, hh, juce::Justification::centredRight, true);

    // An empty code means there is nothing to show for this key, so its column stays blank.
    const auto code = keyToWheelCode (t.key);
    if (code.isNotEmpty())
    {
        g.setColour (keyColour (t.key));
        g.drawText (code, x0 + tempoW, 2, e - tempoW, hh, juce::Justification::centredRight, true);
    }
}

void ReplacementTrackDialog::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
}

void ReplacementTrackDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // Each step is limited to the height still left, so in a small window later parts shrink to
    // nothing instead of going negative. The list is served last: at 610 high it gets 582 - 69 -
    // 61 = 452 pixels, eleven full rows and part of a twelfth.
    titleLabel.setBounds (area.removeFromTop (juce::jmin (titleHeight, area.getHeight())));
    area.removeFromTop (juce::jmin (titleGap, area.getHeight()));
    searchBox.setBounds (area.removeFromTop (juce::jmin (searchHeight, area.getHeight())));
    area.removeFromTop (juce::jmin (searchGap, area.getHeight()));

    auto buttons = area.removeFromBottom (juce::jmin (buttonHeight, area.getHeight()));
    replaceButton.setBounds (buttons.removeFromRight (juce::jmin (replaceWidth, buttons.getWidth())));
    buttons.removeFromRight (juce::jmin (buttonGap, buttons.getWidth()));
    cancelButton.setBounds (buttons.removeFromRight (juce::jmin (cancelWidth, buttons.getWidth())));

    area.removeFromBottom (juce::jmin (infoGap, area.getHeight()));
    infoLabel.setBounds (area.removeFromBottom (juce::jmin (infoHeight, area.getHeight())));
    area.removeFromBottom (juce::jmin (listGap, area.getHeight()));
    list.setBounds (area);
}
