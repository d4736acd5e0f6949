/*
 * Draws two textures through one fragment shader onto a quad that fills the viewport. initialise()
 * creates the geometry and links the program; draw() then binds the textures, lets the caller set
 * its uniforms and issues the draw call. Framebuffer and viewport are the caller's to set
 * beforehand.
 */
#include "vfx/engine/render/QuadProgram.h"

using namespace juce::gl;

namespace vfx
{
namespace
{
// Corners in triangle-strip order, two floats each; the vertex shader maps -1..1 to texture
// coordinates 0..1.
constexpr float quadVertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
constexpr GLuint positionAttribute = 0;
constexpr int quadVertexCount = 4;
} // namespace

const char* const QuadProgram::vertexShader =
    "#version 150\n"
    "in vec2 position;\n"
    "out vec2 vUv;\n"
    "void main() { vUv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";

QuadProgram::QuadProgram (juce::OpenGLContext& c) : context (c) {}

QuadProgram::~QuadProgram()
{
    // The owner releases on the render thread; without a current context the names go with it.
    if (juce::OpenGLHelpers::isContextActive())
        release();
}

bool QuadProgram::initialise (const juce::String& fragmentShader)
{
    // Existing geometry is reused, so a repeated call only replaces the program.
    if (vertexArray == 0)
        glGenVertexArrays (1, &vertexArray);
    if (vertexBuffer == 0)
    {
        glGenBuffers (1, &vertexBuffer);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, sizeof (quadVertices), quadVertices, GL_STATIC_DRAW);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }
    auto candidate = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (!candidate->addVertexShader (vertexShader) || !candidate->addFragmentShader (fragmentShader))
        return false;
    // The binding takes effect at link time, so it has to come before link(); drawQuad() relies on
    // this location.
    glBindAttribLocation (candidate->getProgramID(), positionAttribute, "position");
    if (!candidate->link())
        return false;
    program = std::move (candidate);
    return true;
}

// Needs the context current. The zeroed names make a second call delete nothing and let
// initialise() build the quad anew.
void QuadProgram::release()
{
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    vertexArray = vertexBuffer = 0;
    program.reset();
}

// Needs a linked program that is in use, as it is inside draw()'s callback. A uniform the linker
// removed has location -1 and is skipped.
void QuadProgram::setInt (const char* name, int value)
{
    if (const auto location = glGetUniformLocation (program->getProgramID(), name); location >= 0)
        glUniform1i (location, value);
}

void QuadProgram::setFloat (const char* name, float value)
{
    if (const auto location = glGetUniformLocation (program->getProgramID(), name); location >= 0)
        glUniform1f (location, value);
}

void QuadProgram::bindTextures (juce::uint32 first, const char* firstSampler, juce::uint32 second,
                                const char* secondSampler)
{
    // Comes first because setInt() writes the sampler units to the program in use.
    program->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, first);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, second);
    setInt (firstSampler, 0);
    setInt (secondSampler, 1);
}

void QuadProgram::drawQuad()
{
    // The framework's own painting may leave blending on; these passes replace the target.
    glDisable (GL_BLEND);
    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray (positionAttribute);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, quadVertexCount);
    glDisableVertexAttribArray (positionAttribute);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    // bindTextures() left unit 1 active.
    glActiveTexture (GL_TEXTURE0);
}
} // namespace vfx
