/*
 * Lists the shows saved in a folder, loads the chosen one and sends its nodes to the connected
 * displays, either by a running player or by hand. Both ways end in takeNodeLive, which claims an
 * output for each target display and records the display in liveDisplays; stopShow later gives
 * those back. startShow only arms the player: timerCallback measures the elapsed time, advances
 * the player with the analyser's counts and takes a changed step live. Ids in the two combo boxes
 * are list indices plus one, because id 0 means that nothing is selected.
 */
#include "vfx/workspace/VfxMiniLivePanel.h"

#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/OutputRouting.h"
#include "vfx/engine/output/VfxBlackoutWindow.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/workspace/ShowFiles.h"
#include "vfx/workspace/ShowRecipes.h"

#include <algorithm>
#include <cmath>

namespace vfx
{
namespace
{
constexpr juce::uint8 accentButtonAlpha = 64, targetOnAlpha = 191, backgroundAlpha = 224;
constexpr float headerFontHeight = 10.5f, frameCorner = 5.0f;
constexpr int inset = 8, statusHeight = 22, statusGap = 4, headerRowHeight = 18, boxRowHeight = 26;
constexpr int boxGap = 8, buttonRowGap = 8, buttonRowHeight = 28, buttonGap = 4, studioRowGap = 5;
constexpr int minStudioWidth = 104, maxStudioWidth = 136, studioGap = 8, outputsGap = 8,
              outputsHeaderHeight = 16;
constexpr int outputsHeaderGap = 4, cellGap = 6, minCellHeight = 52, maxCellHeight = 62;
constexpr int targetHeight = 28, blackoutTop = 33, blackoutMaxHeight = 24, blackoutWidth = 86;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}

// Slots count from 0; slot 0 and any value outside 1 to 3 get deckA.
const theme::ColourToken& slotColour (int slot)
{
    switch (slot)
    {
    case 1:
        return theme::deckB;
    case 2:
        return theme::deckC;
    case 3:
        return theme::deckD;
    default:
        return theme::deckA;
    }
}

// Times at or before the epoch, which is also what a file without a readable date reports, become
// 0, so such files sort behind the dated ones.
juce::Time modificationTime (const juce::File& file)
{
    const auto time = file.getLastModificationTime();
    return time.toMilliseconds() > 0 ? time : juce::Time (0);
}
} // namespace

juce::File VfxMiniLivePanel::defaultShowsFolder()
{
    return settings::kelvoDataFolder().getChildFile ("VFX").getChildFile ("shows");
}

VfxMiniLivePanel::VfxMiniLivePanel (VfxEngine& visualEngine)
    : VfxMiniLivePanel (
          visualEngine, defaultShowsFolder(), [] { return juce::Time::getMillisecondCounterHiRes(); },
          DisplayProvider::desktop())
{
}

