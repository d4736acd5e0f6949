/*
 * Reads the JSON header of a visual into Metadata, turns that plus a set of parameter values into
 * uniforms, and writes parameter values back into the header. parseMetadata and bakeDefaults both
 * locate the header with findHeader and run checkParseable before the JSON parser sees the text.
 * Numbers pass through toNumber and toInt, so a bad value costs only that value and not the whole
 * header. No state is kept between calls; buildStaticUniforms works from the Metadata that
 * parseMetadata returned.
 */
#include "vfx/engine/shader/IsfMetadata.h"

#include "core/JsonGuard.h"
#include "core/Utf8.h"
#include "vfx/engine/io/VarReader.h"

#include <cmath>
#include <cstring>

namespace vfx::isf
{
namespace
{
// juce::var casts without checks; values that are missing, not finite or do not fit take the
// fallback.
double toNumber (const juce::var& v, double fallback)
{
    // getProperty with an empty default yields a void var for an absent key, so a header without
    // DEFAULT, MIN or MAX ends here.
    if (v.isVoid() || v.isUndefined())
        return fallback;
    VarReader reader;
    const auto d = reader.toDouble (v);
    return reader.isOk() && std::isfinite (d) ? d : fallback;
}

int toInt (const juce::var& v, int fallback)
{
    if (v.isVoid() || v.isUndefined())
        return fallback;
    VarReader reader;
    const auto i = reader.toInt (v);
    return reader.isOk() ? i : fallback;
}

InputType typeFromText (const juce::String& text)
{
    static const std::pair<const char*, InputType> names[] = {
        { "event", InputType::Event }, { "bool", InputType::Bool },       { "long", InputType::Long },
        { "float", InputType::Float }, { "point2d", InputType::Point2D }, { "color", InputType::Color },
        { "image", InputType::Image }, { "audio", InputType::Audio },     { "audiofft", InputType::AudioFFT },
    };
    // The table is in lower case, so "point2D" and "POINT2D" both match.
    const auto lower = text.toLowerCase();
    for (const auto& [name, type] : names)
        if (lower == name)
            return type;
    return InputType::Other;
}

struct HeaderSpan
{
    int open = -1, close = -1; // positions of "/*" and "*/"
};

HeaderSpan findHeader (const juce::String& source)
{
    HeaderSpan span;
    span.open = source.indexOf ("/*");
    span.close = source.indexOf (juce::jmax (0, span.open), "*/");
    return span;
}

bool usable (const HeaderSpan& s)
{
    return s.open >= 0 && s.close >= 0 && s.open < s.close;
}

// The framework's parser recurses per bracket and is slow on huge objects: refuse those first.
juce::Result checkParseable (const juce::String& json)
{
    const auto* raw = json.toRawUTF8();
    const auto bytes = std::strlen (raw);
    // The limit counts UTF-8 bytes, not characters, and is tested first so that the checks below
    // never run over an oversized text.
    if (bytes > (size_t)maxHeaderBytes)
        return juce::Result::fail (juce::String::fromUTF8 ("Header zu groß"));
    if (!kelvo::isWellFormedUtf8 (raw, bytes) || kelvo::unsafeForJsonParser (raw, maxHeaderNesting))
        return juce::Result::fail (juce::String::fromUTF8 ("Header nicht lesbar"));
    return juce::Result::ok();
}

// Null when the key is absent or holds something else, which callers treat as an empty section.
// The var returned by getProperty is a temporary, but juce arrays in a var are reference counted,
// so the pointer stays good while the object still holds the array.
const juce::Array<juce::var>* arrayOf (const juce::var& object, const char* key)
{
    return object.getProperty (key, {}).getArray();
}
} // namespace

// Counts line breaks, so text without one gives 0 and "\r\n" counts once.
int countLines (const juce::String& text)
{
    int lines = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p == '\n')
            ++lines;
    return lines;
}

