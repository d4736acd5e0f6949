// Monitor tiles: one per display, showing what its output shows, with on/off, blackout and test
// picture, drops of visual cards, the tile menu (still or live preview, output quality), and the
// big display numbers of "⟲ Erkennen".

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/OutputRouting.h"
#include "vfx/engine/output/VfxBlackoutWindow.h"
#include "vfx/engine/shader/IsfMetadata.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

#include <algorithm>

namespace vfx
{
namespace
{
// Rows this low or lower are never used to squeeze the tiles: layoutTiles then keeps the 16:9
// height and lets the container grow past the viewport, so the user scrolls instead.
constexpr int minTileGrowHeight = 70;
constexpr int tileButtonMaxOn = 46;
constexpr int tileButtonMaxTest = 60;
constexpr int tileButtonTextPadding = 12;
// The live preview is a child and is painted over the tile's own drawing. It starts below the
// label line, which textAreas ends at y = 22, so the label, the frame figures and the status dot
// stay visible above it.
constexpr int livePreviewTop = 24;
constexpr juce::uint8 identifyAlpha = 230;
constexpr float identifyFontShare = 0.24f;
constexpr float identifyMinFont = 48.0f, identifyMaxFont = 240.0f;
// Both limits are exclusive: 7.9 ms is shown in green, 8.0 ms already in the warning colour and
// 16.0 ms in the danger colour.
constexpr float fastFrameMs = 8.0f, slowFrameMs = 16.0f;
constexpr float minShownFps = 0.5f;

// The ids start at 1 because a JUCE popup menu reports 0 when it is closed without a choice. That
// 0 falls into the default branch of showTileMenu and changes nothing.
enum TileMenuItem
{
    stillItem = 1,
    liveItem = 2,
    globalQualityItem = 10,
    fullQualityItem = 11,
    threeQuarterQualityItem = 12,
    halfQualityItem = 13
};

juce::Colour green()
{
    return juce::Colour (VfxLiveWorkspace::liveGreen);
}
} // namespace

// Joins label and size of each display, in list order, into one string that can be compared with
// displayKey. Two equal keys mean that labels, sizes and order are the same, so the tiles still
// match the displays.
juce::String VfxLiveWorkspace::displayLayoutKey() const
{
    juce::String key;
    for (const auto& d : enumerateDisplays (displays))
        key << d.label << d.width << "x" << d.height << ";";
    return key;
}

// The old tiles go first, so no pointer to a Tile may be kept across this call. The new ones take
// their index from the display list; refreshTiles then fills in their content, and layoutTiles
// gives them their bounds, which also places any live preview made in between.
void VfxLiveWorkspace::rebuildTiles()
{
    JUCE_ASSERT_MESSAGE_THREAD
    tiles.clear();
    const auto list = enumerateDisplays (displays);
    for (int i = 0; i < (int)list.size(); ++i)
        tileContainer.addAndMakeVisible (tiles.add (new Tile (*this, i)));
    displayKey = displayLayoutKey();
    refreshTiles();
    layoutTiles();
}

// The last layer of a scene counts as the top one. The result is empty when the display has no
// output, or when its output has no scene or no layers; whether the output is enabled plays no
// part.
juce::String VfxLiveWorkspace::topVisualOf (int displayIndex) const
{
    auto& outputs = *engine.outputManager;
    const int k = findDisplayOutput (outputs.outputs, displayIndex, {});
    if (k < 0)
        return {};
    if (const auto* scene = outputs.findOutputScene (outputs.outputs[(size_t)k].id);
        scene != nullptr && !scene->layers.empty())
        return scene->layers.back().instance.scriptId;
    return {};
}

// Reads the state afresh from the output manager and changes nothing. A disabled output still
// reports its visual, so an "off" tile can name what it would show, but its status is left at the
// default.
VfxLiveWorkspace::TileState VfxLiveWorkspace::tileStateOf (int displayIndex) const
{
    TileState state;
    auto& outputs = *engine.outputManager;
    if (const int k = findDisplayOutput (outputs.outputs, displayIndex, {}); k >= 0)
    {
        const auto& output = outputs.outputs[(size_t)k];
        state.outputOn = output.enabled;
        if (const auto* scene = outputs.findOutputScene (output.id);
            scene != nullptr && !scene->layers.empty())
        {
            state.visualId = scene->layers.back().instance.scriptId;
            // The id is kept even if the repository no longer knows the script; only the name
            // stays empty then.
            if (const auto* visual = engine.repository->findScript (state.visualId))
                state.visualName = shownName (*visual);
        }
        // The status codes are 1 for a normal picture, 2 for blackout and 3 for the test picture.
        // Blackout is asked first, so an output with both flags set counts as 2.
        if (output.enabled)
            state.status = output.blackout ? 2 : output.testPattern ? 3 : 1;
    }
    return state;
}

// Compares what the tiles last took over in refreshTiles with the present state of the outputs.
// Labels and resolutions are not compared, as displayLayoutKey covers those. With no tiles the
// answer is true.
bool VfxLiveWorkspace::tilesFollowOutputs() const
{
    return std::all_of (tiles.begin(), tiles.end(),
                        [this] (const Tile* tile)
                        {
                            const auto state = tileStateOf (tile->displayIndex);
                            return state.outputOn == tile->outputOn && state.status == tile->status &&
                                   state.visualId == tile->visualId && state.visualName == tile->visualName;
                        });
}

// Updates the present tiles in place and neither adds nor removes any. If the display list has
// become shorter, a tile beyond its end falls back to a plain name, index 2 becoming "Monitor 3",
// and shows no resolution.
void VfxLiveWorkspace::refreshTiles()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto list = enumerateDisplays (displays);
    for (auto* tile : tiles)
    {
        const int i = tile->displayIndex;
        const bool known = juce::isPositiveAndBelow (i, (int)list.size());
        tile->label = known ? list[(size_t)i].label : "Monitor " + juce::String (i + 1);
        tile->resolution = known
                               ? juce::String (list[(size_t)i].width) + juce::String::fromUTF8 ("\xc3\x97") +
                                     juce::String (list[(size_t)i].height)
                               : juce::String();
        const auto state = tileStateOf (i);
        tile->visualName = state.visualName;
        tile->visualId = state.visualId;
        tile->status = state.status;
        tile->outputOn = state.outputOn;
        // The caption names what the next click does, not the present state: a tile whose output
        // is on reads "Aus".
        tile->onOffButton.setButtonText (tile->outputOn ? tr ("Aus") : tr ("An"));
        tile->onOffButton.setColour (juce::TextButton::textColourOffId,
                                     tile->outputOn ? green() : theme::colour (theme::textSecondary));

        // Making or dropping a GL preview stalls the message thread for a render pass (the
        // framework renders every context on one shared thread), so it happens only when the
        // wanted state changes; an existing preview only gets its source and values.
        juce::String source;
        juce::var params;
        // tilePreviewSource stands last because it copies and syncs a whole scene; the cheap tests
        // spare that work for tiles without a live preview. It also fills source and params, which
        // are used below only when it returned true.
        const bool wanted = livePreviewDisplays.count (i) != 0 && tile->outputOn && tile->status == 1 &&
                            tilePreviewSource (i, source, params);
        if (wanted)
        {
            if (tile->livePreview == nullptr)
            {
                tile->livePreview = std::make_unique<VfxPreviewComponent>();
                tile->livePreview->setFeatureProvider (featureProvider);
                // The preview must let clicks through, or it would swallow the tile's selection
                // click and the right click that opens the menu.
                tile->livePreview->setInterceptsMouseClicks (false, false);
                tile->addAndMakeVisible (*tile->livePreview);
                // Adding a child does not change the tile's own size, so JUCE would not call
                // resized() by itself and the new preview would stay without bounds.
                tile->resized();
            }
            tile->livePreview->setSource (source);
            tile->livePreview->setStaticUniforms (
                isf::buildStaticUniforms (isf::parseMetadata (source), params));
        }
        else if (tile->livePreview != nullptr)
        {
            tile->removeChildComponent (tile->livePreview.get());
            tile->livePreview.reset();
        }
        tile->repaint();
    }
}

