/*
 * Keeps the list of outputs, their scenes and overlays, and the windows that show them in step.
 * Most changes edit the list first, then call refreshWindows, which creates, hides or drops
 * windows and hands the settings and scenes to their views, then save the file and notify the
 * listener. A timer repairs the windows after displays come or go. Window callbacks and posted
 * calls reach the manager through weak references and outputs by id, because the manager can be
 * gone and the list can have moved by the time they run.
 */
#include "vfx/engine/output/VfxOutputManager.h"

#include "core/SaveFailures.h"
#include "settings/Localisation.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/output/VfxBlackoutWindow.h"
#include "vfx/engine/output/VfxOutputWindow.h"

namespace vfx
{
namespace
{
// 32 lower-case hexadecimal digits: a random version-4 UUID without separators.
juce::String newOutputId()
{
    return juce::Uuid().toString();
}

// The number after the outputs already there; after a delete that name can still be taken
// ("Ausgang 2" of two outputs of which the first was deleted), so the next free number is used.
juce::String newOutputName (const std::vector<OutputConfig>& existing)
{
    // With n outputs at most n names are taken, so the loop ends after n + 1 tries at the latest.
    for (auto number = (juce::int64)existing.size() + 1;; ++number)
    {
        const auto name = tr ("Ausgang") + " " + juce::String (number);
        if (std::none_of (existing.begin(), existing.end(),
                          [&] (const OutputConfig& o) { return o.name == name; }))
            return name;
    }
}
} // namespace

// A file that cannot be read leaves the members at their defaults. No window is created here: the
// first timer tick finds enabled outputs without one and refreshes. The signature is stored before
// the timer starts, so that tick does not mistake the present displays for a change.
VfxOutputManager::VfxOutputManager (juce::File file, const DisplayProvider& displayProvider,
                                    FileOperations& fileOperations)
    : outputsFile (std::move (file)), displays (displayProvider), operations (fileOperations)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto document = OutputsDocument::read (outputsFile))
    {
        canvas = document->canvas;
        outputs = std::move (document->outputs);
        programScene = std::move (document->programScene);
        outputScenes = std::move (document->outputScenes);
    }
    normaliseOutputs (outputs);
    displaySignatureSeen = computeDisplaySignature();
    startTimer (displayCheckMs);
}

// The maps are emptied by hand, so the windows are destroyed while the manager's other members
// still exist.
VfxOutputManager::~VfxOutputManager()
{
    stopTimer();
    blackoutWindows.clear();
    windows.clear();
}

// Decides whether setOverlay stores the overlay or erases the entry. A kind other than 0, 1 or 2
// counts as not empty.
bool VfxOutputManager::isEmptyOverlay (const ShowOverlay& overlay)
{
    return overlay.kind == 0 || (overlay.kind == 1 && overlay.mediaPath.isEmpty()) ||
           (overlay.kind == 2 && overlay.text.isEmpty());
}

juce::String VfxOutputManager::computeDisplaySignature() const
{
    return displaySignature (displays);
}

int VfxOutputManager::displayCount() const
{
    return (int)displays.displays().size();
}

bool VfxOutputManager::isValidDisplay (int displayIndex) const
{
    return displayIndex >= 0 && displayIndex < displayCount();
}

void VfxOutputManager::changed()
{
    if (onChange)
        onChange();
}

namespace
{
// A full or read-only disk only showed as outputs lost at the next start: told once per run.
void tellUnsavedOutputs (const juce::File& file)
{
    juce::Logger::writeToLog ("VfxOutputManager: outputs.json nicht gespeichert: " + file.getFullPathName());
    const auto& loc = Localisation::instance();
    auto text = loc.translate (
        juce::String::fromUTF8 ("Die Ausgänge (outputs.json) konnten nicht gespeichert werden."));
    const auto reason =
        juce::String::fromUTF8 (kelvo::savefailures::reasonForFolder (file.getParentDirectory()));
    if (reason.isNotEmpty())
        text << " " << loc.translate (reason);
    kelvo::savefailures::report ("outputs", text);
}
} // namespace

