#pragma once

// The last step of an output frame: the finished picture (a texture of the render size) goes to
// the screen through the output's calibration: aspect fit, rotation, mirroring, overscan, the
// slice of the canvas, a perspective-correct corner pin or a mesh warp, the colour chain, a .cube
// table, edge blends and the rectangle and polygon masks. A calibration that changes nothing is
// a plain textured quad. Render thread only, with the context current.

#include "vfx/engine/output/CubeLut.h"
#include "vfx/engine/output/OutputConfig.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <memory>
#include <vector>

namespace vfx
{
struct CanvasSlice
{
    bool on = false;
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
};

class CalibrationPass
{
public:
    static constexpr int maxPolygonPoints = 16;
    static constexpr float minOverscan = -0.9f;
    static constexpr float maxOverscan = 4.0f;
    static constexpr float minGamma = 0.01f;
    static constexpr float minFeather = 0.0001f;
    static constexpr int floatsPerVertex = 5;

    explicit CalibrationPass (juce::OpenGLContext& context);
    ~CalibrationPass();

    // Builds both programs and the buffers; false when the calibration program did not link
    // (the plain path still draws when the texture program did).
    bool initialise();
    // Deletes every GL object, the LUT texture too, so the next context uploads it again.
    void release();
    bool hasCalibrationProgram() const noexcept { return calibrationProgram != nullptr; }

    // Draws the picture (rw × rh) into the framebuffer at outW × outH, cleared to black first.
    void draw (juce::uint32 picture, const OutputCalibration& calib, const CanvasSlice& slice, int rw, int rh,
               int outW, int outH, juce::uint32 targetFramebuffer);

    // The texture over the whole viewport, sampled at uvMin + uv·uvSize; nothing without the
    // texture program.
    void drawTexture (juce::uint32 texture, float uvMinX, float uvMinY, float uvSizeX, float uvSizeY);

    // Scale of the picture's texture coordinates that fits its aspect to the window by fit.
    static std::array<float, 2> fitScale (int fit, int rw, int rh, int outW, int outH);
    // One texture coordinate through rotation, flips, overscan, fit scale and slice.
    static void mapSourceUv (float& u, float& v, const OutputCalibration& calib, std::array<float, 2> scale,
                             const CanvasSlice& slice);
    // The q weights of a quad in clip space (x, y pairs in fan order) from its diagonals; all 1
    // for a degenerate quad.
    static std::array<float, 4> perspectiveWeights (const std::array<float, 8>& clip);

    // What the last draw did, for tests and the benchmark.
    enum class Path
    {
        none,
        plain,
        cornerPin,
        mesh
    };
    Path getLastPath() const noexcept { return lastPath; }
    bool wasLutBound() const noexcept { return lutBound; }
    int getLutReads() const noexcept { return lutLoader.getReadCount(); }

private:
    void drawCornerPinned (juce::uint32 picture, const OutputCalibration& calib, const CanvasSlice& slice);
    void drawMeshWarp (juce::uint32 picture, const OutputCalibration& calib, const CanvasSlice& slice);
    void applyUniforms (const OutputCalibration& calib);
    bool bindLut (const juce::String& path);
    void drawGeometry (juce::uint32 picture, const std::vector<float>& vertices, juce::uint32 mode);

    juce::OpenGLContext& context;
    std::unique_ptr<juce::OpenGLShaderProgram> calibrationProgram, textureProgram;
    juce::uint32 quadBuffer = 0, geometryBuffer = 0, vertexArray = 0;
    std::vector<float> vertices;
    std::array<float, 2> scale{ 1.0f, 1.0f };
    int outputWidth = 1, outputHeight = 1;

    CubeLutLoader lutLoader;
    const CubeLut* uploadedTable = nullptr;
    int uploadedReads = -1;
    juce::uint32 lutTexture = 0;

    Path lastPath = Path::none;
    bool lutBound = false;

    JUCE_DECLARE_NON_COPYABLE (CalibrationPass)
};
} // namespace vfx