Metadata parseMetadata (const juce::String& source)
{
    Metadata m;
    const auto span = findHeader (source);
    if (!usable (span))
    {
        m.ok = true;
        m.body = source;
        return m;
    }

    auto header = source.substring (span.open + 2, span.close).trim();
    m.body = source.substring (span.close + 2);
    m.bodyFirstLine = countLines (source.substring (0, span.close + 2)) + 1;

    // Text ahead of the first brace, such as a title, is dropped before parsing.
    const int brace = header.indexOfChar ('{');
    if (brace > 0)
        header = header.substring (brace);

    juce::var root;
    auto result = checkParseable (header);
    if (result.wasOk())
        result = juce::JSON::parse (header, root);
    // The root must be an object. A leading comment that holds no JSON ends here too, with ok
    // still false but the body and its first line already set.
    if (result.failed() || root.getDynamicObject() == nullptr)
    {
        m.error = juce::String::fromUTF8 (invalidHeaderPrefix) +
                  (result.failed() ? result.getErrorMessage() : juce::String());
        return m;
    }

    // Starts from a fresh Metadata so that no half-read inputs or passes get out; only the body
    // and its position are carried over.
    auto fail = [&m] (const juce::String& why)
    {
        Metadata refused;
        refused.body = m.body;
        refused.bodyFirstLine = m.bodyFirstLine;
        refused.error = juce::String::fromUTF8 (invalidHeaderPrefix) + why;
        return refused;
    };

    m.description = root.getProperty ("DESCRIPTION", {}).toString();
    m.credit = root.getProperty ("CREDIT", {}).toString();
    if (const auto* categories = arrayOf (root, "CATEGORIES"))
    {
        if (categories->size() > maxLabels)
            return fail (juce::String::fromUTF8 ("zu viele Kategorien"));
        for (const auto& c : *categories)
            m.categories.add (c.toString());
    }

    {
        const auto imported = root.getProperty ("IMPORTED", {});
        const auto* importedArray = imported.getArray();
        auto* importedObject = imported.getDynamicObject();
        // IMPORTED may be an array or an object keyed by name; an empty one of either kind does
        // not count.
        m.importsImages = (importedArray != nullptr && !importedArray->isEmpty()) ||
                          (importedObject != nullptr && !importedObject->getProperties().isEmpty());
    }

    if (const auto* inputs = arrayOf (root, "INPUTS"))
    {
        if (inputs->size() > maxInputs)
            return fail (juce::String::fromUTF8 ("zu viele Eingänge"));
        for (const auto& object : *inputs)
        {
            if (!object.isObject())
                continue;
            Input in;
            in.name = object.getProperty ("NAME", {}).toString();
            // An absent label falls back to the name, while one given as an empty string stays
            // empty.
            in.label = object.hasProperty ("LABEL") ? object.getProperty ("LABEL", {}).toString() : in.name;
            in.type = typeFromText (object.getProperty ("TYPE", {}).toString());
            const auto def = object.getProperty ("DEFAULT", {});
            switch (in.type)
            {
            case InputType::Event:
            case InputType::Bool:
                in.defaultBool = (bool)def;
                break;
            case InputType::Point2D:
                // Components that are absent or unreadable keep their preset: [0.2] gives (0.2,
                // 0.5), and a colour of three numbers keeps alpha 1. Extra elements are ignored.
                if (const auto* a = def.getArray())
                    for (int i = 0; i < juce::jmin (2, a->size()); ++i)
                        in.defaultPoint[(size_t)i] =
                            toNumber (a->getReference (i), in.defaultPoint[(size_t)i]);
                break;
            case InputType::Color:
                if (const auto* a = def.getArray())
                    for (int i = 0; i < juce::jmin (4, a->size()); ++i)
                        in.defaultColour[(size_t)i] =
                            toNumber (a->getReference (i), in.defaultColour[(size_t)i]);
                break;
            case InputType::Long:
            case InputType::Float:
                // Both forms are stored because buildStaticUniforms reads defaultInt for Long and
                // defaultValue for Float.
                in.defaultValue = toNumber (def, 0.0);
                in.defaultInt = toInt (def, 0);
                in.minValue = toNumber (object.getProperty ("MIN", {}), 0.0);
                in.maxValue = toNumber (object.getProperty ("MAX", {}), 1.0);
                break;
            case InputType::Image:
            case InputType::Audio:
            case InputType::AudioFFT:
            case InputType::Other:
                break;
            }
            if (const auto* labels = arrayOf (object, "LABELS"))
            {
                if (labels->size() > maxLabels)
                    return fail (juce::String::fromUTF8 ("zu viele Beschriftungen"));
                for (const auto& l : *labels)
                    in.labels.add (l.toString());
            }
            // One of these names is enough to mark the visual as a transition. The test has to
            // come before the input is moved away below.
            if (in.name == "startImage" || in.name == "endImage" || in.name == "progress")
                m.isTransition = true;
            m.inputs.push_back (std::move (in));
        }
    }

    if (const auto* passes = arrayOf (root, "PASSES"))
    {
        if (passes->size() > maxPasses)
            return fail (juce::String::fromUTF8 ("zu viele Durchgänge"));
        for (const auto& object : *passes)
        {
            if (!object.isObject())
                continue;
            Pass p;
            p.target = object.getProperty ("TARGET", {}).toString();
            p.persistent = (bool)object.getProperty ("PERSISTENT", false);
            p.isFloat = (bool)object.getProperty ("FLOAT", false);
            // Sizes are kept as text since they may be expressions such as "$WIDTH/2"; an absent
            // one stays empty.
            if (object.hasProperty ("WIDTH"))
                p.width = object.getProperty ("WIDTH", {}).toString();
            if (object.hasProperty ("HEIGHT"))
                p.height = object.getProperty ("HEIGHT", {}).toString();
            m.passes.push_back (std::move (p));
        }
    }

    // Set last, so a return on any earlier failure leaves ok false.
    m.ok = true;
    return m;
}

