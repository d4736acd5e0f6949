/*
 * Puts one finished picture on a framebuffer by one of three routes: a plain textured quad, a
 * pinned quad or a warped mesh. draw stores the output size and the fit scale in members, clears
 * the target and picks the route. The two calibrated routes build their vertices on the CPU
 * through mapSourceUv, then call applyUniforms and last drawGeometry, which relies on the program
 * applyUniforms made current. Colour, lookup table, edge blends and masks are worked out per
 * fragment in the shader. initialise has to succeed before the calibrated routes can run.
 */
#include "vfx/engine/output/CalibrationPass.h"

#include "core/ThreadRole.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace vfx
{
namespace
{
// Both programs are linked with these fixed locations, so they can share one vertex array without
// asking each program where its inputs went.
constexpr GLuint positionAttribute = 0;
constexpr GLuint uvqAttribute = 1;
// Clip-space corners in triangle strip order: bottom left, bottom right, top left, top right.
constexpr float quadVertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
constexpr float degenerateLimit = 0.000001f;
constexpr float minAspect = 0.000001f;
// Unit 0 belongs to the picture, so the table gets a unit of its own.
constexpr int lutTextureUnit = 1;

// Position keeps w at 1, so the hardware interpolates u·q, v·q and q linearly over the screen. The
// fragment shader's division by q then brings the perspective back.
const char* const calibrationVertexShader =
    "#version 150\n"
    "in vec2 aPos; in vec3 aUvq; out vec3 vUvq;\n"
    "void main(){ vUvq = aUvq; gl_Position = vec4(aPos, 0.0, 1.0); }\n";

// The order of the steps matters: the table sees colour already corrected and clamped to 0..1, and
// the blends and masks darken the result afterwards. Fragments outside the picture return black
// first, so black level and brightness cannot lift the bars. Blends and the rectangle follow the
// texture coordinates, while the polygon follows the output's pixels with y turned to run
// downwards. For a table of size 2 the lookup maps 0 to 0.25 and 1 to 0.75, the two texel centres.
const char* const calibrationFragmentShader = R"(#version 150
in vec3 vUvq;
out vec4 fragColor;
uniform sampler2D tex;
uniform vec4 uBlend;
uniform float uBlendGamma;
uniform float uBright, uContrast, uGamma, uSat, uBlack, uTemp;
uniform vec3 uGain, uOffset;
uniform int uMaskOn, uMaskInv;
uniform vec4 uMaskRect;
uniform float uMaskFeather;
uniform int uLutOn;
uniform sampler3D uLut;
uniform float uLutSize;
uniform vec2 uPoly[16];
uniform int uPolyOn, uPolyN, uPolyInv;
uniform float uPolyFeather;
uniform vec2 uRes;

float segmentDistance(vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-8), 0.0, 1.0);
    return length(p - (a + ab * t));
}

