/*
 * Holds shader sources as text and hands them out by two routes: a fixed list of finished visuals
 * and a starting text chosen by script type. Nothing is compiled here. The shaders use
 * isf_FragNormCoord, RENDERSIZE and the DJ_ names without declaring them, so the host that
 * compiles them has to supply these. Where a source opens with a JSON comment, the NAME entries of
 * its INPUTS are the variables the body reads, so header and body must be changed together.
 */
#include "vfx/engine/repository/FactoryVisuals.h"

namespace vfx
{
namespace
{
const char* const bassPulse = R"glsl(/*{
  "DESCRIPTION": "Radialer Bass-Puls auf dem Beat",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Audio Reactive", "Bass" ],
  "INPUTS": [
    { "NAME": "colorA", "LABEL": "Kern", "TYPE": "color", "DEFAULT": [ 0.13, 0.78, 0.84, 1.0 ] },
    { "NAME": "colorB", "LABEL": "Rand", "TYPE": "color", "DEFAULT": [ 0.05, 0.05, 0.09, 1.0 ] },
    { "NAME": "intensity", "LABEL": "Intensität", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 2.0 }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord;
    float aspect = RENDERSIZE.x / RENDERSIZE.y;
    vec2 p = uv - 0.5;
    p.x *= aspect;
    float r = length(p);
    float pulse = DJ_BASS * 0.6 + DJ_BEAT_PULSE * 0.5;
    float ring = smoothstep(0.5, 0.0, abs(r - pulse * 0.45) * (3.0 - pulse));
    float core = smoothstep(0.5 + pulse * 0.5, 0.0, r);
    float m = clamp((ring + core) * intensity, 0.0, 1.0);
    gl_FragColor = mix(colorB, colorA, m);
}
)glsl";

// The rows are read at 0.25 and 0.75, the centres of a two-row texture, so that linear filtering
// would not blend the left and right channels. Both halves grow from the middle line outwards. The
// power of 1.5 holds down weak bins: a magnitude of 0.25 becomes 0.125, which in the lower half
// fills uv.y from 0.4375 to 0.5. fract() wraps the hue, so hueShift can turn the colours without
// leaving the range.
const char* const audioSpectrum = R"glsl(/*{
  "DESCRIPTION": "Stereo-Spektrum-Balken aus der Master-FFT",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Audio Reactive", "Spectrum" ],
  "INPUTS": [
    { "NAME": "hueShift", "LABEL": "Farbdrehung", "TYPE": "float", "DEFAULT": 0.0, "MIN": 0.0, "MAX": 1.0 }
  ]
}*/
vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

void main() {
    vec2 uv = isf_FragNormCoord;
    // Zeile 0 = links, Zeile 1 = rechts; unten links, oben rechts spiegeln.
    bool lower = uv.y < 0.5;
    float row = lower ? 0.25 : 0.75;
    float magnitude = pow(texture2D(DJ_MASTER_FFT, vec2(uv.x, row)).r, 1.5);
    float h = lower ? (0.5 - uv.y) * 2.0 : (uv.y - 0.5) * 2.0;
    vec3 colour = hsv2rgb(vec3(fract(uv.x * 0.6 + hueShift + DJ_BEAT_PHASE * 0.05), 0.7, 1.0));
    gl_FragColor = vec4(h <= magnitude ? colour : vec3(0.0), 1.0);
}
)glsl";

// The four sines are scaled by 0.25, which keeps v between -1 and 1 whatever the scale input is.
// The offsets 0.0, 0.33 and 0.66 set red, green and blue about a third of a cycle apart. The
// brightness factor starts at 0.5, so the plasma stays visible in silence.
const char* const plasmaBeat = R"glsl(/*{
  "DESCRIPTION": "Plasma, moduliert von Mitten/Höhen und Beat",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Audio Reactive", "Generator" ],
  "INPUTS": [
    { "NAME": "scale", "LABEL": "Skalierung", "TYPE": "float", "DEFAULT": 6.0, "MIN": 1.0, "MAX": 20.0 }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord;
    float t = DJ_TIME * (0.4 + DJ_MID * 1.5) + DJ_BEAT_PHASE;
    float v = 0.25 * (sin(uv.x * scale + t)
                    + sin(uv.y * scale + t * 1.3)
                    + sin((uv.x + uv.y) * scale * 0.7 + t * 0.7)
                    + sin(length(uv - 0.5) * scale * 2.0 - t * 1.5));
    vec3 colour = 0.5 + 0.5 * cos(6.2831 * (v + vec3(0.0, 0.33, 0.66)) + DJ_TREBLE * 3.0);
    colour *= 0.5 + DJ_MASTER_RMS * 0.9 + DJ_BEAT_PULSE * 0.3;
    gl_FragColor = vec4(colour, 1.0);
}
)glsl";