// Declared inputs come first, in header order, each taking its value from params if the name is
// there and from its default otherwise. params need not be an object; then the defaults apply
// throughout.
std::vector<StaticUniform> buildStaticUniforms (const Metadata& metadata, const juce::var& params)
{
    std::vector<StaticUniform> out;
    auto* object = params.getDynamicObject();
    auto has = [object] (const juce::String& name)
    { return object != nullptr && object->hasProperty (name); };
    // Dereferences object unchecked, so call it only after has returned true for the name.
    auto get = [object] (const juce::String& name) { return object->getProperty (name); };

    for (const auto& in : metadata.inputs)
    {
        StaticUniform u;
        u.name = in.name;
        const bool given = has (in.name);
        switch (in.type)
        {
        case InputType::Event:
        case InputType::Bool:
            u.isInt = true;
            u.values[0] = (given ? (bool)get (in.name) : in.defaultBool) ? 1.0f : 0.0f;
            break;
        case InputType::Long:
            u.isInt = true;
            u.values[0] = (float)(given ? toInt (get (in.name), in.defaultInt) : in.defaultInt);
            break;
        case InputType::Float:
            u.values[0] = (float)(given ? toNumber (get (in.name), in.defaultValue) : in.defaultValue);
            break;
        case InputType::Point2D:
        case InputType::Color:
        {
            const int n = in.type == InputType::Point2D ? 2 : 4;
            u.components = n;
            for (int i = 0; i < n; ++i)
                u.values[(size_t)i] = (float)(in.type == InputType::Point2D ? in.defaultPoint[(size_t)i]
                                                                            : in.defaultColour[(size_t)i]);
            if (given)
            {
                // A given value replaces the default as a whole: [0.3] for a white colour becomes
                // (0.3, 0, 0, 0), unlike in the header, where absent components keep their preset.
                // A value that is not an array gives zeros.
                u.values.fill (0.0f);
                if (const auto* a = get (in.name).getArray())
                    for (int i = 0; i < juce::jmin (n, a->size()); ++i)
                        u.values[(size_t)i] = (float)toNumber (a->getReference (i), 0.0);
            }
            break;
        }
        case InputType::Audio:
            // The shader declares this input as a sampler2D, and OpenGL sets a sampler through an
            // integer texture unit: 1 here, and 0 for AudioFFT from the zeroed values.
            u.isInt = true;
            u.values[0] = 1.0f;
            break;
        case InputType::AudioFFT:
            u.isInt = true;
            break;
        case InputType::Image:
        case InputType::Other:
            // Continues the outer loop, so these types add no uniform.
            continue;
        }
        out.push_back (u);
    }

    // Parameters the header does not declare are passed on as single floats, with 0 for anything
    // that is not a usable number.
    if (object != nullptr)
        for (const auto& property : object->getProperties())
        {
            const auto name = property.name.toString();
            const bool declared = std::any_of (metadata.inputs.begin(), metadata.inputs.end(),
                                               [&name] (const Input& in) { return in.name == name; });
            if (declared)
                continue;
            StaticUniform u;
            u.name = name;
            u.values[0] = (float)toNumber (property.value, 0.0);
            out.push_back (u);
        }
    return out;
}

// Returns the source unchanged whenever there is nothing to write to: params is not an object,
// there is no header, or the header cannot be parsed.
juce::String bakeDefaults (const juce::String& source, const juce::var& params)
{
    auto* object = params.getDynamicObject();
    if (object == nullptr)
        return source;
    const auto span = findHeader (source);
    if (!usable (span))
        return source;
    const auto header = source.substring (span.open + 2, span.close);
    const int brace = header.indexOfChar ('{');
    if (brace < 0)
        return source;
    const auto prefix = header.substring (0, brace);
    const auto json = header.substring (brace);
    juce::var root;
    if (checkParseable (json).failed() || juce::JSON::parse (json, root).failed() ||
        root.getDynamicObject() == nullptr)
        return source;

    // The array and the objects in it are shared with root by reference, so setting a property
    // here changes what is written out below.
    if (auto* inputs = root.getProperty ("INPUTS", {}).getArray())
        for (auto& in : *inputs)
        {
            auto* inObject = in.getDynamicObject();
            if (inObject == nullptr)
                continue;
            const auto name = inObject->getProperty ("NAME").toString();
            // Only inputs the header already lists are updated; other parameters are not added.
            // The value is stored as given, without a check against TYPE.
            if (name.isNotEmpty() && object->hasProperty (name))
                inObject->setProperty ("DEFAULT", object->getProperty (name));
        }

    // A "*/" can only stand inside a JSON string, where "\/" reads as the same '/': written as it
    // is, it would close the comment early.
    const auto written = juce::JSON::toString (root, false).replace ("*/", "*\\/");
    // Everything outside the comment is copied as it was. The JSON is laid out anew over several
    // lines, so the body may start on a different line than before.
    return source.substring (0, span.open) + "/*" + prefix + written + "*/" +
           source.substring (span.close + 2);
}
} // namespace vfx::isf