// The engine and the display provider are kept by reference and must outlive the panel. The clock
// has to count in milliseconds, since timerCallback multiplies its differences by 0.001.
VfxMiniLivePanel::VfxMiniLivePanel (VfxEngine& visualEngine, juce::File folder, Clock clockMs,
                                    const DisplayProvider& displayProvider)
    : engine (visualEngine), showsFolder (std::move (folder)), clock (std::move (clockMs)),
      displays (displayProvider)
{
    for (auto* box : { &showsBox, &nodeBox })
        box->setColour (juce::ComboBox::backgroundColourId, col (theme::insetBox));
    showsBox.onChange = [this]
    {
        // While a list is being rebuilt the change is ignored; refreshShowList loads the resulting
        // choice itself.
        if (!suppressComboEvents)
            loadSelectedShow();
    };
    nodeBox.onChange = [this]
    {
        if (suppressComboEvents || nodeBox.getSelectedId() <= 0)
            return;
        // Id 3 means show.items[2]. The running show is stopped first, so that its player does not
        // step away from the node chosen by hand and the displays of the previous node are given
        // back.
        const auto index = nodeBox.getSelectedId() - 1;
        stopShow();
        takeNodeLive (index);
    };

    playButton.setButtonText (tr ("▶ PLAY"));
    playButton.setColour (juce::TextButton::buttonColourId,
                          col (theme::accentPrimary).withAlpha (accentButtonAlpha));
    playButton.setColour (juce::TextButton::textColourOffId, col (theme::accentPrimary));
    const std::pair<juce::TextButton*, juce::String> plain[] = { { &stopButton, tr ("■ STOP") },
                                                                 { &nextButton, tr ("▶| NEXT") },
                                                                 { &showsButton, tr ("⟲ SHOWS") },
                                                                 { &studioButton, tr ("VFX-STUDIO") } };
    for (const auto& [button, text] : plain)
    {
        button->setButtonText (text);
        button->setColour (juce::TextButton::buttonColourId, col (theme::backgroundPanel));
        button->setColour (juce::TextButton::textColourOffId, col (theme::textPrimary));
    }
    playButton.onClick = [this] { startShow(); };
    stopButton.onClick = [this] { stopShow(); };
    nextButton.onClick = [this] { nextNode(); };
    showsButton.onClick = [this] { refreshShowList(); };
    studioButton.onClick = [this]
    {
        if (onOpenStudio != nullptr)
            onOpenStudio();
    };

    routingToggle.setButtonText (tr ("Routing der Show verwenden"));
    // Starts on, which is why the target buttons are disabled further down: targetDisplaysFor
    // ignores them while the show's own routing is used.
    routingToggle.setToggleState (true, juce::dontSendNotification);
    routingToggle.onClick = [this]
    {
        for (auto& button : targetButtons)
            button.setEnabled (!routingToggle.getToggleState());
    };

    const std::pair<juce::Label*, juce::String> headers[] = { { &showHeader, tr ("GESPEICHERTE SHOW") },
                                                              { &nodeHeader, tr ("AKTUELLER NODE") },
                                                              { &outputsHeader, tr ("LIVE-AUSGÄNGE") } };
    for (const auto& [label, text] : headers)
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, col (theme::textSecondary));
        label->setFont (juce::Font (headerFontHeight, juce::Font::bold));
    }
    status.setColour (juce::Label::textColourId, col (theme::accentPrimary));
    status.setJustificationType (juce::Justification::centredLeft);

    for (int i = 0; i < slots; ++i)
    {
        auto& target = targetButtons[(size_t)i];
        // A placeholder text; refreshDisplayButtons replaces it with the display's number and
        // label.
        target.setButtonText (tr ("ZIEL ") + juce::String (i + 1));
        target.setClickingTogglesState (true);
        target.setColour (juce::TextButton::buttonOnColourId, col (slotColour (i)).withAlpha (targetOnAlpha));
        target.setEnabled (false);
        auto& black = blackoutButtons[(size_t)i];
        black.setButtonText (tr ("BLACK"));
        black.setClickingTogglesState (true);
        black.setColour (juce::TextButton::buttonOnColourId, col (theme::accentWarning));
        black.setTooltip (
            tr ("Display sofort schwarz schalten; Klick auf die schwarze Fläche hebt BLACK ebenfalls auf."));
        // The slot is captured by value because i is gone when the click arrives.
        black.onClick = [this, i] { toggleBlackout (i); };
    }

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &showsBox, &nodeBox, &playButton, &stopButton, &nextButton, &showsButton, &studioButton,
             &routingToggle, &showHeader, &nodeHeader, &status, &outputsHeader })
        addAndMakeVisible (c);
    for (int i = 0; i < slots; ++i)
    {
        addAndMakeVisible (targetButtons[(size_t)i]);
        addAndMakeVisible (blackoutButtons[(size_t)i]);
    }

    // The controls are set up by now, as loading the first show already writes the status, the
    // node list and the display buttons. The timer comes last, so its first tick finds a loaded
    // panel.
    refreshShowList();
    refreshDisplayButtons();
    startTimer (settings::daZoLowResMode.load() ? lowResourceTickMs : normalTickMs);
}

VfxMiniLivePanel::~VfxMiniLivePanel()
{
    // Ends the ticks before the members that the callback uses are destroyed.
    stopTimer();
}

void VfxMiniLivePanel::setStatus (const juce::String& text)
{
    status.setText (text, juce::dontSendNotification);
}