void main()
{
    // Divided per fragment, so a keystoned quad is mapped in perspective, not per triangle.
    vec2 uv = vUvq.xy / vUvq.z;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) { fragColor = vec4(0.0, 0.0, 0.0, 1.0); return; }
    vec3 c = texture(tex, uv).rgb;
    c = c * uGain + uOffset;
    c += vec3(uTemp, 0.0, -uTemp) * 0.15;
    c = mix(vec3(uBlack), vec3(1.0), c);
    c += uBright;
    c = (c - 0.5) * uContrast + 0.5;
    float l = dot(c, vec3(0.299, 0.587, 0.114));
    c = mix(vec3(l), c, uSat);
    c = pow(max(c, 0.0), vec3(1.0 / uGamma));
    // Through the texel centres, so that an identity table leaves the colour as it is.
    if (uLutOn == 1)
        c = texture(uLut, clamp(c, 0.0, 1.0) * ((uLutSize - 1.0) / uLutSize) + 0.5 / uLutSize).rgb;

    float eb = 1.0;
    if (uBlend.x > 0.0) eb *= pow(clamp(uv.x / uBlend.x, 0.0, 1.0), uBlendGamma);
    if (uBlend.y > 0.0) eb *= pow(clamp((1.0 - uv.x) / uBlend.y, 0.0, 1.0), uBlendGamma);
    if (uBlend.z > 0.0) eb *= pow(clamp((1.0 - uv.y) / uBlend.z, 0.0, 1.0), uBlendGamma);
    if (uBlend.w > 0.0) eb *= pow(clamp(uv.y / uBlend.w, 0.0, 1.0), uBlendGamma);
    c *= eb;

    if (uMaskOn == 1)
    {
        float d = min(min(uv.x - uMaskRect.x, (uMaskRect.x + uMaskRect.z) - uv.x),
                      min(uv.y - uMaskRect.y, (uMaskRect.y + uMaskRect.w) - uv.y));
        float m = clamp(d / max(uMaskFeather, 0.0001), 0.0, 1.0);
        if (uMaskInv == 1) m = 1.0 - m;
        c *= m;
    }

    if (uPolyOn == 1 && uPolyN >= 3)
    {
        vec2 sp = gl_FragCoord.xy / max(uRes, vec2(1.0));
        sp.y = 1.0 - sp.y;
        bool inside = false;
        float md = 1e9;
        int j = uPolyN - 1;
        for (int i = 0; i < 16; ++i)
        {
            if (i >= uPolyN) break;
            vec2 a = uPoly[i];
            vec2 b = uPoly[j];
            if (((a.y > sp.y) != (b.y > sp.y)) && (sp.x < (b.x - a.x) * (sp.y - a.y) / (b.y - a.y) + a.x))
                inside = !inside;
            md = min(md, segmentDistance(sp, a, b));
            j = i;
        }
        float m = inside ? clamp(md / max(uPolyFeather, 0.0001), 0.0, 1.0) : 0.0;
        if (uPolyInv == 1) m = 1.0 - m;
        c *= m;
    }
    fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

const char* const quadVertexShader =
    "#version 150\n"
    "in vec2 position; out vec2 vUv;\n"
    "void main(){ vUv = position*0.5+0.5; gl_Position=vec4(position,0.0,1.0); }\n";

const char* const textureFragmentShader =
    "#version 150\n"
    "in vec2 vUv; out vec4 fragColor; uniform sampler2D tex; uniform vec2 uvMin; uniform vec2 uvSize;\n"
    "void main(){ fragColor = texture(tex, uvMin + vUv*uvSize); }\n";

// Compiles and links one program, or gives null when any stage fails. Callers keep the null and
// test for it before drawing.
std::unique_ptr<juce::OpenGLShaderProgram>
buildProgram (juce::OpenGLContext& context, const char* vertex, const char* fragment,
              std::initializer_list<std::pair<GLuint, const char*>> attributes)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (!program->addVertexShader (vertex) || !program->addFragmentShader (fragment))
        return nullptr;
    // A bound location only takes effect at the next link, so this has to come before link().
    for (const auto& [location, name] : attributes)
        glBindAttribLocation (program->getProgramID(), location, name);
    if (!program->link())
        return nullptr;
    return program;
}

// Gives -1 for a name the linked program does not use, which includes uniforms the driver has
// optimised away. The setters in applyUniforms test for that.
GLint uniform (const juce::OpenGLShaderProgram& program, const char* name)
{
    return glGetUniformLocation (program.getProgramID(), name);
}

// A debug check only: assert disappears when NDEBUG is defined.
void assertNotAudioThread()
{
    assert (!ThreadRole::isCurrent (ThreadRole::audio));
}
} // namespace

CalibrationPass::CalibrationPass (juce::OpenGLContext& c) : context (c) {}

CalibrationPass::~CalibrationPass()
{
    // The owner releases on the render thread; without a current context the names go with it.
    if (juce::OpenGLHelpers::isContextActive())
        release();
}