// The first enabled output of the display whose scene has layers decides; disabled outputs and
// those without a scene are passed over. The caller may use source and params only if the result
// is true, since an empty shader source counts as a failure.
bool VfxLiveWorkspace::tilePreviewSource (int displayIndex, juce::String& source, juce::var& params) const
{
    auto& outputs = *engine.outputManager;
    for (const auto& output : outputs.outputs)
    {
        if (output.displayIndex != displayIndex || !output.enabled)
            continue;
        const auto* scene = outputs.findOutputScene (output.id);
        if (scene == nullptr || scene->layers.empty())
            continue;
        // The sync works on a copy, so asking for a preview does not alter the scene held by the
        // manager. The layers are tested again afterwards because back() on an empty list is
        // undefined.
        auto copy = *scene;
        engine.syncSceneWithRepository (copy);
        if (copy.layers.empty())
            return false;
        source = copy.layers.back().instance.isfSource;
        params = copy.layers.back().instance.params;
        return source.isNotEmpty();
    }
    return false;
}

void VfxLiveWorkspace::layoutTiles()
{
    const int n = tiles.size();
    // The scroll bar's width is left out even when no bar is needed, so the columns keep their
    // width when it appears. The minimum of 1 covers a viewport that has no size yet.
    const int W = juce::jmax (1, tileViewport.getWidth() - tileViewport.getScrollBarThickness());
    const int H = juce::jmax (1, tileViewport.getHeight());
    if (n == 0)
    {
        tileContainer.setSize (W, H);
        return;
    }
    // One tile gets one column, up to four get 2, up to nine get 3, and more get 4. The rows are
    // rounded up: 5 tiles give 3 columns and (5 + 3 - 1) / 3 = 2 rows.
    const int c = n <= 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
    const int r = (n + c - 1) / c;
    // There is one gap fewer than there are columns, so c * tw + (c - 1) * tileGap fills W. The
    // height is a 16:9 picture on top of the button bar.
    int tw = (W - tileGap * c + tileGap) / c;
    int th = tileBarHeight + tw * 9 / 16;
    // This is the row height at which all rows just fit the viewport. If it is smaller than the
    // wanted height, but not too small, the tiles shrink to it and the width follows the picture:
    // 90 pixels above the bar allow a width of 160.
    const int g = (H - tileGap * r + tileGap) / juce::jmax (1, r);
    if (g < th && g > minTileGrowHeight)
    {
        th = g;
        tw = juce::jmin (tw, (g - tileBarHeight) * 16 / 9);
    }
    // Centres the grid when the tiles were narrowed; when it fills the width, this comes to the
    // left edge.
    const int x0 = juce::jmax (0, (W - c * (tw + tileGap) + tileGap) / 2);
    for (int i = 0; i < n; ++i)
        tiles[i]->setBounds (x0 + (tw + tileGap) * (i % c), (th + tileGap) * (i / c), tw, th);
    tileContainer.setSize (W, juce::jmax (H, r * (th + tileGap) - tileGap));
}

