/*
 * Draws test patterns and the show overlay as one quad filling the viewport, each with its own
 * small shader program, and passes the information card to the CalibrationPass as a cached
 * texture. initialise has to run before anything is drawn, and release puts all handles back to
 * their empty state so that initialise can follow again. A pattern or overlay draw selects its
 * program, sets the uniforms and ends in drawQuad, which deselects the program. Patterns and the
 * card set the viewport themselves, whereas the overlay draws into the one the caller has set.
 */
#include "vfx/engine/output/OutputPainter.h"

#include "core/ThreadRole.h"
#include "vfx/engine/output/CalibrationPass.h"
#include "vfx/engine/output/OutputPictures.h"

#include <array>
#include <cstring>

using namespace juce::gl;

namespace vfx
{
namespace
{
constexpr GLuint positionAttribute = 0;
// Clip-space corners in triangle strip order: bottom left, bottom right, top left, top right.
constexpr float quadVertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
// The pattern shader mixes in a tenth of the tint, enough to tell displays apart: white on display
// 0 becomes (1.0, 0.92, 0.92).
constexpr std::array<std::array<float, 3>, 3> tints{
    { { 1.0f, 0.2f, 0.2f }, { 0.2f, 1.0f, 0.2f }, { 0.2f, 0.2f, 1.0f } }
};
constexpr float missingProgramGrey = 0.2f;

// Maps positions from -1..1 to 0..1, so vUv.y is 0 at the bottom edge and 1 at the top.
const char* const quadVertexShader =
    "#version 150\n"
    "in vec2 position; out vec2 vUv;\n"
    "void main(){ vUv = position*0.5+0.5; gl_Position=vec4(position,0.0,1.0); }\n";

// gridDistance is 0 in the middle of each sixteenth, so the grid lines run through cell centres,
// the first at 1/32. For the safe area, s grows from 0 at the centre to 1 at the edge, which puts
// the frames at 90 and 80 percent of the picture. The bars fill the upper half and an eight-step
// grey ramp the lower; the clamp catches uv.x = 1, which would index bar 7 of 0..6.
const char* const patternFragmentShader = R"(#version 150
in vec2 vUv;
out vec4 fragColor;
uniform vec3 tint;
uniform int uKind;
float gridDistance(vec2 uv) { vec2 f = abs(fract(uv * 16.0) - 0.5); return min(f.x, f.y); }
void main()
{
    vec2 uv = vUv;
    vec3 col;
    if (uKind == 1) col = vec3(1.0); // Weiss
    else if (uKind == 2) col = vec3(0.0); // Schwarz
    else if (uKind == 3) col = vec3(0.5); // Grau
    else if (uKind == 4) { vec2 g = floor(uv * 16.0); col = vec3(mod(g.x + g.y, 2.0)); } // Schachbrett
    else if (uKind == 5) // Raster
    {
        col = vec3(0.04);
        if (gridDistance(uv) < 0.03) col = vec3(0.6);
        if (abs(uv.x - 0.5) < 0.003 || abs(uv.y - 0.5) < 0.003) col = vec3(1.0, 0.3, 0.3);
    }
    else if (uKind == 6) { float d = distance(uv, vec2(0.5)); col = vec3(step(0.5, abs(fract(d * 8.0) - 0.5) * 2.0)); } // Kreise
    else if (uKind == 7) // Safe Area
    {
        col = vec3(0.08);
        float s = max(abs(uv.x - 0.5), abs(uv.y - 0.5)) * 2.0;
        if (abs(s - 0.9) < 0.004) col = vec3(1.0, 1.0, 0.0);
        if (abs(s - 0.8) < 0.004) col = vec3(0.0, 1.0, 0.0);
        if (abs(uv.x - 0.5) < 0.002 || abs(uv.y - 0.5) < 0.002) col = vec3(1.0);
    }
    else // SMPTE-Balken
    {
        if (uv.y > 0.5)
        {
            int b = int(floor(uv.x * 7.0));
            vec3 bars[7] = vec3[7](vec3(1.0), vec3(1.0, 1.0, 0.0), vec3(0.0, 1.0, 1.0), vec3(0.0, 1.0, 0.0),
                                   vec3(1.0, 0.0, 1.0), vec3(1.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0));
            col = bars[clamp(b, 0, 6)];
        }
        else col = vec3(floor(uv.x * 8.0) / 7.0);
        if (gridDistance(uv) < 0.02) col = vec3(0.25);
        if (abs(uv.x - 0.5) < 0.002 || abs(uv.y - 0.5) < 0.002) col = vec3(1.0);
    }
    fragColor = vec4(mix(col, tint, 0.10), 1.0);
}
)";

// p runs from 0 to 1 in 1 / uSpeed seconds and drives the entries: effect 2 slides in from the
// left, 3 shrinks from 135 percent to full size, 4 wipes from left to right. Effects 1 and 5
// repeat without end, at speed 1 pulsing once and blinking eight times a second. Samples outside
// the picture turn transparent, or the texture's edge could smear across the slide. The test on
// uFade is needed because smoothstep is undefined when both edges are equal.
const char* const overlayFragmentShader = R"(#version 150
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D tex;
uniform float uOpacity, uElapsed, uSpeed, uFade;
uniform int uEffect;
void main()
{
    // The picture's first row is its top.
    vec2 uv = vec2(vUv.x, 1.0 - vUv.y);
    float p = clamp(uElapsed * uSpeed, 0.0, 1.0);
    if (uEffect == 2) uv.x += (1.0 - smoothstep(0.0, 1.0, p)) * 1.05;
    if (uEffect == 3) { float z = mix(1.35, 1.0, smoothstep(0.0, 1.0, p)); uv = (uv - 0.5) / z + 0.5; }
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) { fragColor = vec4(0.0); return; }
    vec4 c = texture(tex, uv);
    if (uEffect == 1) c.a *= 0.68 + 0.32 * (0.5 + 0.5 * sin(uElapsed * uSpeed * 6.2831853));
    if (uEffect == 4 && vUv.x > p) c.a = 0.0;
    if (uEffect == 5) c.a *= step(0.5, fract(uElapsed * uSpeed * 8.0));
    float fade = uFade > 0.0 ? smoothstep(0.0, uFade, uElapsed) : 1.0;
    c.a *= uOpacity * fade;
    fragColor = c;
}
)";

