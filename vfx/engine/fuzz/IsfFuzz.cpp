// Any visual source through the header parser, the shader assembly, the uniform list, the
// default baking and the search for what it uses and does not get here: each must return, an
// invalid header must say so, the assembled shader always starts with its fixed preamble, and
// every feature found names a line of the source; every pass size evaluates to a size of at
// least one pixel.

#include "core/Utf8.h"
#include "vfx/engine/shader/FragmentAssembly.h"
#include "vfx/engine/shader/PassSize.h"
#include "vfx/engine/shader/UnsupportedFeatures.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (!kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const auto source = juce::String::fromUTF8 (text, (int)size);
    const auto m = vfx::isf::parseMetadata (source);
    if (!m.ok && !m.error.startsWith (juce::String::fromUTF8 (vfx::isf::invalidHeaderPrefix)))
        __builtin_trap();
    if ((int)m.inputs.size() > vfx::isf::maxInputs || (int)m.passes.size() > vfx::isf::maxPasses)
        __builtin_trap();
    if (!vfx::isf::buildFragmentSource (m).startsWith ("#version 150\n"))
        __builtin_trap();

    auto* params = new juce::DynamicObject();
    juce::var paramsVar (params);
    for (const auto& in : m.inputs)
        if (in.name.isNotEmpty())
            params->setProperty (in.name, 1.5);
    params->setProperty ("extra", 2);
    const auto uniforms = vfx::isf::buildStaticUniforms (m, paramsVar);
    if (uniforms.size() > m.inputs.size() + 1)
        __builtin_trap();
    for (const auto& pass : m.passes)
        for (const auto& expression : { pass.width, pass.height })
            if (vfx::isf::evaluatePassSize (expression, 1920, 1080, uniforms, 1920) < 1)
                __builtin_trap();
    const int lines = vfx::isf::countLines (source) + 1;
    for (const auto& f : vfx::isf::findUnsupportedFeatures (source, (size & 1) != 0))
        if (f.line < 1 || f.line > lines || f.text.isEmpty())
            __builtin_trap();
    const auto baked = vfx::isf::bakeDefaults (source, paramsVar);
    if (m.ok && !vfx::isf::parseMetadata (baked).ok)
        __builtin_trap();
    return 0;
}