void VfxLiveWorkspace::showTileMenu (int displayIndex)
{
    const bool live = livePreviewDisplays.count (displayIndex) != 0;
    // Zero stands for the global setting and is also what a display without an output gets. As in
    // setOutputQuality, the first output of the display counts, so the tick shows the value that a
    // choice here would replace.
    int quality = 0;
    for (const auto& output : engine.outputManager->outputs)
        if (output.displayIndex == displayIndex)
        {
            quality = output.renderScalePct;
            break;
        }
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("Kachel-Vorschau"));
    menu.addItem (stillItem, tr ("Standbild (~2-4 fps)"), true, !live);
    menu.addItem (liveItem, tr ("Live (GL, flüssig)"), true, live);
    juce::PopupMenu qualityMenu;
    qualityMenu.addItem (globalQualityItem, tr ("Global (Einstellungen)"), true, quality == 0);
    qualityMenu.addItem (fullQualityItem, tr ("100 % (scharf)"), true, quality == 100);
    qualityMenu.addItem (threeQuarterQualityItem, "75 %", true, quality == 75);
    qualityMenu.addItem (halfQualityItem, tr ("50 % (sparsam)"), true, quality == 50);
    menu.addSubMenu (tr ("Ausgabequalität (Monitor)"), qualityMenu);

    // The choice arrives later, when the workspace may be gone or its tiles rebuilt. The callback
    // therefore holds a SafePointer to the workspace and the plain display index, but no tile.
    const juce::Component::SafePointer<VfxLiveWorkspace> safeThis (this);
    dialogs->showMenu (menu,
                       [safeThis, displayIndex] (int result)
                       {
                           auto* self = safeThis.getComponent();
                           if (self == nullptr)
                               return;
                           switch (result)
                           {
                           case stillItem:
                               self->setTileLivePreview (displayIndex, false);
                               break;
                           case liveItem:
                               self->setTileLivePreview (displayIndex, true);
                               break;
                           case globalQualityItem:
                               self->setOutputQuality (displayIndex, 0);
                               break;
                           case fullQualityItem:
                               self->setOutputQuality (displayIndex, 100);
                               break;
                           case threeQuarterQualityItem:
                               self->setOutputQuality (displayIndex, 75);
                               break;
                           case halfQualityItem:
                               self->setOutputQuality (displayIndex, 50);
                               break;
                           default:
                               break;
                           }
                       });
}

