/*
 * Mixes one layer's texture over the image composited so far, in a fragment shader run on the
 * shared quad. The shader reads the image below as a texture instead of using OpenGL's own
 * blending, so the bound framebuffer must not be the one destinationTexture belongs to.
 */
#include "vfx/engine/render/BlendCompositor.h"

namespace vfx
{
// Header, colour function and main, in that order. The branches on 0.5 use step(), so exactly
// 0.5 takes the second formula.
const char* const BlendCompositor::fragmentShader =
    "#version 150\n"
    "in vec2 vUv;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uDst;\n"
    "uniform sampler2D uSrc;\n"
    "uniform int uMode;\n"
    "uniform float uOpacity;\n"
    "vec3 vfxBlend (vec3 b, vec3 t)\n"
    "{\n"
    "    if (uMode == 1) return b + t;\n"
    "    if (uMode == 2) return b * t;\n"
    "    if (uMode == 3) return 1.0 - (1.0 - b) * (1.0 - t);\n"
    "    if (uMode == 4) return mix (2.0 * b * t, 1.0 - 2.0 * (1.0 - b) * (1.0 - t), step (0.5, b));\n"
    "    if (uMode == 5) return abs (b - t);\n"
    "    if (uMode == 6) return max (b, t);\n"
    "    if (uMode == 7) return min (b, t);\n"
    "    if (uMode == 8) return mix (2.0 * b * t + b * b * (1.0 - 2.0 * t),\n"
    "                                sqrt (b) * (2.0 * t - 1.0) + 2.0 * b * (1.0 - t), step (0.5, t));\n"
    "    if (uMode == 9) return mix (2.0 * b * t, 1.0 - 2.0 * (1.0 - b) * (1.0 - t), step (0.5, t));\n"
    "    if (uMode == 10) return max (b - t, vec3 (0.0));\n"
    "    return t;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec4 d = texture (uDst, vUv);\n"
    "    vec4 s = texture (uSrc, vUv);\n"
    "    float a = clamp (uOpacity * s.a, 0.0, 1.0);\n"
    "    fragColor = vec4 (mix (d.rgb, vfxBlend (d.rgb, s.rgb), a), max (d.a, a));\n"
    "}\n";

// Opacity times the source's alpha weighs the blended colour against the destination: 0.2 below
// and 0.6 above, with mode 1, opacity 0.5 and full alpha, give mix (0.2, 0.8, 0.5) = 0.5.
void BlendCompositor::draw (juce::uint32 destinationTexture, juce::uint32 sourceTexture, int mode,
                            float opacity)
{
    // Uniforms go to the program in use, so they are set in the callback, which runs after use()
    // and before the draw call.
    quad.draw (destinationTexture, "uDst", sourceTexture, "uSrc",
               [&]
               {
                   quad.setInt ("uMode", mode);
                   quad.setFloat ("uOpacity", opacity);
               });
}
} // namespace vfx
