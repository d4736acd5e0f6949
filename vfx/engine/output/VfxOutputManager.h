#pragma once

// Everything that reaches the physical displays: the outputs and the virtual canvas, one output
// window per live output, one blackout window per blacked-out display, the program scene, the
// per-output scene overrides and the show overlays. It keeps at most one enabled output per
// display, keeps the windows in step with the outputs and the desktop's displays (checked once a
// second), and saves outputs.json after every change. Message thread; posted follow-ups hold
// only a weak reference, so they do nothing once the manager is gone.

#include "vfx/engine/audio/FeatureSnapshot.h"
#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/output/OutputConfig.h"
#include "vfx/engine/output/OutputRouting.h"
#include "vfx/engine/render/VisualScene.h"
#include "vfx/engine/show/ShowOverlay.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vfx
{
class VfxOutputWindow;
class VfxBlackoutWindow;

struct DisplayStats
{
    bool valid = false;
    bool failed = false;
    float fps = 0.0f;
    float frameMs = 0.0f;
};

class VfxOutputManager : private juce::Timer
{
public:
    static constexpr int displayCheckMs = 1000;
    static constexpr int informationCardKind = 8;

    explicit VfxOutputManager (juce::File outputsFile,
                               const DisplayProvider& displays = DisplayProvider::desktop(),
                               FileOperations& fileOperations = FileOperations::standard());
    ~VfxOutputManager() override;

    std::function<void()> onChange;
    std::function<const VisualScene*(const juce::String& sceneId)> sceneResolver;
    std::vector<OutputConfig> outputs;
    OutputCanvas canvas;

    // Reach views made after the call; existing views keep what they had.
    void setFeatureProvider (std::function<FeatureSnapshot()> provider)
    {
        featureProvider = std::move (provider);
    }
    void setSceneSync (std::function<void (VisualScene&)> sync) { sceneSync = std::move (sync); }

    void save();
    void refreshWindows();
    void pushScenesToViews();

    OutputConfig* findOutput (const juce::String& id);
    juce::String addOutput (int displayIndex);
    void removeOutput (const juce::String& id);
    void updateOutput (const OutputConfig& config);
    juce::String claimDisplay (int displayIndex, bool activate, bool forceBorderless);
    OutputConfig* outputForDisplay (int displayIndex);
    bool hasEnabledOutput (int displayIndex) const;

    // A display whose output the user closed (its window's close button or Esc, Active unticked,
    // the output removed, or switched off by the caller's own control) since an output was last
    // opened there. A running show leaves such a display closed; starting one forgets them all.
    bool isClosedByUser (int displayIndex) const { return closedByUser.count (displayIndex) != 0; }
    void noteClosedByUser (int displayIndex) { closedByUser.insert (displayIndex); }
    void forgetClosedByUser() { closedByUser.clear(); }

    void setProgramScene (const VisualScene& scene);
    const VisualScene& getProgramScene() const noexcept { return programScene; }
    void setOutputScene (const juce::String& id, const VisualScene& scene);
    void startOutputTransition (const juce::String& id, const VisualScene& scene, int transitionType,
                                double seconds);
    const VisualScene* findOutputScene (const juce::String& id) const;
    void setOverlay (const juce::String& id, const ShowOverlay& overlay);
    void clearOverlays();
    // The overlay an output shows; null when it shows none.
    const ShowOverlay* findOverlay (const juce::String& id) const;

    void setDisplayBlackout (int displayIndex, bool on);
    void setDisplayTestPattern (int displayIndex, bool on);
    bool isDisplayTestPattern (int displayIndex) const;
    bool isDisplayBlackedOut (int displayIndex) const;
    DisplayStats getDisplayStats (int displayIndex) const;
    void setWindowEditing (const juce::String& id, bool on);

    juce::String computeDisplaySignature() const;

    VfxOutputWindow* getWindow (const juce::String& id) const;
    VfxBlackoutWindow* getBlackoutWindow (int displayIndex) const;

    static bool isEmptyOverlay (const ShowOverlay& overlay);

private:
    void timerCallback() override;
    int displayCount() const;
    bool isValidDisplay (int displayIndex) const;
    // The override, else the named scene, else the program scene; null for none.
    const VisualScene* contentOf (const OutputConfig& output) const;
    void markOutputsWithoutContent();
    void changed();
    void createWindow (const OutputConfig& output);

    juce::File outputsFile;
    const DisplayProvider& displays;
    FileOperations& operations;
    std::map<juce::String, std::unique_ptr<VfxOutputWindow>> windows;
    std::map<int, std::unique_ptr<VfxBlackoutWindow>> blackoutWindows;
    std::function<FeatureSnapshot()> featureProvider;
    std::function<void (VisualScene&)> sceneSync;
    VisualScene programScene;
    std::map<juce::String, VisualScene> outputScenes;
    std::map<juce::String, ShowOverlay> overlays;
    juce::String displaySignatureSeen;
    std::set<int> closedByUser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VfxOutputManager)
    JUCE_DECLARE_NON_COPYABLE (VfxOutputManager)
};
} // namespace vfx