// Writes the whole state each time. Overlays are not part of the document and end with the run;
// blackout flags do not come back either, since normaliseOutputs clears them at the next start.
void VfxOutputManager::save()
{
    OutputsDocument document;
    document.canvas = canvas;
    document.outputs = outputs;
    document.programScene = programScene;
    document.outputScenes = outputScenes;
    if (!document.write (operations, outputsFile))
        tellUnsavedOutputs (outputsFile);
}

// The pointer leads into the vector: adding or removing an output invalidates it, so it must not
// be kept across such a call.
OutputConfig* VfxOutputManager::findOutput (const juce::String& id)
{
    for (auto& output : outputs)
        if (output.id == id)
            return &output;
    return nullptr;
}

VfxOutputWindow* VfxOutputManager::getWindow (const juce::String& id) const
{
    const auto found = windows.find (id);
    return found != windows.end() ? found->second.get() : nullptr;
}

VfxBlackoutWindow* VfxOutputManager::getBlackoutWindow (int displayIndex) const
{
    const auto found = blackoutWindows.find (displayIndex);
    return found != blackoutWindows.end() ? found->second.get() : nullptr;
}

juce::String VfxOutputManager::addOutput (int displayIndex)
{
    OutputConfig output;
    output.id = newOutputId();
    output.name = newOutputName (outputs);
    output.displayIndex = std::max (displayIndex, 0);
    output.enabled = true;
    outputs.push_back (output);
    // The new id is the preferred one, so the new output takes the display over and any other
    // output on it is disabled and loses its blackout and test pattern.
    enableOnlyOnDisplay (outputs, output.displayIndex, true, output.id);
    closedByUser.erase (output.displayIndex);
    refreshWindows();
    save();
    changed();
    return output.id;
}

void VfxOutputManager::removeOutput (const juce::String& id)
{
    // Has to come before the erase, after which the output's display and enabled state can no
    // longer be looked up.
    if (const auto* removed = findOutput (id); removed != nullptr && removed->enabled)
        noteClosedByUser (removed->displayIndex);
    windows.erase (id);
    outputScenes.erase (id);
    outputs.erase (
        std::remove_if (outputs.begin(), outputs.end(), [&id] (const OutputConfig& o) { return o.id == id; }),
        outputs.end());
    save();
    changed();
}

void VfxOutputManager::updateOutput (const OutputConfig& config)
{
    if (auto* output = findOutput (config.id))
    {
        // Compared before the copy below overwrites the old state, and noted for the old display,
        // since the new configuration may name another one.
        if (output->enabled && !config.enabled)
            noteClosedByUser (output->displayIndex);
        *output = config;
        if (config.enabled)
        {
            closedByUser.erase (config.displayIndex);
            // Only the outputs this disables lose their flags; the updated one keeps what it
            // carries, so a calibration edit does not end its test pattern.
            const auto chosen = findDisplayOutput (outputs, config.displayIndex, config.id);
            for (size_t i = 0; i < outputs.size(); ++i)
                if (outputs[i].displayIndex == config.displayIndex && (int)i != chosen)
                {
                    outputs[i].enabled = false;
                    outputs[i].blackout = outputs[i].testPattern = false;
                }
        }
        else
        {
            output->blackout = output->testPattern = false;
        }
    }
    refreshWindows();
    save();
    changed();
}