// The wish is stored per display index in the workspace, not in the tile, so it outlives a
// rebuild. It also stays while the output is off or blacked out: refreshTiles drops the preview
// then and makes it again once the output shows its picture.
void VfxLiveWorkspace::setTileLivePreview (int displayIndex, bool live)
{
    if (live)
        livePreviewDisplays.insert (displayIndex);
    else
        livePreviewDisplays.erase (displayIndex);
    refreshTiles();
}

void VfxLiveWorkspace::setOutputQuality (int displayIndex, int percent)
{
    auto& outputs = *engine.outputManager;
    for (const auto& output : outputs.outputs)
        if (output.displayIndex == displayIndex)
        {
            // The change is made on a copy and handed to updateOutput. The loop ends straight
            // after, so it never steps on through a list that the call was free to change.
            auto copy = output;
            copy.renderScalePct = percent;
            outputs.updateOutput (copy);
            break;
        }
    refreshTiles();
}

// One output sets the direction and all enabled outputs of the display follow it. If the one found
// by findDisplayOutput has no test picture while a second one does, both end up with it on.
void VfxLiveWorkspace::toggleTestPattern (int displayIndex)
{
    auto& outputs = *engine.outputManager;
    const int k = findDisplayOutput (outputs.outputs, displayIndex, {});
    const bool on = !(k >= 0 && outputs.outputs[(size_t)k].enabled && outputs.outputs[(size_t)k].testPattern);
    bool any = false;
    for (auto& output : outputs.outputs)
        if (output.displayIndex == displayIndex && output.enabled)
        {
            any = true;
            output.testPattern = on;
            // Blackout outranks the test picture in tileStateOf, so it has to be lifted for the
            // picture to count. Switching the test picture off does not bring the blackout back.
            if (on)
                output.blackout = false;
        }
    // The flags were written straight into the outputs, so refreshing the windows, saving and
    // telling the listener are done by hand here. With no enabled output nothing has changed and
    // all three are skipped.
    if (any)
    {
        outputs.refreshWindows();
        outputs.save();
        if (outputs.onChange != nullptr)
            outputs.onChange();
    }
    refreshTiles();
}

// Selection and target change at once, but claiming the display waits for a later message. The
// claim may rebuild the tiles through the manager's change callback, and the tile that received
// the drop is still running its itemDropped at this point.
void VfxLiveWorkspace::dropOnTile (const juce::String& visualId, int displayIndex)
{
    if (visualId.isEmpty())
        return;
    selectVisual (visualId);
    targetDisplay = displayIndex;
    const juce::WeakReference<VfxLiveWorkspace> weak (this);
    juce::MessageManager::callAsync (
        [weak, visualId, displayIndex]
        {
            auto* self = weak.get();
            if (self == nullptr)
                return;
            auto& outputs = *self->engine.outputManager;
            // An empty id means that no output could be claimed, so no scene is set. Unlike the
            // on/off button, a drop replaces a scene the output already has, and passes no
            // parameter values from the inspector.
            if (const auto id = outputs.claimDisplay (displayIndex, true, true); id.isNotEmpty())
                outputs.setOutputScene (id, makeLiveScene (visualId, {}, id, {}));
            self->refreshTiles();
        });
}