std::unique_ptr<juce::OpenGLShaderProgram> buildQuadProgram (juce::OpenGLContext& context,
                                                             const char* fragment)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (!program->addVertexShader (quadVertexShader) || !program->addFragmentShader (fragment))
        return nullptr;
    // Attribute locations take effect only at the next link, so this has to come before it;
    // drawQuad relies on the number.
    glBindAttribLocation (program->getProgramID(), positionAttribute, "position");
    if (!program->link())
        return nullptr;
    return program;
}

void setInt (juce::OpenGLShaderProgram& program, const char* name, int value)
{
    // The location is -1 when the program has no active uniform of that name. The program must be
    // in use, as glUniform writes to the current one.
    if (const auto location = glGetUniformLocation (program.getProgramID(), name); location >= 0)
        glUniform1i (location, value);
}

void setFloat (juce::OpenGLShaderProgram& program, const char* name, float value)
{
    if (const auto location = glGetUniformLocation (program.getProgramID(), name); location >= 0)
        glUniform1f (location, value);
}
} // namespace

OutputPainter::OutputPainter (juce::OpenGLContext& c) : context (c) {}

OutputPainter::~OutputPainter()
{
    // GL names can be deleted only with a context current, so release has to be called before the
    // context goes away.
    if (juce::OpenGLHelpers::isContextActive())
        release();
}