// Rereads the folder, sorts it and keeps the selection by displayed name, since indices shift when
// files come or go. It ends by loading the selected show, so a refresh also stops a running one.
void VfxMiniLivePanel::refreshShowList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto remembered = showsBox.getText();
    showFiles = ShowFiles (showsFolder).list();
    std::vector<std::pair<juce::int64, juce::File>> dated;
    for (const auto& file : showFiles)
        dated.emplace_back (modificationTime (file).toMilliseconds(), file);
    // The times were read once per file above, so the comparisons stay consistent even if a file
    // changes meanwhile. Files with equal times keep the order in which they were listed.
    std::stable_sort (dated.begin(), dated.end(),
                      [] (const auto& a, const auto& b) { return a.first > b.first; });
    showFiles.clearQuick();
    for (const auto& entry : dated)
        showFiles.add (entry.second);

    // Stays set until the function returns, so filling the box cannot trigger a second load
    // through its onChange.
    const juce::ScopedValueSetter<bool> quiet (suppressComboEvents, true);
    showsBox.clear (juce::dontSendNotification);
    int matched = 0;
    for (int i = 0; i < showFiles.size(); ++i)
    {
        const auto text = ShowFiles::displayName (showFiles[i]);
        // A file without a display name gets no item but still uses up its id: if the second of
        // three files is nameless, the ids are 1 and 3 and still lead to the right file.
        if (text.isEmpty())
            continue;
        showsBox.addItem (text, i + 1);
        if (text == remembered)
            matched = i + 1;
    }
    // Without a match the choice falls back to id 1, the newest file's place.
    if (!showFiles.isEmpty())
        showsBox.setSelectedId (matched > 0 ? matched : 1, juce::dontSendNotification);
    loadSelectedShow();
}

// Replaces the loaded show by the selected file. What is live belongs to the old show and is
// stopped before its nodes are dropped.
void VfxMiniLivePanel::loadSelectedShow()
{
    stopShow();
    const auto k = showsBox.getSelectedId() - 1;
    // With nothing selected the id is 0 and k becomes -1, which leaves an empty show and an empty
    // node list.
    if (k < 0 || k >= showFiles.size())
    {
        show = VfxPlaylist();
        rebuildNodeList();
        setStatus (tr ("Noch keine gespeicherte Show vorhanden."));
        return;
    }
    // A file that does not read as a show loads as an empty one.
    show = ShowFiles::load (showFiles[k]).value_or (VfxPlaylist());
    // The player works on its own copy, but takeNodeLive looks up the player's step index in show,
    // so both must hold the same items.
    player.show = show;
    rebuildNodeList();
    setStatus (trCount ((int)show.items.size(), "%1 Node bereit", "%1 Nodes bereit"));
}

void VfxMiniLivePanel::rebuildNodeList()
{
    const juce::ScopedValueSetter<bool> quiet (suppressComboEvents, true);
    nodeBox.clear (juce::dontSendNotification);
    for (int i = 0; i < (int)show.items.size(); ++i)
    {
        const auto& item = show.items[(size_t)i];
        // Overlay kind 1 is an image and 2 a text; every other kind is listed as a shader.
        const auto kind = item.overlay.kind == 1   ? tr ("Bild")
                          : item.overlay.kind == 2 ? tr ("Text")
                                                   : tr ("Shader");
        nodeBox.addItem (juce::String (i + 1) + ". " + kind + juce::String::fromUTF8 (" · ") + item.label,
                         i + 1);
    }
    // An index into the previous show would point at an unrelated node.
    currentNode = -1;
}

// Puts nothing on a display itself. It resets the player to the first item, and a following timer
// tick takes the step live that advance reports.
void VfxMiniLivePanel::startShow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (show.items.empty())
    {
        setStatus (tr ("Show ist leer."));
        return;
    }
    // A node taken by hand leaves displays live while the player stands still, so both conditions
    // are needed to begin from a clean state.
    if (player.playing || !liveDisplays.empty())
        stopShow();
    // Play is the user's own: it opens the show's displays again, also those closed before.
    engine.outputManager->forgetClosedByUser();
    // The show steps on the analyser's beats and its visuals react to the music, also when the
    // studio was never opened.
    engine.startAudioAnalysis();
    player.show = show;
    player.startPending = true;
    // A skip requested in an earlier run must not jump over the first node of this one.
    player.skipRequested = false;
    player.currentIndex = 0;
    player.passCount = 0;
    player.playing = true;
    currentNode = -1;
    // Makes the first step count from Play and not from the last tick before it.
    lastTickMs = clock();
    playButton.setButtonText (tr ("◉ LIVE"));
    setStatus (tr ("Show läuft"));
}