bool CalibrationPass::initialise()
{
    assertNotAudioThread();
    // Frees whatever an earlier call made, so calling this again does not leak GL names.
    release();
    glGenVertexArrays (1, &vertexArray);
    glGenBuffers (1, &quadBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    // The plain quad is uploaded once here; geometryBuffer gets its data anew with every
    // calibrated draw.
    glBufferData (GL_ARRAY_BUFFER, sizeof (quadVertices), quadVertices, GL_STATIC_DRAW);
    glGenBuffers (1, &geometryBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    textureProgram = buildProgram (context, quadVertexShader, textureFragmentShader,
                                   { { positionAttribute, "position" } });
    calibrationProgram = buildProgram (context, calibrationVertexShader, calibrationFragmentShader,
                                       { { positionAttribute, "aPos" }, { uvqAttribute, "aUvq" } });
    // The mesh at its largest: no growth on the render thread while frames run.
    vertices.reserve (
        (size_t)(OutputCalibration::maxMeshCells * OutputCalibration::maxMeshCells * 6 * floatsPerVertex));
    return calibrationProgram != nullptr;
}

// Needs the context that made the objects to be current. Names are set to zero after deletion, so
// a second call finds nothing to delete.
void CalibrationPass::release()
{
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    if (quadBuffer != 0)
        glDeleteBuffers (1, &quadBuffer);
    if (geometryBuffer != 0)
        glDeleteBuffers (1, &geometryBuffer);
    if (lutTexture != 0)
        glDeleteTextures (1, &lutTexture);
    vertexArray = quadBuffer = geometryBuffer = lutTexture = 0;
    // Forgetting what was uploaded makes bindLut fill the new texture after the context comes
    // back.
    uploadedTable = nullptr;
    uploadedReads = -1;
    lutLoader.reset();
    calibrationProgram.reset();
    textureProgram.reset();
}

// The result multiplies the distance from the picture's centre, so a factor above 1 shows bars and
// one below 1 crops. For 1920 × 1080 on a 1024 × 768 window, r is 1.333: fit 1 gives { 1, 1.333 },
// with v running past 0..1 as bars above and below, and fit 2 or 4 gives { 0.75, 1 }, cutting the
// sides. Values without a case stretch the picture to the window.
std::array<float, 2> CalibrationPass::fitScale (int fit, int rw, int rh, int outW, int outH)
{
    const auto pictureAspect = (float)rw / (float)std::max (1, rh);
    // The floor keeps a window of zero width from causing a division by zero in the next line.
    const auto windowAspect = std::max (minAspect, (float)outW / (float)std::max (1, outH));
    const auto r = pictureAspect / windowAspect;
    switch (fit)
    {
    case 1:
        return r > 1.0f ? std::array<float, 2>{ 1.0f, r } : std::array<float, 2>{ 1.0f / r, 1.0f };
    case 2:
    case 4:
        return r > 1.0f ? std::array<float, 2>{ 1.0f / r, 1.0f } : std::array<float, 2>{ 1.0f, r };
    case 3:
        return { (float)rw / (float)std::max (1, outW), (float)rh / (float)std::max (1, outH) };
    default:
        return { 1.0f, 1.0f };
    }
}

// Works backwards, from a place on the output to the place in the picture to sample. Rotation and
// flips come first, then scaling about the centre, and the slice last, because it moves the centre
// away from 0.5.
void CalibrationPass::mapSourceUv (float& u, float& v, const OutputCalibration& calib,
                                   std::array<float, 2> fit, const CanvasSlice& slice)
{
    // The second modulo brings negative angles into range: -90 becomes 270. Angles that are not a
    // multiple of 90 match no branch below and leave the coordinates unrotated.
    const auto angle = ((calib.rotation % 360) + 360) % 360;
    const auto u0 = u, v0 = v;
    if (angle == 90)
        u = v0, v = 1.0f - u0;
    else if (angle == 180)
        u = 1.0f - u0, v = 1.0f - v0;
    else if (angle == 270)
        u = 1.0f - v0, v = u0;
    if (calib.flipH)
        u = 1.0f - u;
    if (calib.flipV)
        v = 1.0f - v;
    // The clamp keeps the divisor between 0.1 and 5, so it cannot reach zero or turn the picture
    // over. With a fit of 1, an overscan of 0.25 divides by 1.25 and samples 0.1 to 0.9, which
    // enlarges the picture.
    const auto d = std::clamp (calib.overscan, minOverscan, maxOverscan) + 1.0f;
    u = (u - 0.5f) * fit[0] / d + 0.5f;
    v = (v - 0.5f) * fit[1] / d + 0.5f;
    if (slice.on)
    {
        // With x 0.5 and w 0.5, a u of 0.5 lands on 0.75, the middle of the right half of the
        // canvas.
        u = slice.w * u + slice.x;
        v = slice.h * v + slice.y;
    }
}

// Finds where the diagonals 0-2 and 1-3 cross and weights each corner by (its distance + the
// opposite corner's distance) / the opposite distance. With distances 1 and 3 on one diagonal the
// weights are 4/3 and 4. A rectangle gets 2 everywhere, which the shader's division cancels. Only
// ratios along a single line count, so clip space serves as well as pixels, whatever the output's
// aspect.
std::array<float, 4> CalibrationPass::perspectiveWeights (const std::array<float, 8>& p)
{
    std::array<float, 4> q{ 1.0f, 1.0f, 1.0f, 1.0f };
    const auto x = [&p] (int i) { return p[(size_t)(2 * i)]; };
    const auto y = [&p] (int i) { return p[(size_t)(2 * i + 1)]; };
    // The cross product of the two diagonals, near zero when they are parallel or one has no
    // length.
    const auto t = (y (3) - y (1)) * (x (2) - x (0)) - (x (3) - x (1)) * (y (2) - y (0));
    // Written as a negated comparison so that a NaN coordinate also ends here with weights of 1.
    if (!(std::abs (t) > degenerateLimit))
        return q;
    // How far along diagonal 0-2 the crossing lies, as a fraction from corner 0.
    const auto s = ((x (1) - x (0)) * (y (3) - y (1)) - (y (1) - y (0)) * (x (3) - x (1))) / t;
    const auto kx = x (0) + s * (x (2) - x (0));
    const auto ky = y (0) + s * (y (2) - y (0));
    std::array<float, 4> d{};
    for (int i = 0; i < 4; ++i)
        d[(size_t)i] = std::hypot (x (i) - kx, y (i) - ky);
    // A crossing that falls on a corner would divide by zero, so that diagonal keeps its weights
    // of 1.
    if (d[0] > degenerateLimit && d[2] > degenerateLimit)
        q[0] = (d[0] + d[2]) / d[2], q[2] = (d[0] + d[2]) / d[0];
    if (d[1] > degenerateLimit && d[3] > degenerateLimit)
        q[1] = (d[1] + d[3]) / d[3], q[3] = (d[1] + d[3]) / d[1];
    return q;
}

void CalibrationPass::draw (juce::uint32 picture, const OutputCalibration& calib, const CanvasSlice& slice,
                            int rw, int rh, int outW, int outH, juce::uint32 targetFramebuffer)
{
    assertNotAudioThread();
    outputWidth = outW;
    outputHeight = outH;
    // Set before a route is chosen, because both calibrated routes read scale in mapSourceUv and
    // applyUniforms sends the output size to the shader.
    scale = fitScale (calib.fit, rw, rh, outW, outH);
    // Only applyUniforms can set this to true, so the plain route reports no table.
    lutBound = false;
    glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
    glViewport (0, 0, outW, outH);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    // The framework's own painting may leave blending or culling on; this pass replaces pixels.
    glDisable (GL_BLEND);
    // The pinned quad and the mesh run clockwise when their points are in regular order, so
    // culling back faces would drop them under GL's default winding.
    glDisable (GL_CULL_FACE);
    // An enabled mesh wins over the corner pin, and drawMeshWarp does not read the corners.
    // Without the calibration program either case falls through to the plain quad, so the picture
    // still shows.
    if (calib.meshEnabled && calibrationProgram != nullptr)
        drawMeshWarp (picture, calib, slice);
    else if (!calib.isIdentity() && calibrationProgram != nullptr)
        drawCornerPinned (picture, calib, slice);
    else
    {
        lastPath = Path::plain;
        if (slice.on)
            drawTexture (picture, slice.x, slice.y, slice.w, slice.h);
        else
            drawTexture (picture, 0.0f, 0.0f, 1.0f, 1.0f);
    }
}

void CalibrationPass::drawTexture (juce::uint32 texture, float uvMinX, float uvMinY, float uvSizeX,
                                   float uvSizeY)
{
    if (textureProgram == nullptr)
        return;
    glBindVertexArray (vertexArray);
    textureProgram->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glUniform1i (uniform (*textureProgram, "tex"), 0);
    glUniform2f (uniform (*textureProgram, "uvMin"), uvMinX, uvMinY);
    glUniform2f (uniform (*textureProgram, "uvSize"), uvSizeX, uvSizeY);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    // The pointer refers to whichever buffer is bound at this moment, so quadBuffer has to be
    // bound first; nullptr is then an offset of zero into it.
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray (positionAttribute);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray (positionAttribute);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    glUseProgram (0);
}

// Also serves calibrations without a pin, such as a colour change or a rotation, by using the full
// square as the corners.
void CalibrationPass::drawCornerPinned (juce::uint32 picture, const OutputCalibration& calib,
                                        const CanvasSlice& slice)
{
    lastPath = Path::cornerPin;
    const std::array<float, 8> unitSquare{ 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f };
    const auto& corners = calib.cornerPin ? calib.corners : unitSquare;
    std::array<float, 8> clip{};
    for (size_t i = 0; i < 4; ++i)
    {
        // Corners run from the top left clockwise in 0..1 with y downwards, while clip space has y
        // upwards: (1, 0) becomes (1, 1), the top right.
        clip[2 * i] = 2.0f * corners[2 * i] - 1.0f;
        clip[2 * i + 1] = 1.0f - 2.0f * corners[2 * i + 1];
    }
    // Texture v runs upwards, so the top left corner starts at (0, 1).
    const std::array<float, 8> uvs{ 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    const auto q = perspectiveWeights (clip);
    vertices.clear();
    for (size_t i = 0; i < 4; ++i)
    {
        auto u = uvs[2 * i], v = uvs[2 * i + 1];
        mapSourceUv (u, v, calib, scale, slice);
        // u and v go in already multiplied by q. Leaving out either the product or the third value
        // would break the shader's division.
        vertices.insert (vertices.end(), { clip[2 * i], clip[2 * i + 1], u * q[i], v * q[i], q[i] });
    }
    applyUniforms (calib);
    drawGeometry (picture, vertices, GL_TRIANGLE_FAN);
}

// Points are stored row by row from the top, as x, y pairs in 0..1 with y downwards. A mesh of 4 ×
// 3 cells has 5 × 4 points, so 40 numbers are expected.
void CalibrationPass::drawMeshWarp (juce::uint32 picture, const OutputCalibration& original,
                                    const CanvasSlice& slice)
{
    lastPath = Path::mesh;
    const auto cols =
        std::clamp (original.meshCols, OutputCalibration::minMeshCells, OutputCalibration::maxMeshCells);
    const auto rows =
        std::clamp (original.meshRows, OutputCalibration::minMeshCells, OutputCalibration::maxMeshCells);
    const auto expected = (size_t)((cols + 1) * (rows + 1) * 2);
    // A regular grid stands in for a point list of the wrong length; only then is a copy made.
    OutputCalibration regular;
    const auto* points = &original.meshPoints;
    // A clamped cell count also rejects the list, because its row length would no longer match the
    // index computed in point.
    if (original.meshPoints.size() != expected || cols != original.meshCols || rows != original.meshRows)
    {
        regular.setMeshSize (cols, rows);
        points = &regular.meshPoints;
    }
    applyUniforms (original);
    vertices.clear();
    const auto point = [&] (int i, int j)
    {
        // With 4 columns, point (2, 1) starts at 2 · (1 · 5 + 2) = 14.
        const auto index = (size_t)(2 * (j * (cols + 1) + i));
        return std::array<float, 2>{ (*points)[index], (*points)[index + 1] };
    };
    const auto addVertex = [&] (int i, int j)
    {
        const auto p = point (i, j);
        auto u = (float)i / (float)cols, v = 1.0f - (float)j / (float)rows;
        mapSourceUv (u, v, original, scale, slice);
        // The weight of 1 leaves uv unchanged in the shader, so each triangle is mapped linearly
        // and a finer mesh gives a smoother warp.
        vertices.insert (vertices.end(), { 2.0f * p[0] - 1.0f, 1.0f - 2.0f * p[1], u, v, 1.0f });
    };
    // Two triangles a cell without shared vertices: six vertices, the figure the reserve in
    // initialise counts on.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
        {
            addVertex (c, r), addVertex (c + 1, r), addVertex (c + 1, r + 1);
            addVertex (c, r), addVertex (c + 1, r + 1), addVertex (c, r + 1);
        }
    drawGeometry (picture, vertices, GL_TRIANGLES);
}

// Expects calibrationProgram to exist and be current; draw checks the first and applyUniforms sees
// to the second. It unbinds the program at the end, so the uniform step has to run again before
// another call.
void CalibrationPass::drawGeometry (juce::uint32 picture, const std::vector<float>& data, juce::uint32 mode)
{
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, picture);
    glUniform1i (uniform (*calibrationProgram, "tex"), 0);
    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, geometryBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr)(data.size() * sizeof (float)), data.data(), GL_DYNAMIC_DRAW);
    // Five floats make 20 bytes a vertex: position at byte 0 and u·q, v·q, q from byte 8.
    constexpr auto stride = (GLsizei)(floatsPerVertex * sizeof (float));
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer (uvqAttribute, 3, GL_FLOAT, GL_FALSE, stride, (const void*)(2 * sizeof (float)));
    glEnableVertexAttribArray (positionAttribute);
    glEnableVertexAttribArray (uvqAttribute);
    glDrawArrays (mode, 0, (GLsizei)(data.size() / floatsPerVertex));
    glDisableVertexAttribArray (positionAttribute);
    glDisableVertexAttribArray (uvqAttribute);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    glUseProgram (0);
}