void VfxLiveWorkspace::identifyMonitors()
{
    identifyWindows.clear();
    const auto list = enumerateDisplays (displays);
    for (int i = 0; i < (int)list.size(); ++i)
    {
        const auto area = displays.totalArea (i).value_or (juce::Rectangle<int>());
        auto text = tr ("Display") + " " + juce::String (i + 1);
        if (list[(size_t)i].isPrimary)
            text << "\n" << tr ("(Primär)");
        auto label = std::make_unique<juce::Label> (juce::String(), text);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::backgroundColourId,
                          theme::colour (theme::accentPrimary).withAlpha (identifyAlpha));
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        // The font follows the height of the display within fixed limits: 600 pixels give 144,
        // 1080 would give 259.2 and is cut to 240, and a display without a known area gets 48.
        label->setFont (juce::Font (
            juce::jlimit (identifyMinFont, identifyMaxFont, identifyFontShare * (float)area.getHeight()),
            juce::Font::bold));
        auto* window =
            identifyWindows.add (new juce::DocumentWindow (tr ("Identifizieren"), juce::Colours::black, 0));
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        // The window takes over the label, hence the release(). The false keeps it from fitting
        // itself to its content, as its bounds are set to the whole display next.
        window->setContentOwned (label.release(), false);
        window->setBounds (area);
        window->setAlwaysOnTop (true);
        window->setVisible (true);
    }
    const juce::WeakReference<VfxLiveWorkspace> weak (this);
    juce::Timer::callAfterDelay (identifyMs,
                                 [weak]
                                 {
                                     if (auto* self = weak.get())
                                         self->identifyWindows.clear();
                                 });
}

//==============================================================================================
VfxLiveWorkspace::Tile::Tile (VfxLiveWorkspace& owner, int index) : workspace (owner), displayIndex (index)
{
    onOffButton.setButtonText (tr ("An"));
    blackoutButton.setButtonText (tr ("Blackout"));
    testButton.setButtonText (tr ("Testbild"));
    for (auto* b : { &onOffButton, &blackoutButton, &testButton })
    {
        b->setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
        b->setColour (juce::TextButton::textColourOffId, theme::colour (theme::textSecondary));
        addAndMakeVisible (b);
    }
    // Each handler may rebuild the tiles (through the manager's change callback), so it works on
    // the workspace only.
    auto& ws = workspace;
    const int d = displayIndex;
    onOffButton.onClick = [&ws, d]
    {
        auto& outputs = *ws.engine.outputManager;
        // Any enabled output on the display counts as "on", so the click then switches off;
        // otherwise it claims the display.
        const bool wanted = !outputs.hasEnabledOutput (d);
        const auto id = outputs.claimDisplay (d, wanted, false);
        if (!wanted)
            outputs.noteClosedByUser (d);
        // A scene is made only for an output that has none, so switching a display off and on
        // again keeps what it showed. The new scene takes the selected visual with the values now
        // set in the inspector.
        if (wanted && id.isNotEmpty() && ws.currentScriptId.isNotEmpty() &&
            outputs.findOutputScene (id) == nullptr)
            outputs.setOutputScene (id, makeLiveScene (ws.currentScriptId,
                                                       ws.parameterInspector.getParameterValues(), id,
                                                       ws.previewSource));
        ws.refreshTiles();
    };
    blackoutButton.onClick = [&ws, d]
    {
        auto& outputs = *ws.engine.outputManager;
        // The present state is read from the blackout window itself. A display that has no such
        // window yet counts as not blacked out, so the first click turns it on.
        const auto* window = outputs.getBlackoutWindow (d);
        outputs.setDisplayBlackout (d, !(window != nullptr && window->isVisible()));
        ws.refreshTiles();
    };
    testButton.onClick = [&ws, d] { ws.toggleTestPattern (d); };
}

// Any drag with a non-empty description is accepted, and dropOnTile takes that text as the id of a
// visual.
bool VfxLiveWorkspace::Tile::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().isNotEmpty();
}

void VfxLiveWorkspace::Tile::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void VfxLiveWorkspace::Tile::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void VfxLiveWorkspace::Tile::itemDropped (const SourceDetails& details)
{
    // JUCE may not call itemDragExit after a drop, so the hover frame has to be cleared here as
    // well.
    dragHover = false;
    repaint();
    workspace.dropOnTile (details.description.toString(), displayIndex);
}

void VfxLiveWorkspace::Tile::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        workspace.showTileMenu (displayIndex);
}

// A plain click makes this display the target. Drags, right clicks and clicks within the blackout
// or test button leave the target alone. All tiles are repainted because the former target has to
// lose its frame.
void VfxLiveWorkspace::Tile::mouseUp (const juce::MouseEvent& event)
{
    if (event.mouseWasDraggedSinceMouseDown() || event.mods.isRightButtonDown())
        return;
    const auto p = event.getEventRelativeTo (this).getPosition();
    if (blackoutButton.getBounds().contains (p) || testButton.getBounds().contains (p))
        return;
    workspace.targetDisplay = displayIndex;
    for (auto* tile : workspace.tiles)
        tile->repaint();
}