// Returns the id of the output that stands for the display, creating one only when activating.
// Releasing a display without outputs gives an empty id, and releasing one with nothing enabled
// changes nothing. Claiming a display that already runs is cheap: windows are refreshed only if
// something is amiss, and the file is written only if the output was made borderless.
juce::String VfxOutputManager::claimDisplay (int displayIndex, bool activate, bool forceBorderless)
{
    auto index = findDisplayOutput (outputs, displayIndex, {});
    if (index < 0)
    {
        if (!activate)
            return {};
        OutputConfig output;
        output.id = newOutputId();
        output.name = newOutputName (outputs);
        output.displayIndex = std::max (displayIndex, 0);
        outputs.push_back (output);
        index = (int)outputs.size() - 1;
    }
    // Copied, because the calls below look the output up again by this id and return it at the
    // end.
    const auto id = outputs[(size_t)index].id;
    if (!activate)
    {
        if (!hasEnabledOutput (displayIndex))
            return id;
        enableOnlyOnDisplay (outputs, displayIndex, false, id);
        refreshWindows();
        save();
        changed();
        return id;
    }
    // Claiming the display overrides an earlier closing by the user.
    closedByUser.erase (displayIndex);
    bool madeBorderless = false;
    if (forceBorderless && !outputs[(size_t)index].borderless)
        outputs[(size_t)index].borderless = madeBorderless = true;
    if (outputs[(size_t)index].enabled)
    {
        // The output can be enabled while its window is missing, hidden or without a native
        // window; refreshing brings it back.
        auto* window = getWindow (id);
        if (madeBorderless || window == nullptr || !window->isOnDesktop() || !window->isVisible())
            refreshWindows();
        if (madeBorderless)
        {
            save();
            changed();
        }
        return id;
    }
    // This clears the test pattern on the display, so the information card for an output without
    // content has to be switched on afterwards.
    enableOnlyOnDisplay (outputs, displayIndex, true, id);
    if (auto* output = findOutput (id))
    {
        const auto* content = contentOf (*output);
        if (content == nullptr || content->layers.empty())
        {
            output->testPattern = true;
            output->testPatternKind = informationCardKind;
        }
    }
    refreshWindows();
    save();
    changed();
    return id;
}

// Prefers the enabled output, else takes the first on the display. The pointer is valid only until
// the list changes.
OutputConfig* VfxOutputManager::outputForDisplay (int displayIndex)
{
    const auto index = findDisplayOutput (outputs, displayIndex, {});
    return index >= 0 ? &outputs[(size_t)index] : nullptr;
}

bool VfxOutputManager::hasEnabledOutput (int displayIndex) const
{
    return std::any_of (outputs.begin(), outputs.end(),
                        [displayIndex] (const OutputConfig& o)
                        { return o.displayIndex == displayIndex && o.enabled; });
}

// Looks for content in a fixed order: the output's own override, then the scene its source names,
// then the program scene. The result is null only when the source is not 0 and there is no
// resolver or it finds nothing. The pointer may lead into outputScenes or programScene, so it is
// meant for immediate use.
const VisualScene* VfxOutputManager::contentOf (const OutputConfig& output) const
{
    if (const auto found = outputScenes.find (output.id); found != outputScenes.end())
        return &found->second;
    if (output.source != 0)
        return sceneResolver ? sceneResolver (output.sceneId) : nullptr;
    return &programScene;
}

void VfxOutputManager::setProgramScene (const VisualScene& scene)
{
    programScene = scene;
    // Only the information card gives way to the new content; another kind of test pattern stays
    // until it is switched off. With an empty scene, refreshWindows puts the card up where nothing
    // else is shown.
    if (!scene.layers.empty())
        for (auto& output : outputs)
            if (output.enabled && output.source == 0 && output.testPattern &&
                output.testPatternKind == informationCardKind)
                output.testPattern = false;
    refreshWindows();
    save();
}

void VfxOutputManager::setOutputScene (const juce::String& id, const VisualScene& scene)
{
    // An empty scene removes the override, so the output falls back to its source.
    if (scene.layers.empty())
        outputScenes.erase (id);
    else
        outputScenes[id] = scene;
    if (auto* output = findOutput (id))
    {
        // Setting a scene directly lifts the blackout and its window as well, unlike
        // startOutputTransition, which keeps them.
        output->blackout = output->testPattern = false;
        if (output->displayIndex >= 0)
            blackoutWindows.erase (output->displayIndex);
    }
    refreshWindows();
    save();
    changed();
}