bool OutputPainter::initialise()
{
    assert (!ThreadRole::isCurrent (ThreadRole::audio));
    // Makes a repeated call start afresh instead of losing the old handles.
    release();
    glGenVertexArrays (1, &vertexArray);
    glGenBuffers (1, &quadBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (quadVertices), quadVertices, GL_STATIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    patternProgram = buildQuadProgram (context, patternFragmentShader);
    // Built even if the pattern program failed, since each draw method checks only the program it
    // needs.
    overlayProgram = buildQuadProgram (context, overlayFragmentShader);
    return patternProgram != nullptr && overlayProgram != nullptr;
}

void OutputPainter::release()
{
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    if (quadBuffer != 0)
        glDeleteBuffers (1, &quadBuffer);
    // Zeroed handles make a second release harmless.
    vertexArray = quadBuffer = 0;
    patternProgram.reset();
    overlayProgram.reset();
    card.reset();
    cardDisplay = -1;
    cardWidth = cardHeight = 0;
}

// Expects the program in use with its uniforms set. The buffer must be bound before
// glVertexAttribPointer, whose null pointer then means offset 0 in that buffer.
void OutputPainter::drawQuad()
{
    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray (positionAttribute);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray (positionAttribute);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    glUseProgram (0);
}

void OutputPainter::drawTestPattern (int kind, int displayIndex, int width, int height,
                                     CalibrationPass& copier)
{
    if (kind == informationCardKind)
    {
        drawInformationCard (displayIndex, width, height, copier);
        return;
    }
    glViewport (0, 0, width, height);
    // Without the program the output shows plain grey instead of whatever the target held before.
    if (patternProgram == nullptr)
    {
        glClearColor (missingProgramGrey, missingProgramGrey, missingProgramGrey, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        return;
    }
    patternProgram->use();
    // The remainder keeps the sign in C++, so -1 % 3 is -1; adding 3 and reducing again gives 2, a
    // valid index.
    const auto& tint = tints[(size_t)(((displayIndex % 3) + 3) % 3)];
    if (const auto location = glGetUniformLocation (patternProgram->getProgramID(), "tint"); location >= 0)
        glUniform3f (location, tint[0], tint[1], tint[2]);
    setInt (*patternProgram, "uKind", kind);
    drawQuad();
}

void OutputPainter::drawInformationCard (int displayIndex, int width, int height, CalibrationPass& copier)
{
    // The size belongs to the key because it is printed on the card and sets its proportions.
    if (card == nullptr || displayIndex != cardDisplay || width != cardWidth || height != cardHeight)
    {
        if (card == nullptr)
            card = std::make_unique<juce::OpenGLTexture>();
        loadPicture (*card, pictures::makeInformationCard (displayIndex, width, height));
        cardDisplay = displayIndex;
        cardWidth = width;
        cardHeight = height;
        ++cardBuilds;
    }
    glViewport (0, 0, width, height);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    copier.drawTexture (card->getTextureID(), 0.0f, 1.0f, 1.0f, -1.0f);
}

void OutputPainter::loadPicture (juce::OpenGLTexture& texture, const juce::Image& picture)
{
    // An invalid picture drops the old texture, so the previous picture does not linger.
    if (!picture.isValid())
    {
        texture.release();
        return;
    }
    const auto argb = picture.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData data (argb, juce::Image::BitmapData::readOnly);
    const auto w = argb.getWidth(), h = argb.getHeight();
    // loadARGB takes no stride and expects the rows back to back, so only an image without row
    // padding can be handed over directly.
    if (data.lineStride == w * data.pixelStride)
    {
        texture.loadARGB (reinterpret_cast<const juce::PixelARGB*> (data.data), w, h);
        return;
    }
    juce::HeapBlock<juce::PixelARGB> rows ((size_t)w * (size_t)h);
    // Copies row by row to drop the padding; getLinePointer accounts for the image's own stride.
    for (int y = 0; y < h; ++y)
        std::memcpy (rows + (size_t)y * (size_t)w, data.getLinePointer (y),
                     (size_t)w * sizeof (juce::PixelARGB));
    texture.loadARGB (rows, w, h);
}

void OutputPainter::drawOverlay (juce::uint32 texture, const ShowOverlay& overlay, float elapsedSeconds)
{
    if (overlayProgram == nullptr)
        return;
    overlayProgram->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    setInt (*overlayProgram, "tex", 0);
    setFloat (*overlayProgram, "uOpacity", overlay.opacity);
    setFloat (*overlayProgram, "uElapsed", elapsedSeconds);
    setFloat (*overlayProgram, "uSpeed", overlay.animationSpeed);
    setFloat (*overlayProgram, "uFade", overlay.fadeInSeconds);
    setInt (*overlayProgram, "uEffect", overlay.effect);
    drawQuad();
}
} // namespace vfx
