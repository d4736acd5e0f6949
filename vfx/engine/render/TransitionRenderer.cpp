/*
 * Blends two textures with one quad draw, leaving the choice of transition to the fragment shader.
 * The sampler and uniform names passed in render() must match the declarations in the shader text.
 */
#include "vfx/engine/render/TransitionRenderer.h"

namespace vfx
{
// Any type without a branch of its own crossfades. The dips switch pictures at p = 0.5: for type
// 2, p = 0.25 shows the start at half strength and p = 0.75 the end at half strength.
const char* const TransitionRenderer::fragmentShader =
    "#version 150\n"
    "in vec2 vUv;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uStart;\n"
    "uniform sampler2D uEnd;\n"
    "uniform float uProgress;\n"
    "uniform int uType;\n"
    "void main()\n"
    "{\n"
    "    float p = clamp (uProgress, 0.0, 1.0);\n"
    "    vec4 a = texture (uStart, vUv);\n"
    "    vec4 b = texture (uEnd, vUv);\n"
    "    vec4 white = vec4 (1.0);\n"
    "    if (uType == 0)\n"
    "        fragColor = p < 1.0 ? a : b;\n"
    "    else if (uType == 2)\n"
    "        fragColor = p < 0.5 ? a * (1.0 - 2.0 * p) : b * (2.0 * p - 1.0);\n"
    "    else if (uType == 3)\n"
    "        fragColor = p < 0.5 ? mix (a, white, 2.0 * p) : mix (white, b, 2.0 * p - 1.0);\n"
    "    else if (uType == 4)\n"
    "        fragColor = vUv.x < p ? b : a;\n"
    "    else\n"
    "        fragColor = mix (a, b, p);\n"
    "}\n";

void TransitionRenderer::render (juce::uint32 startTexture, juce::uint32 endTexture, float progress, int type)
{
    quad.draw (startTexture, "uStart", endTexture, "uEnd",
               [&]
               {
                   quad.setFloat ("uProgress", progress);
                   quad.setInt ("uType", type);
               });
}
} // namespace vfx