void VfxOutputManager::startOutputTransition (const juce::String& id, const VisualScene& scene,
                                              int transitionType, double seconds)
{
    outputScenes[id] = scene;
    // A blackout holds until the user lifts it: a show's next node blends in underneath it.
    bool held = false;
    if (auto* output = findOutput (id))
    {
        // The blackout window decides here, not the stored flag, which is then brought in line
        // with it.
        held = isDisplayBlackedOut (output->displayIndex);
        output->blackout = held;
        output->testPattern = false;
    }
    // The view gets its flags and scene directly. Going through refreshWindows would hand the
    // scene over with setScene, without the transition.
    if (auto* window = getWindow (id))
    {
        auto& view = window->getView();
        view.setBlackout (held);
        view.setTestPatternEnabled (false);
        // sceneSync works on a copy, so whatever it changes stays out of the stored scene and the
        // file.
        auto copy = scene;
        if (sceneSync)
            sceneSync (copy);
        view.setSceneWithTransition (copy, transitionType, seconds);
    }
    else
    {
        pushScenesToViews();
    }
    save();
    changed();
}

const VisualScene* VfxOutputManager::findOutputScene (const juce::String& id) const
{
    const auto found = outputScenes.find (id);
    return found != outputScenes.end() ? &found->second : nullptr;
}

void VfxOutputManager::setOverlay (const juce::String& id, const ShowOverlay& overlay)
{
    if (isEmptyOverlay (overlay))
        overlays.erase (id);
    else
        overlays[id] = overlay;
    // Without a window the overlay only waits in the map; pushScenesToViews hands it over once the
    // window exists.
    if (auto* window = getWindow (id))
        window->getView().setOverlay (overlay);
}

const ShowOverlay* VfxOutputManager::findOverlay (const juce::String& id) const
{
    const auto found = overlays.find (id);
    return found != overlays.end() ? &found->second : nullptr;
}

void VfxOutputManager::clearOverlays()
{
    overlays.clear();
    for (auto& [id, window] : windows)
        if (window != nullptr)
            window->getView().setOverlay ({});
}

// Blacks out a display even when no output is enabled on it, since the blackout window does not
// depend on the outputs. Blackout and test pattern exclude each other, so switching black on
// clears the pattern.
void VfxOutputManager::setDisplayBlackout (int displayIndex, bool on)
{
    if (!isValidDisplay (displayIndex))
        return;
    for (auto& output : outputs)
        if (output.enabled && output.displayIndex == displayIndex)
        {
            output.blackout = on;
            if (on)
                output.testPattern = false;
        }
    if (on)
    {
        // The output windows are refreshed before the blackout window is created, so a window
        // raised by the refresh does not end up above the black.
        refreshWindows();
        // Switching on a display that is already black keeps its window, so the notice does not
        // appear a second time.
        if (blackoutWindows.count (displayIndex) == 0)
        {
            // The exit action is posted and may run after the manager is gone; the weak reference
            // then makes it do nothing.
            juce::WeakReference<VfxOutputManager> weak (this);
            blackoutWindows[displayIndex] = std::make_unique<VfxBlackoutWindow> (
                displayIndex, tr ("BLACKOUT AKTIV\nESC oder Klick beendet BLACK"),
                [weak, displayIndex]
                {
                    if (auto* manager = weak.get())
                        manager->setDisplayBlackout (displayIndex, false);
                },
                displays);
        }
    }
    else
    {
        blackoutWindows.erase (displayIndex);
        refreshWindows();
    }
    // Stays "none" when black was switched off, as the window has been erased by then.
    juce::String bounds = "none";
    if (const auto* window = getBlackoutWindow (displayIndex))
    {
        const auto b = window->getBounds();
        bounds = juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) +
                 " " + juce::String (b.getHeight());
    }
    juce::Logger::writeToLog ("VFX BLACK display=" + juce::String (displayIndex + 1) +
                              " state=" + (on ? "ON" : "OFF") + " bounds=" + bounds);
    save();
    changed();
}

void VfxOutputManager::setDisplayTestPattern (int displayIndex, bool on)
{
    if (!hasEnabledOutput (displayIndex))
        return;
    for (auto& output : outputs)
        if (output.enabled && output.displayIndex == displayIndex)
        {
            output.testPattern = on;
            if (on)
                output.blackout = false;
        }
    refreshWindows();
    save();
    changed();
}

bool VfxOutputManager::isDisplayTestPattern (int displayIndex) const
{
    // The lookup prefers an enabled output, so a disabled result means that none is enabled on
    // this display.
    const auto index = findDisplayOutput (outputs, displayIndex, {});
    return index >= 0 && outputs[(size_t)index].enabled && outputs[(size_t)index].testPattern;
}