// Makes the program current and leaves it so for drawGeometry. Values the shader divides by or
// uses as an exponent are given a floor here.
void CalibrationPass::applyUniforms (const OutputCalibration& calib)
{
    auto& program = *calibrationProgram;
    program.use();
    const auto set1f = [&program] (const char* name, float value)
    {
        if (const auto location = uniform (program, name); location >= 0)
            glUniform1f (location, value);
    };
    const auto set1i = [&program] (const char* name, int value)
    {
        if (const auto location = uniform (program, name); location >= 0)
            glUniform1i (location, value);
    };
    const auto set3f = [&program] (const char* name, const std::array<float, 3>& value)
    {
        if (const auto location = uniform (program, name); location >= 0)
            glUniform3f (location, value[0], value[1], value[2]);
    };
    const auto set4f = [&program] (const char* name, float a, float b, float c, float d)
    {
        if (const auto location = uniform (program, name); location >= 0)
            glUniform4f (location, a, b, c, d);
    };
    set1i ("tex", 0);
    set4f ("uBlend", calib.blendLeft, calib.blendRight, calib.blendTop, calib.blendBottom);
    set1f ("uBlendGamma", std::max (calib.blendGamma, minGamma));
    set1f ("uBright", calib.brightness);
    set1f ("uContrast", calib.contrast);
    // The shader raises to 1 / uGamma, so the floor of 0.01 limits the exponent to 100 and rules
    // out dividing by zero.
    set1f ("uGamma", std::max (calib.gamma, minGamma));
    set1f ("uSat", calib.saturation);
    set1f ("uBlack", calib.blackLevel);
    set1f ("uTemp", calib.temperature);
    set3f ("uGain", calib.rgbGain);
    set3f ("uOffset", calib.rgbOffset);
    set1i ("uMaskOn", calib.maskEnabled ? 1 : 0);
    set1i ("uMaskInv", calib.maskInvert ? 1 : 0);
    set4f ("uMaskRect", calib.maskX, calib.maskY, calib.maskW, calib.maskH);
    set1f ("uMaskFeather", std::max (calib.maskFeather, minFeather));

    // The 3D sampler always names its own unit: two sampler types on one unit fail the draw.
    set1i ("uLut", lutTextureUnit);
    // bindLut runs last in this chain, so no file is looked at while the table is off or has no
    // path. It sets uLutSize itself, which needs the program current.
    lutBound = calib.lutEnabled && calib.lutPath.isNotEmpty() && bindLut (calib.lutPath);
    set1i ("uLutOn", lutBound ? 1 : 0);

    int polygonCount = 0;
    if (calib.polyEnabled)
    {
        // Fewer than three points draw the default square; past sixteen the rest is left out.
        std::array<float, 2 * maxPolygonPoints> polygon{};
        OutputCalibration square;
        square.resetPolygon();
        const auto& source = calib.polyPoints.size() < 6 ? square.polyPoints : calib.polyPoints;
        // polyPoints holds x, y pairs: 40 numbers are 20 points, of which 16 are kept, and an odd
        // number at the end is dropped.
        polygonCount = std::min (maxPolygonPoints, (int)(source.size() / 2));
        std::copy_n (source.begin(), 2 * polygonCount, polygon.begin());
        // The count passed on is in points, not floats.
        if (const auto location = uniform (program, "uPoly[0]"); location >= 0 && polygonCount > 0)
            glUniform2fv (location, polygonCount, polygon.data());
    }
    set1i ("uPolyOn", calib.polyEnabled && polygonCount > 2 ? 1 : 0);
    set1i ("uPolyN", polygonCount);
    set1i ("uPolyInv", calib.polyInvert ? 1 : 0);
    set1f ("uPolyFeather", std::max (calib.polyFeather, minFeather));
    if (const auto location = uniform (program, "uRes"); location >= 0)
        glUniform2f (location, (float)outputWidth, (float)outputHeight);
}

