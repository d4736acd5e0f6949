#pragma once

// Live OpenGL preview of one visual. The message thread hands over sources, parameter values,
// mappings and snapshot requests; the context's render thread compiles, evaluates the mappings
// against a short history of audio features (for A/V latency) and draws. Three locks hand data
// across and are never held together; compiling and drawing run outside them on copies. PNG
// snapshots are read back on the render thread and encoded and written on a worker thread.

#include "vfx/editors/ShaderDiagnostics.h"
#include "vfx/engine/render/Mapping.h"
#include "vfx/engine/shader/VfxOpenGLBackend.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class PngSnapshotWriter;

class VfxPreviewComponent : public juce::Component, public juce::OpenGLRenderer, public juce::Timer
{
public:
    using FeatureProvider = std::function<FeatureSnapshot()>;
    using SnapshotCallback = std::function<void (bool)>;

    static constexpr int historyCapacity = 150;
    static constexpr int minSnapshotSize = 32;
    static constexpr int maxSnapshotSize = 1024;
    static constexpr int defaultSnapshotSize = 256;
    static constexpr int lowResFrameRate = 10;
    static constexpr int frameRates[] = { 30, 45, 60 };
    static constexpr double maxFrameStepSeconds = 0.1;
    static constexpr double firstFrameStepSeconds = 1.0 / 60.0;
    static constexpr double fpsSmoothing = 0.9;
    static constexpr juce::uint32 backgroundColour = 0xff05060a;
    static constexpr int snapshotStreamBufferBytes = 32768;

    struct HistoryEntry
    {
        double timeMs = 0.0;
        FeatureSnapshot snapshot;
    };

    VfxPreviewComponent();
    ~VfxPreviewComponent() override;

    // Handed to the render thread with the next frame (under the source lock), so it may be
    // set at any time; set it right after construction to have it from the first frame on.
    // The render thread calls it, so it must be safe there.
    void setFeatureProvider (FeatureProvider provider);

    void setSource (const juce::String& source);
    void setStaticUniforms (std::vector<StaticUniform> uniforms);
    void setMappings (std::vector<Mapping> newMappings);
    std::vector<float> getMappingValues() const;
    void setLatencyMs (float ms) { latencyMs.store (ms, std::memory_order_relaxed); }

    std::vector<ShaderDiagnostic> getDiagnostics() const;
    // The backend holds a program that can draw (possibly an older one).
    bool isProgramReady() const { return programReady.load(); }
    // The source last set parsed, compiled and linked.
    bool isCompileOk() const { return compileOk.load(); }
    // The outcome of the source last set is known (isCompileOk speaks of it, not of an older one).
    bool isCompileSettled() const { return settledGeneration.load() == sourceGeneration.load(); }
    // The preview has an OpenGL context to compile in, so every source set is judged sooner or
    // later, however slow its render thread is. None while it is hidden, nor where the context
    // could not be made (no OpenGL). Message thread.
    bool hasContext() const { return context.isAttached(); }
    // Test seam: while held, the render thread draws on with the program it has and leaves a
    // newly set source waiting, as a starved render thread does.
    void holdCompiles (bool hold) { compilesHeld.store (hold); }
    double getMeasuredFps() const { return measuredFps.load (std::memory_order_relaxed); }
    double getFrameTimeMs() const { return frameTimeMs.load (std::memory_order_relaxed); }
    // Render-thread costs of the last compile and of the last snapshot's draw and read-back.
    double getLastCompileMs() const { return lastCompileMs.load (std::memory_order_relaxed); }
    double getLastSnapshotMs() const { return lastSnapshotMs.load (std::memory_order_relaxed); }
    // Frames rendered and compilations run so far.
    juce::uint64 getFrameCount() const { return frameCount.load (std::memory_order_relaxed); }
    juce::uint64 getCompileCount() const { return compileCount.load(); }
    int getFrameRate() const noexcept { return frameRate; }
    juce::OpenGLContext& getContext() noexcept { return context; }
    // Test seam: runs on the render thread right after each frame is drawn, the screen
    // framebuffer still bound. Set it on the render thread (executeOnGLThread).
    std::function<void (int width, int height)> afterFrame;

