#pragma once

// The records that describe the visuals' outputs: the picture correction of one output, the
// output itself and the virtual canvas outputs can show slices of. Plain values with their JSON
// form; outputs.json holds them between runs.

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace vfx
{
struct OutputCalibration
{
    static constexpr int minMeshCells = 1;
    static constexpr int maxMeshCells = 16;
    static constexpr int defaultMeshCells = 4;
    // Read lists are cut here: a mesh never has more points, a drawn polygon far fewer.
    static constexpr size_t maxMeshFloats = 2 * (maxMeshCells + 1) * (maxMeshCells + 1);
    static constexpr size_t maxPolygonFloats = 2 * 256;
    static constexpr float defaultBlendGamma = 2.2f;

    int fit = 0; // 0 stretch, 1 fit inside, 2 and 4 fill, 3 pixel for pixel
    float overscan = 0.0f;
    int rotation = 0;
    bool flipH = false, flipV = false;
    bool cornerPin = false, cornerLock = false;
    std::array<float, 8> corners{ 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f };
    float blendLeft = 0.0f, blendRight = 0.0f, blendTop = 0.0f, blendBottom = 0.0f;
    float blendGamma = defaultBlendGamma;
    float brightness = 0.0f, contrast = 1.0f, gamma = 1.0f, saturation = 1.0f, blackLevel = 0.0f;
    std::array<float, 3> rgbGain{ 1.0f, 1.0f, 1.0f };
    std::array<float, 3> rgbOffset{ 0.0f, 0.0f, 0.0f };
    float temperature = 0.0f;
    bool maskEnabled = false;
    float maskX = 0.0f, maskY = 0.0f, maskW = 1.0f, maskH = 1.0f;
    float maskFeather = 0.0f;
    bool maskInvert = false;
    bool meshEnabled = false;
    int meshCols = defaultMeshCells, meshRows = defaultMeshCells;
    std::vector<float> meshPoints;
    bool lutEnabled = false;
    juce::String lutPath;
    bool polyEnabled = false, polyInvert = false;
    float polyFeather = 0.0f;
    std::vector<float> polyPoints;
    juce::var masks; // carried through unread

    void setMeshSize (int cols, int rows);
    void ensureMeshSize();
    void resetPolygon();
    bool isIdentity() const;

    juce::var toVar() const;
    static OutputCalibration fromVar (const juce::var& value);
};

struct OutputConfig
{
    juce::String id;
    juce::String name{ "Ausgang" };
    int displayIndex = 0;
    int source = 0; // 0 the program scene, else the stored scene sceneId
    juce::String sceneId;
    bool enabled = false;
    bool blackout = false;
    bool testPattern = false;
    int testPatternKind = 0;
    bool borderless = true;
    int fit = 1; // the routing panel's choice: 0 "Fit", 1 "Fill", 2 "Stretch"
    OutputCalibration calib;
    bool useSlice = false;
    float sliceX = 0.0f, sliceY = 0.0f, sliceW = 1.0f, sliceH = 1.0f;
    int renderScalePct = 0; // 0: the global render scale

    juce::var toVar() const;
    static OutputConfig fromVar (const juce::var& value);
};

struct OutputCanvas
{
    static constexpr int defaultWidth = 3840;
    static constexpr int defaultHeight = 1080;

    bool enabled = false;
    int width = defaultWidth;
    int height = defaultHeight;

    juce::var toVar() const;
    static OutputCanvas fromVar (const juce::var& value);
};
} // namespace vfx