// Ends the player and gives back the displays taken since the last stop. With nothing live it
// still resets the state and the buttons but leaves the status text alone, so it can be called
// before every load or start.
void VfxMiniLivePanel::stopShow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    player.playing = false;
    auto& outputs = *engine.outputManager;
    const bool hadLive = !liveDisplays.empty();
    for (const int display : liveDisplays)
    {
        // The overlay is emptied while the output is looked up by its display; a negative index
        // means that there is none to empty. The claim made with true, true in takeNodeLive is
        // then withdrawn.
        if (const auto index = findDisplayOutput (outputs.outputs, display, {}); index >= 0)
            outputs.setOverlay (outputs.outputs[(size_t)index].id, ShowOverlay());
        outputs.claimDisplay (display, false, false);
    }
    liveDisplays.clear();
    playButton.setButtonText (tr ("▶ PLAY"));
    // Has to be asked before currentNode is reset, or a node that reached no display would end
    // without a message.
    if (currentNode >= 0 || hadLive)
        setStatus (tr ("Show gestoppt – alle Ausgänge aus"));
    currentNode = -1;
    refreshDisplayButtons();
}

// Returns zero-based display indices. With the show's routing and two displays, a target of 1
// gives { 1 }, while -1 or 5 names no connected display and gives { 0, 1 }. Without that routing
// the pressed target buttons decide.
std::vector<int> VfxMiniLivePanel::targetDisplaysFor (const PlaylistItem& item) const
{
    const auto count = (int)enumerateDisplays (displays).size();
    std::vector<int> list;
    if (routingToggle.getToggleState())
    {
        if (item.targetDisplay >= 0 && item.targetDisplay < count)
            return { item.targetDisplay };
        for (int d = 0; d < count; ++d)
            list.push_back (d);
        return list;
    }
    // The bound leaves out a button that is still pressed although its display is gone.
    for (int i = 0; i < std::min (count, slots); ++i)
        if (targetButtons[(size_t)i].getToggleState())
            list.push_back (i);
    // With no button pressed the first display is used; with no display at all the list stays
    // empty and nothing is claimed.
    if (list.empty() && count > 0)
        list.push_back (0);
    return list;
}

// Wraps a shader node in a scene with a single layer. Layer and instance get fresh ids on each
// call, so the same node on two displays runs as two separate instances, while the scene id stays
// fixed for each output.
VisualScene VfxMiniLivePanel::makeNodeScene (const PlaylistItem& item, const juce::String& outputId)
{
    VisualScene scene;
    scene.id = "mini-live:" + outputId;
    scene.name = "Mini Live";
    SceneLayer layer;
    layer.id = juce::Uuid().toDashedString();
    layer.instance.id = juce::Uuid().toDashedString();
    layer.instance.scriptId = item.scriptId;
    layer.instance.params = item.params;
    if (item.source.isNotEmpty())
    {
        // An item that carries its own source hands it over as pinned; otherwise the script id
        // alone names the shader.
        layer.instance.isfSource = item.source;
        layer.instance.pinnedSource = true;
    }
    scene.layers.push_back (std::move (layer));
    return scene;
}