bool VfxOutputManager::isDisplayBlackedOut (int displayIndex) const
{
    const auto* window = getBlackoutWindow (displayIndex);
    return window != nullptr && window->isVisible();
}

// Reads the view of the first enabled output on the display. Without such an output or its window,
// the default stats are returned.
DisplayStats VfxOutputManager::getDisplayStats (int displayIndex) const
{
    DisplayStats stats;
    for (const auto& output : outputs)
        if (output.enabled && output.displayIndex == displayIndex)
        {
            if (auto* window = getWindow (output.id))
            {
                auto& view = window->getView();
                stats = { true, view.failed.load(), view.smoothedFps.load(), view.smoothedFrameMs.load() };
            }
            break;
        }
    return stats;
}

void VfxOutputManager::setWindowEditing (const juce::String& id, bool on)
{
    if (auto* window = getWindow (id))
        window->getView().interactiveEditing = on;
}

// Gives each enabled output with nothing to show the information card. Outputs in blackout or
// already showing a pattern are skipped, so a chosen pattern kind is not overwritten.
void VfxOutputManager::markOutputsWithoutContent()
{
    for (auto& output : outputs)
        if (output.enabled && !output.blackout && !output.testPattern)
            if (const auto* content = contentOf (output); content == nullptr || content->layers.empty())
            {
                output.testPattern = true;
                output.testPatternKind = informationCardKind;
            }
}

void VfxOutputManager::createWindow (const OutputConfig& output)
{
    juce::WeakReference<VfxOutputManager> weak (this);
    const auto id = output.id;
    // The close action disables the output at once, so a timer tick before the posted refresh does
    // not see an enabled output to reopen. The display is noted only if the output was still
    // enabled.
    auto window = std::make_unique<VfxOutputWindow> (
        output.name, output.displayIndex, output.borderless,
        [weak, id]
        {
            auto* manager = weak.get();
            if (manager == nullptr)
                return;
            if (auto* closed = manager->findOutput (id))
            {
                if (closed->enabled)
                    manager->noteClosedByUser (closed->displayIndex);
                closed->enabled = false;
            }
            // The window is hidden after the key or click handler that closed it has returned.
            juce::MessageManager::callAsync (
                [weak]
                {
                    if (auto* later = weak.get())
                    {
                        later->refreshWindows();
                        later->save();
                        later->changed();
                    }
                });
        },
        displays);
    auto& view = window->getView();
    if (featureProvider)
        view.featureProvider = featureProvider;
    // Shared by the three drag callbacks: finds the output by id, applies the edit, saves and
    // notifies. An output removed in the meantime is ignored. The edit runs before this returns,
    // which is why the callbacks may capture their points by reference.
    const auto edited = [weak, id] (const std::function<void (OutputConfig&)>& apply)
    {
        auto* manager = weak.get();
        if (manager == nullptr)
            return;
        if (auto* target = manager->findOutput (id))
        {
            apply (*target);
            manager->save();
            manager->changed();
        }
    };
    // A drag also switches its part of the calibration on, here the corner pin; the mesh and
    // polygon callbacks do the same with theirs.
    view.onCornersDragged = [edited] (std::array<float, 8> corners)
    {
        edited (
            [&corners] (OutputConfig& o)
            {
                o.calib.corners = corners;
                o.calib.cornerPin = true;
            });
    };
    view.onMeshDragged = [edited] (std::vector<float> points)
    {
        edited (
            [&points] (OutputConfig& o)
            {
                o.calib.meshPoints = points;
                o.calib.meshEnabled = true;
            });
    };
    view.onPolygonDragged = [edited] (std::vector<float> points)
    {
        edited (
            [&points] (OutputConfig& o)
            {
                o.calib.polyPoints = points;
                o.calib.polyEnabled = true;
            });
    };
    windows[id] = std::move (window);
}