void VfxLiveWorkspace::Tile::resized()
{
    const int w = getWidth(), h = getHeight();
    const int bar = juce::jmin (h, tileBarHeight);
    const int y = h - bar + 4;
    const int bh = juce::jmax (0, bar - 8);
    const int avail = juce::jmax (0, w - 12);
    const int a = juce::jmin (avail / 3, tileButtonMaxOn, avail);
    // The test picture's button is wider where its caption needs it ("Тестовое изображение"),
    // as far as the blackout button keeps room for its own.
    const auto captionWidth = [this, bh] (juce::TextButton& button)
    {
        return getLookAndFeel().getTextButtonFont (button, bh).getStringWidth (button.getButtonText()) +
               tileButtonTextPadding;
    };
    const int rest = avail - a;
    // At width 212, avail is 200, the on/off button takes 46 and 154 remain. If the captions need
    // 64 for blackout and 110 for the test picture, room is 90 and the test button gets 90.
    // Blackout has 64 left, less a gap of 4.
    const int room =
        juce::jmax (juce::jmin (rest / 2, tileButtonMaxTest), rest - captionWidth (blackoutButton));
    const int t = juce::jmin (juce::jmax (tileButtonMaxTest, captionWidth (testButton)), room, rest);
    onOffButton.setBounds (6, y, a, bh);
    testButton.setBounds (6 + a + (avail - a - t), y, t, bh);
    blackoutButton.setBounds (6 + a, y, (avail - a - t) - juce::jmin (avail - a - t, 4), bh);
    if (livePreview != nullptr)
        livePreview->setBounds (0, livePreviewTop, w,
                                juce::jmax (0, juce::jmax (0, h - tileBarHeight) - livePreviewTop));
}

juce::Colour VfxLiveWorkspace::Tile::statusColour() const
{
    const auto secondary = theme::colour (theme::textSecondary);
    // An output that is off is shown faded whatever the status says, so this test comes before the
    // switch.
    if (!outputOn)
        return secondary.withAlpha ((juce::uint8)76);
    switch (status)
    {
    case 1:
        return green();
    case 2:
        return secondary;
    case 3:
        return theme::colour (theme::accentWarning);
    default:
        return secondary.withAlpha ((juce::uint8)102);
    }
}

// Only a normally shown picture has figures. An empty text tells paint that there are none, and
// the label then gets the whole line.
VfxLiveWorkspace::Tile::FrameText VfxLiveWorkspace::Tile::frameText() const
{
    if (status != 1)
        return {};
    const auto stats = workspace.engine.outputManager->getDisplayStats (displayIndex);
    return stats.valid ? frameTextFor (stats.fps, stats.frameMs) : FrameText{};
}

VfxLiveWorkspace::Tile::FrameText VfxLiveWorkspace::Tile::frameTextFor (float fps, float frameMs)
{
    if (fps <= minShownFps)
        return {};
    const auto colour = frameMs < fastFrameMs   ? green()
                        : frameMs < slowFrameMs ? theme::colour (theme::accentWarning)
                                                : theme::colour (theme::accentDanger);
    // At 59.6 fps and 12.34 ms this reads "60 fps  12.3 ms" in the warning colour.
    return { juce::String (juce::roundToInt (fps)) + " fps  " + juce::String (frameMs, 1) + " ms", colour };
}

// Works from sizes alone. An area left empty means there is no room, and paint can pass it on
// unchecked because drawFittedText draws nothing into an empty rectangle. The label comes first;
// if the off state and the detail line do not both fit, the detail line gives way.
VfxLiveWorkspace::Tile::TextAreas VfxLiveWorkspace::Tile::textAreas (int w, int h, bool withFigures,
                                                                     bool withState)
{
    constexpr int inset = 9, top = 6, labelHeight = 16, detailHeight = 14, stateHeight = 16;
    constexpr int dotSpace = 20, figuresWidth = 92, figuresGap = 6;
    TextAreas areas;
    const int ph = juce::jmax (0, h - juce::jmin (h, tileBarHeight));
    const int right = juce::jmax (inset, w - dotSpace);
    auto line = juce::Rectangle<int> (inset, top, juce::jmax (0, right - inset), labelHeight);
    if (line.getBottom() > ph)
        return areas;
    if (withFigures)
    {
        // At width 200 the line is 171 wide, as 20 pixels on the right are kept for the status
        // dot. The figures get 85, the gap 6 and the label the remaining 80.
        const int figures = juce::jmin (figuresWidth, line.getWidth() / 2);
        areas.figures = line.removeFromRight (figures);
        line.removeFromRight (juce::jmin (figuresGap, line.getWidth()));
    }
    areas.label = line;
    int y = areas.label.getBottom();
    // With 50 pixels above the bar, both would need 22 + 14 + 16 = 52, so only the state is
    // placed, from y = 22 down. With 60 the detail line fits and the state begins at 36.
    const bool roomForBoth = y + detailHeight + stateHeight <= ph;
    if (!withState || roomForBoth)
    {
        if (y + detailHeight <= ph)
        {
            areas.detail = { inset, y, juce::jmax (0, w - 2 * inset), detailHeight };
            y = areas.detail.getBottom();
        }
    }
    if (withState && y + stateHeight <= ph)
        areas.state = { 0, y, w, ph - y };
    return areas;
}