    // Size clamped to 32..1024; an unserved earlier request is replaced and its callback dropped.
    // The callback runs on the message thread with whether the PNG was written.
    void requestSnapshot (const juce::File& target, int size, SnapshotCallback done);

    static FeatureSnapshot defaultSnapshot();
    static int frameRateFromSettings();
    // The snapshot at timeMs from a ring of entries: count entries, oldest at start.
    static FeatureSnapshot lookupHistory (const std::vector<HistoryEntry>& ring, int start, int count,
                                          double timeMs);
    static std::vector<StaticUniform> defaultUniformsFor (const isf::Metadata& metadata);

    void paint (juce::Graphics& g) override;
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    void timerCallback() override;

private:
    bool renderSnapshot (const FeatureSnapshot& frame, double shaderTime, int size, juce::Image& out);
    void pushHistory (double now, const FeatureSnapshot& snapshot);
    void settle (juce::uint64 generation);

    int frameRate = 0;
    juce::OpenGLContext context;
    std::unique_ptr<VfxOpenGLBackend> backend;
    FeatureProvider featureProvider;

    juce::CriticalSection sourceLock;
    juce::String fragmentSource;
    std::vector<StaticUniform> defaultUniforms;
    // The texture units of the source's audio inputs: no parameter list carries them.
    std::vector<StaticUniform> samplerUniforms;
    std::vector<isf::Pass> passes;
    // The source's image inputs: nothing feeds them here, so they get the input pictures.
    juce::StringArray imageInputs;
    bool sourceChanged = false;
    int bodyLineOffset = 1;
    int bodyFirstLine = 1;
    juce::uint64 pendingGeneration = 0;
    FeatureProvider pendingProvider;
    bool providerChanged = false;
    std::atomic<bool> programReady{ false };

    // Bumped on every setSource, so a compile result or snapshot of an older source is known
    // as such.
    std::atomic<juce::uint64> sourceGeneration{ 0 };
    std::atomic<bool> compileOk{ false };
    std::atomic<juce::uint64> settledGeneration{ 0 };
    std::atomic<bool> compilesHeld{ false };

    juce::CriticalSection diagnosticsLock;
    std::vector<ShaderDiagnostic> diagnostics;

    juce::CriticalSection frameLock;
    std::vector<StaticUniform> staticUniforms;
    bool hasStaticUniforms = false;
    MappingEvaluator mappingEvaluator;
    std::vector<Mapping> mappings;
    bool mappingsChanged = false;
    std::vector<float> mappingValues;
    bool snapshotPending = false;
    juce::File snapshotFile;
    int snapshotSize = defaultSnapshotSize;
    SnapshotCallback snapshotDone;

    // Render thread only.
    void bindInputPictures (const juce::StringArray& inputs);
    // The test picture and the second picture (inputpictures), made with the first visual that
    // takes an image.
    std::unique_ptr<juce::OpenGLTexture> inputPictures[2];
    double lastFrameMs = 0.0;
    std::vector<HistoryEntry> history; // ring of historyCapacity, oldest at historyStart
    int historyStart = 0, historyCount = 0;
    juce::uint64 compiledGeneration = 0;
    std::vector<StaticUniform> compiledSamplers;

    std::atomic<float> latencyMs{ 0.0f };
    std::atomic<double> measuredFps{ 0.0 };
    std::atomic<double> frameTimeMs{ 0.0 };
    std::atomic<double> lastCompileMs{ 0.0 }, lastSnapshotMs{ 0.0 };
    std::atomic<juce::uint64> frameCount{ 0 }, compileCount{ 0 };
    double createdMs = 0.0;

    std::unique_ptr<PngSnapshotWriter> writer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxPreviewComponent)
};
} // namespace vfx