// Brings the windows in line with the list and can be called at any time, as it starts from the
// current state. Windows whose output is gone or whose display does not exist are destroyed, while
// a disabled output keeps its window hidden for later use.
void VfxOutputManager::refreshWindows()
{
    const auto count = displayCount();
    // Runs first, because it sets test pattern flags that the loop below passes to the views.
    markOutputsWithoutContent();
    // erase returns the next entry, so the iterator advances only when nothing was erased.
    for (auto it = windows.begin(); it != windows.end();)
    {
        const auto* output = findOutput (it->first);
        if (output == nullptr || output->displayIndex < 0 || output->displayIndex >= count)
            it = windows.erase (it);
        else
            ++it;
    }
    for (const auto& output : outputs)
    {
        if (output.displayIndex < 0 || output.displayIndex >= count)
            continue;
        auto* window = getWindow (output.id);
        if (!output.enabled)
        {
            if (window != nullptr && window->isVisible())
                window->setVisible (false);
            continue;
        }
        if (window == nullptr)
        {
            createWindow (output);
            window = getWindow (output.id);
        }
        // A window can still count as visible after losing its native window. Hiding it first
        // makes the setVisible below a real change and lets the window come to the front again.
        if (!window->isOnDesktop() && window->isVisible())
            window->setVisible (false);
        const auto wasVisible = window->isVisible();
        // Placed before it is shown, so that it does not appear on its former display first. The
        // second placement follows applyBorderless, so the final position is set with the frame
        // style already in place.
        window->placeOnDisplay (output.displayIndex);
        window->setVisible (true);
        // Only a window that was hidden is raised, and without taking the focus, so a routine
        // refresh leaves the stacking order alone.
        if (!wasVisible)
            window->toFront (false);
        window->setName (output.name);
        window->applyBorderless (output.borderless);
        window->placeOnDisplay (output.displayIndex);

        auto& view = window->getView();
        view.setBlackout (output.blackout);
        view.setTestPatternEnabled (output.testPattern);
        view.setTestPatternKind (output.testPatternKind);
        view.setSlice (output.useSlice, output.sliceX, output.sliceY, output.sliceW, output.sliceH);
        // A width or height of 0 or less becomes 1, so the view is not given an empty canvas.
        view.setCanvasSize (std::max (1, canvas.width), std::max (1, canvas.height));
        view.setDisplayIndex (output.displayIndex);
        view.setCalibration (output.calib);
        view.setRenderScalePercent (output.renderScalePct);
    }
    // Comes last, so the views have their slice, canvas and calibration before the scene arrives.
    pushScenesToViews();
}

void VfxOutputManager::pushScenesToViews()
{
    for (const auto& output : outputs)
    {
        auto* window = getWindow (output.id);
        if (window == nullptr)
            continue;
        auto& view = window->getView();
        const auto overlay = overlays.find (output.id);
        // An output without an overlay gets a default one, which clears what its view showed
        // before.
        view.setOverlay (overlay != overlays.end() ? overlay->second : ShowOverlay{});
        // With no content the view is not given a new scene. Hidden windows of disabled outputs
        // are served too.
        if (const auto* content = contentOf (output))
        {
            auto copy = *content;
            if (sceneSync)
                sceneSync (copy);
            view.setScene (copy);
        }
    }
}

void VfxOutputManager::timerCallback()
{
    // Catches displays that were added, removed, moved or resized since the last tick. The new
    // signature is stored first, so one change leads to one refresh.
    if (const auto signature = computeDisplaySignature(); signature != displaySignatureSeen)
    {
        displaySignatureSeen = signature;
        refreshWindows();
        changed();
    }
    for (const auto& output : outputs)
        if (output.enabled && isValidDisplay (output.displayIndex))
        {
            const auto* window = getWindow (output.id);
            // Also creates the windows after the start. One refresh covers the whole list, so the
            // search ends at the first window found wanting.
            if (window == nullptr || !window->isOnDesktop() || !window->isVisible())
            {
                refreshWindows();
                break;
            }
        }
    // Keeps each blackout window over its display after a change of size or position, and above
    // output windows that were raised meanwhile. If the display is gone, the last bounds stay.
    for (auto& [displayIndex, window] : blackoutWindows)
    {
        if (const auto area = displays.totalArea (displayIndex))
            window->setBounds (*area);
        window->toFront (false);
    }
}
} // namespace vfx