// Gives false when there is no usable table, and the picture is then drawn without one.
bool CalibrationPass::bindLut (const juce::String& path)
{
    // The loader reads the file again only when path, time or length changed, so a table that
    // does not load is not parsed every frame.
    const auto* table = lutLoader.load (path);
    if (table == nullptr)
        return false;
    glActiveTexture (GL_TEXTURE0 + lutTextureUnit);
    if (lutTexture == 0)
        glGenTextures (1, &lutTexture);
    glBindTexture (GL_TEXTURE_3D, lutTexture);
    // The loader can put a new table at the same address as the old one, so the pointer alone
    // would miss a changed file; the read count tells them apart.
    if (table != uploadedTable || lutLoader.getReadCount() != uploadedReads)
    {
        glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        // A row is a whole number of 12-byte texels, so it already ends on a 4-byte boundary.
        // Setting the value here guards against another one left by earlier uploads.
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        glTexImage3D (GL_TEXTURE_3D, 0, GL_RGB32F, table->size, table->size, table->size, 0, GL_RGB, GL_FLOAT,
                      table->data.data());
        uploadedTable = table;
        uploadedReads = lutLoader.getReadCount();
    }
    if (const auto location = uniform (*calibrationProgram, "uLutSize"); location >= 0)
        glUniform1f (location, (float)table->size);
    // Back to unit 0, where other texture calls expect to work.
    glActiveTexture (GL_TEXTURE0);
    return true;
}
} // namespace vfx