// Sends one node to its displays, for the player's steps as well as for a choice by hand. An index
// out of range, or a node with neither script nor overlay, changes nothing, so the picture before
// it stays.
void VfxMiniLivePanel::takeNodeLive (int index, bool byShow)
{
    if (index < 0 || index >= (int)show.items.size())
        return;
    const auto item = show.items[(size_t)index];
    const bool overlay = showrecipes::hasOverlayContent (item);
    if (item.scriptId.isEmpty() && !overlay)
        return;

    // A node taken by hand gets here without startShow, and its visuals need the analyser too.
    engine.startAudioAnalysis();
    auto& outputs = *engine.outputManager;
    // An image or text of the previous node would otherwise stay on top of the next one.
    outputs.clearOverlays();
    for (const int display : targetDisplaysFor (item))
    {
        // The show's own steps leave an output the user closed closed; a node the user takes
        // opens it.
        if (byShow && outputs.isClosedByUser (display))
            continue;
        const auto id = outputs.claimDisplay (display, true, true);
        // An empty id means that no output was obtained; the display is then not recorded, so
        // stopShow will not release it.
        if (id.isEmpty())
            continue;
        // The set grows over the run: if node 1 used display 0 and node 2 uses display 1, it holds
        // both and stopShow gives back both.
        liveDisplays.insert (display);
        if (overlay)
        {
            auto shown = item.overlay;
            // An overlay has no scene transition, so the node's transition time becomes its
            // fade-in.
            shown.fadeInSeconds = (float)item.transitionSeconds;
            outputs.setOverlay (id, shown);
        }
        else
            outputs.startOutputTransition (id, makeNodeScene (item, id), item.transition,
                                           item.transitionSeconds);
    }
    currentNode = index;
    const juce::ScopedValueSetter<bool> quiet (suppressComboEvents, true);
    // Lets the box follow the player without the change being taken for a user's choice, which
    // would stop the show.
    nodeBox.setSelectedId (index + 1, juce::dontSendNotification);
    setStatus (tr ("LIVE: ") + item.label);
}

// During playback it only leaves a request for the player, which reads it on a later tick.
// Otherwise it takes the next node directly and wraps round: from -1 to 0, and with three nodes
// from 2 to (2 + 1) % 3 = 0.
void VfxMiniLivePanel::nextNode()
{
    if (player.playing)
    {
        if (!player.show.items.empty())
            player.skipRequested = true;
        return;
    }
    if (!show.items.empty())
        takeNodeLive ((currentNode + 1) % (int)show.items.size());
}

// A display without a blackout window counts as not blacked out.
bool VfxMiniLivePanel::isBlackedOut (int display) const
{
    const auto* window = engine.outputManager->getBlackoutWindow (display);
    return window != nullptr && window->isVisible();
}

void VfxMiniLivePanel::toggleBlackout (int slot)
{
    // The window is asked, not the button: the click has already flipped the button's state, and
    // the blackout may have been lifted on the black area itself. The refresh then sets the button
    // to match.
    engine.outputManager->setDisplayBlackout (slot, !isBlackedOut (slot));
    refreshDisplayButtons();
}

// Brings labels, visibility and blackout state in line with the displays connected now. Buttons of
// missing displays are hidden but keep their pressed state.
void VfxMiniLivePanel::refreshDisplayButtons()
{
    const auto list = enumerateDisplays (displays);
    for (int i = 0; i < slots; ++i)
    {
        const bool shown = i < (int)list.size();
        auto& target = targetButtons[(size_t)i];
        auto& black = blackoutButtons[(size_t)i];
        target.setVisible (shown);
        black.setVisible (shown);
        if (!shown)
            continue;
        target.setButtonText (juce::String (i + 1) + juce::String::fromUTF8 (" · ") + list[(size_t)i].label);
        const bool blacked = isBlackedOut (i);
        black.setEnabled (true);
        black.setTooltip (
            tr ("Display sofort schwarz schalten; Klick auf die schwarze Fläche hebt BLACK ebenfalls auf."));
        black.setButtonText (blacked ? tr ("BLACK AUS") : tr ("BLACK"));
        black.setToggleState (blacked, juce::dontSendNotification);
    }
}

void VfxMiniLivePanel::timerCallback()
{
    const auto now = clock();
    // After 50 ms the step is 0.05 s, after a gap of 2000 ms it is capped at 0.25 s, and a clock
    // that went backwards gives 0. Before any earlier tick exists, firstStepSeconds is used.
    const auto seconds =
        lastTickMs > 0.0 ? juce::jlimit (0.0, maxStepSeconds, (now - lastTickMs) * 0.001) : firstStepSeconds;
    // Recorded on idle ticks as well, so idle time is not counted when the player starts.
    lastTickMs = now;
    if (player.playing)
    {
        FeatureSnapshot snapshot;
        engine.getFeatureSnapshot (snapshot);
        const auto step = player.advance (seconds, snapshot.beatCount, snapshot.barCount);
        if (step.changed)
            takeNodeLive (step.index, true);
        // The player clears its flag when advance reaches the end of the show; the displays are
        // then given back here.
        if (!player.playing)
            stopShow();
    }
    // Enumerating the displays on each tick is not needed; every 20th means once a second at the
    // 50 ms period.
    if (++tickCount % ticksPerDisplayRefresh == 0)
        refreshDisplayButtons();
}