// Pass 0 reads the previous frame from feedbackBuffer and writes the new one into it; the last
// pass, with no target, copies it to the output. PERSISTENT is what keeps the buffer between
// frames; without it there would be no trail. With decay 0.93 a trail falls to about 48 percent
// after ten frames, and the input's maximum stays below 1 so that trails fade. A positive zoom
// samples closer to the centre, which makes old rings drift outwards. max() keeps the brighter of
// trail and new ring instead of adding them up.
const char* const feedbackTrails = R"glsl(/*{
  "DESCRIPTION": "Audioreaktive Feedback-Trails (Multi-Pass)",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Audio Reactive", "Feedback" ],
  "INPUTS": [
    { "NAME": "decay", "LABEL": "Nachleuchten", "TYPE": "float", "DEFAULT": 0.93, "MIN": 0.5, "MAX": 0.995 },
    { "NAME": "zoom", "LABEL": "Zoom", "TYPE": "float", "DEFAULT": 0.010, "MIN": -0.05, "MAX": 0.05 }
  ],
  "PASSES": [
    { "TARGET": "feedbackBuffer", "PERSISTENT": true },
    { }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord;
    if (PASSINDEX == 0) {
        vec2 warped = (uv - 0.5) * (1.0 - zoom) + 0.5;
        vec4 prev = texture2D(feedbackBuffer, warped) * decay;
        vec2 c = uv - 0.5;
        c.x *= RENDERSIZE.x / RENDERSIZE.y;
        float radius = DJ_BASS * 0.4 + DJ_BEAT_PULSE * 0.35;
        float ring = smoothstep(0.05, 0.0, abs(length(c) - radius));
        vec3 colour = ring * vec3(0.3 + DJ_TREBLE, 0.6, 1.0 - DJ_BASS * 0.5);
        gl_FragColor = max(prev, vec4(colour, 1.0));
    } else {
        gl_FragColor = texture2D(feedbackBuffer, uv);
    }
}
)glsl";

// Red and blue are sampled at opposite offsets while green and alpha stay in place. Amount 0.5 at
// a full beat pulse shifts by 0.5 * 0.02 * 1.5 = 0.015 of the picture width. The 0.5 beside the
// pulse keeps some shift between beats; amount 0 returns the input unchanged.
const char* const effectTemplate = R"glsl(/*{
  "DESCRIPTION": "Neuer Effekt",
  "CREDIT": "",
  "CATEGORIES": [ "Effect" ],
  "INPUTS": [
    { "NAME": "inputImage", "LABEL": "Eingang", "TYPE": "image" },
    { "NAME": "amount", "LABEL": "Stärke", "TYPE": "float", "DEFAULT": 0.5, "MIN": 0.0, "MAX": 1.0 }
  ]
}*/
void main() {
    // Beat-gekoppelte chromatische Verschiebung.
    vec2 uv = isf_FragNormCoord;
    float shift = amount * 0.02 * (0.5 + DJ_BEAT_PULSE);
    vec4 centre = texture2D(inputImage, uv);
    float r = texture2D(inputImage, uv + vec2(shift, 0.0)).r;
    float b = texture2D(inputImage, uv - vec2(shift, 0.0)).b;
    gl_FragColor = vec4(r, centre.g, b, centre.a);
}
)glsl";

// The body reads both pictures and the progress value by the names in the header; renaming one in
// the header alone would leave the body with an undeclared name.
const char* const transitionTemplate = R"glsl(/*{
  "DESCRIPTION": "Neue Transition",
  "CREDIT": "",
  "CATEGORIES": [ "Transition" ],
  "INPUTS": [
    { "NAME": "startImage", "LABEL": "Von", "TYPE": "image" },
    { "NAME": "endImage", "LABEL": "Nach", "TYPE": "image" },
    { "NAME": "progress", "LABEL": "Verlauf", "TYPE": "float", "DEFAULT": 0.0, "MIN": 0.0, "MAX": 1.0 }
  ]
}*/
void main() {
    // Weiche, ortsabhängige Wischblende.
    vec2 uv = isf_FragNormCoord;
    float edge = smoothstep(progress - 0.1, progress + 0.1, uv.x);
    gl_FragColor = mix(texture2D(startImage, uv), texture2D(endImage, uv), edge);
}
)glsl";