void VfxLiveWorkspace::Tile::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int bar = juce::jmin (h, tileBarHeight);
    const int ph = h - bar;
    const juce::Rectangle<int> previewArea (0, 0, w, ph);
    g.setColour (juce::Colour (tileBackground));
    g.fillRect (previewArea);

    if (outputOn && status == 1 && livePreview == nullptr && ph > 0)
    {
        if (const auto image = workspace.thumbnailFor (visualId); image.isValid())
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (previewArea);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // The larger ratio makes the image cover the area, and the clip cuts off the rest. A
            // 640 x 480 image in 320 x 180 is scaled by 0.5 to 320 x 240 and loses 30 pixels at
            // the top and bottom.
            const float scale =
                juce::jmax ((float)w / (float)image.getWidth(), (float)ph / (float)image.getHeight());
            const float iw = (float)image.getWidth() * scale, ih = (float)image.getHeight() * scale;
            g.drawImage (image,
                         juce::Rectangle<float> (((float)w - iw) / 2.0f, ((float)ph - ih) / 2.0f, iw, ih));
        }
        else
        {
            // Without a thumbnail the colour comes from the visual's name, so the same visual
            // keeps the same gradient. The second hue wraps round the colour circle: 0.95 becomes
            // 0.05.
            const float hue = (float)(nameHash (visualName) % 1000u) / 1000.0f;
            g.setGradientFill (
                juce::ColourGradient (juce::Colour::fromHSV (hue, 0.5f, 0.5f, 1.0f), 0.0f, 0.0f,
                                      juce::Colour::fromHSV (std::fmod (hue + 0.1f, 1.0f), 0.6f, 0.2f, 1.0f),
                                      (float)w, (float)ph, false));
            g.fillRect (previewArea);
        }
    }

    const auto fps = frameText();
    const auto areas = textAreas (w, h, fps.text.isNotEmpty(), !outputOn);
    if (!outputOn)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8)128));
        g.fillRect (previewArea);
    }
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)235));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawFittedText (label, areas.label, juce::Justification::centredLeft, 1, 0.8f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)153));
    g.setFont (juce::Font (10.5f));
    g.drawFittedText (visualName.isNotEmpty() ? resolution + "   " + visualName : resolution, areas.detail,
                      juce::Justification::centredLeft, 1, 0.8f);
    if (!outputOn)
    {
        g.setColour (theme::colour (theme::textSecondary));
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawFittedText (tr ("AUS"), areas.state, juce::Justification::centred, 1, 0.8f);
    }
    if (fps.text.isNotEmpty())
    {
        g.setColour (fps.colour);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawFittedText (fps.text, areas.figures, juce::Justification::centredRight, 1, 0.8f);
    }

    g.setColour (statusColour());
    g.fillEllipse ((float)w - 17.0f, 8.0f, 9.0f, 9.0f);
    g.setColour (theme::colour (theme::backgroundPanel));
    g.fillRect (0, ph, w, bar);

    // The target's frame wins over the weaker hover frame; a tile that is neither is left without
    // one.
    if (displayIndex == workspace.targetDisplay)
        g.setColour (theme::colour (theme::accentPrimary));
    else if (dragHover)
        g.setColour (theme::colour (theme::accentPrimary).withAlpha ((juce::uint8)153));
    else
        return;
    g.drawRect (1, 1, w - 2, h - 2, 2);
}
} // namespace vfx