void VfxMiniLivePanel::resized()
{
    auto area = getLocalBounds().reduced (inset);
    const auto w = area.getWidth();
    // The status line is cut off the bottom first, so it keeps its place while the rows above use
    // up the rest.
    status.setBounds (area.removeFromBottom (statusHeight));
    area.removeFromBottom (statusGap);

    auto headers = area.removeFromTop (headerRowHeight);
    showHeader.setBounds (headers.removeFromLeft (w / 2));
    nodeHeader.setBounds (headers);
    auto boxes = area.removeFromTop (boxRowHeight);
    // The 4 is half of boxGap: a width of 300 gives 146, a gap of 8 and 146.
    showsBox.setBounds (boxes.removeFromLeft (std::min (w, w / 2 - 4)));
    boxes.removeFromLeft (boxGap);
    nodeBox.setBounds (boxes);

    area.removeFromTop (buttonRowGap);
    auto buttons = area.removeFromTop (buttonRowHeight);
    // Four buttons share the width left by three gaps: (300 - 12) / 4 = 72.
    const auto buttonWidth = std::max (1, (w - 3 * buttonGap) / 4);
    for (auto* button : { &playButton, &stopButton, &nextButton, &showsButton })
    {
        button->setBounds (buttons.removeFromLeft (buttonWidth));
        buttons.removeFromLeft (buttonGap);
    }
    area.removeFromTop (studioRowGap);
    auto studioRow = area.removeFromTop (buttonRowHeight);
    studioButton.setBounds (
        studioRow.removeFromLeft (std::min (w, juce::jlimit (minStudioWidth, maxStudioWidth, w / 3))));
    studioRow.removeFromLeft (studioGap);
    routingToggle.setBounds (studioRow);

    area.removeFromTop (outputsGap);
    outputsHeader.setBounds (area.removeFromTop (outputsHeaderHeight));
    area.removeFromTop (outputsHeaderGap);

    // At least one cell is assumed even without a display, which keeps cols from becoming zero in
    // the divisions below. Three displays give two columns and (3 + 2 - 1) / 2 = 2 rows.
    const auto n = std::max (1, std::min ((int)enumerateDisplays (displays).size(), slots));
    const auto cols = std::min (n, 2);
    const auto rows = (n + cols - 1) / cols;
    // One gap fewer than there are columns: with w = 300 and two columns, (300 - 12 + 6) / 2 =
    // 147.
    const auto cellWidth = (w - cellGap * cols + cellGap) / cols;
    const auto cellHeight =
        juce::jlimit (minCellHeight, maxCellHeight, (area.getHeight() - cellGap * rows + cellGap) / rows);
    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<int> cell (area.getX() + (i % cols) * (cellWidth + cellGap),
                                         area.getY() + (i / cols) * (cellHeight + cellGap), cellWidth,
                                         cellHeight);
        targetButtons[(size_t)i].setBounds (cell.withHeight (targetHeight));
        // Centres the blackout button below the target button. A cell 147 wide gives a side of 30
        // and a button of 87; a cell narrower than 86 gives no side, and the button fills it.
        const auto side = std::max (0, (cellWidth - blackoutWidth) / 2);
        blackoutButtons[(size_t)i].setBounds (
            cell.getX() + side, cell.getY() + blackoutTop, cellWidth - 2 * side,
            std::max (0, std::min (cellHeight - blackoutTop, blackoutMaxHeight)));
    }
}

void VfxMiniLivePanel::paint (juce::Graphics& g)
{
    g.fillAll (col (theme::backgroundPrimary).withAlpha (backgroundAlpha));
    g.setColour (col (theme::borderSubtle));
    // The half-pixel inset keeps the one-pixel line inside the component.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), frameCorner, 1.0f);
}
} // namespace vfx