const char* const generatorTemplate = R"glsl(/*{
  "DESCRIPTION": "Neuer Generator",
  "CREDIT": "",
  "CATEGORIES": [ "Generator" ],
  "INPUTS": [
    { "NAME": "colorA", "LABEL": "Farbe A", "TYPE": "color", "DEFAULT": [ 0.13, 0.78, 0.84, 1.0 ] },
    { "NAME": "colorB", "LABEL": "Farbe B", "TYPE": "color", "DEFAULT": [ 0.05, 0.05, 0.09, 1.0 ] },
    { "NAME": "speed", "LABEL": "Tempo", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 4.0 }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord;
    float t = DJ_TIME * speed + DJ_BEAT_PHASE;
    float wave = 0.5 + 0.5 * sin(uv.x * 6.2831 + t) * cos(uv.y * 6.2831 - t);
    float energy = 0.5 + DJ_MASTER_RMS * 0.8 + DJ_BEAT_PULSE * 0.4;
    gl_FragColor = mix(colorB, colorA, clamp(wave * energy, 0.0, 1.0));
}
)glsl";

// Without a JSON header this source declares no inputs, so it offers no parameters of its own.
const char* const plainGlslTemplate =
    R"glsl(// Raw-GLSL-Script (kein ISF-Header). Host-Uniforms: RENDERSIZE, TIME,
// isf_FragNormCoord sowie die DJ_*-Audio-API.
void main() {
    vec2 uv = isf_FragNormCoord;
    vec3 colour = 0.5 + 0.5 * cos(TIME + vec3(uv.x, uv.y, uv.x) + vec3(0.0, 2.0, 4.0));
    colour *= 0.6 + DJ_MASTER_RMS * 0.8;
    gl_FragColor = vec4(colour, 1.0);
}
)glsl";

// The i* names stand for the host's uniforms, so that they hold values (declared as uniforms
// of their own, nothing would ever set them and iResolution would divide by zero).
const char* const shadertoyTemplate = R"glsl(// Shadertoy-kompatibles Script. Schreibe mainImage(); die
// iX-Uniforms sind auf die Host-/DJ-Uniforms abgebildet.
#define iResolution vec3(RENDERSIZE, 1.0)
#define iTime TIME
#define iTimeDelta TIMEDELTA
#define iFrame FRAMEINDEX
#define iMouse vec4(0.0)
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform sampler2D iChannel2;
uniform sampler2D iChannel3;

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    vec3 colour = 0.5 + 0.5 * cos(iTime + vec3(uv.x, uv.y, uv.x) + vec3(0.0, 2.0, 4.0));
    fragColor = vec4(colour, 1.0);
}

void main() {
    vec4 colour;
    mainImage(colour, isf_FragNormCoord * RENDERSIZE);
    gl_FragColor = colour;
}
)glsl";
} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// can be kept. C++ makes that first construction happen once even when several threads call.
// fromUTF8 is needed because the sources hold umlauts, which a plain char pointer constructor of
// juce::String does not decode.
const std::vector<BuiltInVisual>& builtInVisualSources()
{
    static const std::vector<BuiltInVisual> visuals = {
        { "Bass Pulse", "Audio Reactive/Bass", juce::String::fromUTF8 (bassPulse) },
        { "Audio Spectrum", "Audio Reactive/Spectrum", juce::String::fromUTF8 (audioSpectrum) },
        { "Plasma Beat", "Audio Reactive/Generator", juce::String::fromUTF8 (plasmaBeat) },
        { "Feedback Trails", "Audio Reactive/Feedback", juce::String::fromUTF8 (feedbackTrails) },
    };
    return visuals;
}

juce::String scriptTemplate (const juce::String& scriptType)
{
    const auto type = scriptType.toLowerCase();
    if (type == "effect")
        return juce::String::fromUTF8 (effectTemplate);
    if (type == "transition")
        return juce::String::fromUTF8 (transitionTemplate);
    if (type == "raw" || type == "rawglsl" || type == "glsl")
        return juce::String::fromUTF8 (plainGlslTemplate);
    if (type == "shadertoy")
        return juce::String::fromUTF8 (shadertoyTemplate);
    // "generator" has no test of its own and arrives here like an unknown or empty type, so the
    // caller gets a usable source for every input.
    return juce::String::fromUTF8 (generatorTemplate);
}
} // namespace vfx
