/*
 * Turns the output records into juce::var objects and back, and keeps the calibration's mesh and
 * polygon lists in shape. Reading starts from a default-constructed record and passes each key
 * through a small helper that decides what a missing or unreadable value becomes; writing puts the
 * members out as they stand. Both directions spell out the same key names, so a renamed or added
 * key has to change in toVar and fromVar together. The mesh cell counts and the list lengths are
 * limited on reading, while fit, rotation and the index numbers are left for their users to
 * interpret.
 */
#include "vfx/engine/output/OutputConfig.h"

#include "vfx/engine/io/VarReader.h"

#include <cmath>
#include <limits>

namespace vfx
{
namespace
{
// The allowed gap grows with the larger magnitude, about 1.2e-7 around 1. Against 0 that relative
// term is smaller than the difference itself, so only values up to the smallest normal float pass:
// 0.000001 does not equal 0.
bool nearlyEqual (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return false;
    // Infinities need their own comparison, because the scaled tolerance would be infinite too and
    // accept every finite partner.
    if (std::isinf (a) || std::isinf (b))
        return a == b;
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
}

// Gives a reference into the object, valid only while the object keeps that property. A missing
// key, or a value that is no object, gives the shared void var, so callers can read the result
// without a null check.
const juce::var& property (const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        if (auto* v = o->getProperties().getVarPointer (key))
            return *v;
    static const juce::var none;
    return none;
}

// Also true for a key whose value is void or unreadable, which lets callers tell an absent key
// from a bad one.
bool has (const juce::var& object, const char* key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

// Outside numbers through the checked reader: a value that does not fit its type reads as the
// plain read's 0, or as the given default where the key has one.
int plainInt (const juce::var& object, const char* key)
{
    VarReader reader;
    return reader.toInt (property (object, key));
}

int intOr (const juce::var& value, int fallback)
{
    VarReader reader;
    // A readable 0 is kept; the fallback is chosen by the reader's state, not by the number.
    const int v = reader.toInt (value);
    return reader.isOk() ? v : fallback;
}

// Huge counts clamp rather than fall back.
int clampedInt (const juce::var& value, int lo, int hi, int fallback)
{
    VarReader reader;
    const double d = reader.toDouble (value);
    // The limit is applied while the number is still a double, since casting one beyond int's
    // range is undefined. With limits 1 and 16, 1e12 gives 16, 3.9 gives 3 and -5 gives 1; only
    // NaN and the infinities take the fallback.
    return std::isfinite (d) ? (int)juce::jlimit ((double)lo, (double)hi, std::trunc (d)) : fallback;
}

float floatValue (const juce::var& value, float fallback)
{
    VarReader reader;
    const float f = reader.toFloat (value);
    return reader.isOk() ? f : fallback;
}

bool plainBool (const juce::var& object, const char* key)
{
    VarReader reader;
    return reader.toBool (property (object, key));
}

juce::String plainString (const juce::var& object, const char* key)
{
    return property (object, key).toString();
}

// The fallback serves both a missing key and a value that does not read as a float.
float floatOr (const juce::var& object, const char* key, float fallback)
{
    return has (object, key) ? floatValue (property (object, key), fallback) : fallback;
}

// Overwrites slot by slot, so the target must already hold its defaults. Three numbers for the
// eight corner floats replace the first three and leave five as they were; an unreadable entry
// keeps its own slot, and entries past N are ignored.
template <size_t N>
void readFixed (const juce::var& object, const char* key, std::array<float, N>& target)
{
    if (auto* list = property (object, key).getArray())
        for (int i = 0; i < juce::jmin (list->size(), (int)N); ++i)
            target[(size_t)i] = floatValue (list->getReference (i), target[(size_t)i]);
}

// The whole list as read, up to the cap; a key without an array leaves the target alone.
void readList (const juce::var& object, const char* key, std::vector<float>& target, size_t cap)
{
    if (auto* list = property (object, key).getArray())
    {
        // An empty array is still an array and empties the target.
        target.clear();
        const auto count = juce::jmin ((size_t)list->size(), cap);
        target.reserve (count);
        // An unreadable entry becomes 0 instead of being skipped; dropping it would shift all
        // later floats and pair x values with the wrong y.
        for (size_t i = 0; i < count; ++i)
            target.push_back (floatValue (list->getReference ((int)i), 0.0f));
    }
}

template <typename Floats>
juce::var numberArray (const Floats& values)
{
    juce::Array<juce::var> list;
    // Widening a float to double is exact, so the stored number loses nothing.
    for (const auto v : values)
        list.add ((double)v);
    return list;
}
} // namespace

// Replaces the points with an even grid, discarding any that were moved. A mesh of cols by rows
// cells has one more point than cells each way, stored row by row as x, y from 0 to 1: 4 by 4
// cells give 25 points or 50 floats, the second point being (0.25, 0). The lower limit of 1 also
// keeps the divisions away from zero.
void OutputCalibration::setMeshSize (int cols, int rows)
{
    meshCols = juce::jlimit (minMeshCells, maxMeshCells, cols);
    meshRows = juce::jlimit (minMeshCells, maxMeshCells, rows);
    meshPoints.clear();
    meshPoints.reserve ((size_t)(2 * (meshCols + 1) * (meshRows + 1)));
    for (int i = 0; i <= meshRows; ++i)
        for (int j = 0; j <= meshCols; ++j)
        {
            meshPoints.push_back ((float)j / (float)meshCols);
            meshPoints.push_back ((float)i / (float)meshRows);
        }
}

// A list of the right length stays untouched, so moved points survive; any other length, the empty
// default included, is replaced by the even grid. fromVar does not call this, so a record just
// read may hold a list that does not match its cell counts.
void OutputCalibration::ensureMeshSize()
{
    if (meshPoints.size() != (size_t)((meshCols + 1) * (meshRows + 1) * 2))
        setMeshSize (meshCols, meshRows);
}

void OutputCalibration::resetPolygon()
{
    // A centred square half as wide and high as the picture, its four x, y corners listed in order
    // around the edge.
    polyPoints = { 0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f, 0.25f, 0.75f };
}

// Compares against the neutral values, not the visible result: an enabled mesh counts as a change
// even when its points form the even grid. Values behind a switch, such as the corners, the mask
// rectangle or the polygon, do not matter while the switch is off, and an enabled table counts
// only once it has a path.
bool OutputCalibration::isIdentity() const
{
    const auto zero = [] (float v) { return nearlyEqual (v, 0.0f); };
    const auto one = [] (float v) { return nearlyEqual (v, 1.0f); };
    for (size_t i = 0; i < 3; ++i)
        if (!one (rgbGain[i]) || !zero (rgbOffset[i]))
            return false;
    return fit == 0 && zero (overscan) && rotation == 0 && !flipH && !flipV && !cornerPin &&
           zero (blendLeft) && zero (blendRight) && zero (blendTop) && zero (blendBottom) &&
           zero (brightness) && one (contrast) && one (gamma) && one (saturation) && zero (blackLevel) &&
           zero (temperature) && !maskEnabled && !meshEnabled && !polyEnabled &&
           !(lutEnabled && lutPath.isNotEmpty());
}

juce::var OutputCalibration::toVar() const
{
    auto* o = new juce::DynamicObject();
    // From here the var holds the reference-counted object, which goes away with the last var that
    // refers to it.
    juce::var result (o);
    o->setProperty ("fit", fit);
    o->setProperty ("overscan", (double)overscan);
    o->setProperty ("rotation", rotation);
    o->setProperty ("flipH", flipH);
    o->setProperty ("flipV", flipV);
    o->setProperty ("cornerPin", cornerPin);
    o->setProperty ("cornerLock", cornerLock);
    o->setProperty ("corners", numberArray (corners));
    o->setProperty ("blendLeft", (double)blendLeft);
    o->setProperty ("blendRight", (double)blendRight);
    o->setProperty ("blendTop", (double)blendTop);
    o->setProperty ("blendBottom", (double)blendBottom);
    o->setProperty ("blendGamma", (double)blendGamma);
    o->setProperty ("brightness", (double)brightness);
    o->setProperty ("contrast", (double)contrast);
    o->setProperty ("gamma", (double)gamma);
    o->setProperty ("saturation", (double)saturation);
    o->setProperty ("blackLevel", (double)blackLevel);
    o->setProperty ("temperature", (double)temperature);
    o->setProperty ("rgbGain", numberArray (rgbGain));
    o->setProperty ("rgbOffset", numberArray (rgbOffset));
    o->setProperty ("maskEnabled", maskEnabled);
    o->setProperty ("maskInvert", maskInvert);
    o->setProperty ("maskX", (double)maskX);
    o->setProperty ("maskY", (double)maskY);
    o->setProperty ("maskW", (double)maskW);
    o->setProperty ("maskH", (double)maskH);
    o->setProperty ("maskFeather", (double)maskFeather);
    o->setProperty ("meshEnabled", meshEnabled);
    o->setProperty ("meshCols", meshCols);
    o->setProperty ("meshRows", meshRows);
    o->setProperty ("meshPoints", numberArray (meshPoints));
    o->setProperty ("lutEnabled", lutEnabled);
    // Left out when empty; fromVar reads the missing key as an empty string, so the round trip
    // still matches.
    if (lutPath.isNotEmpty())
        o->setProperty ("lutPath", lutPath);
    o->setProperty ("polyEnabled", polyEnabled);
    o->setProperty ("polyInvert", polyInvert);
    o->setProperty ("polyFeather", (double)polyFeather);
    o->setProperty ("polyPoints", numberArray (polyPoints));
    if (!masks.isVoid())
        o->setProperty ("masks", masks);
    return result;
}

// Anything but an object gives the default calibration. Within an object, a missing number or
// switch comes out at its neutral value, while the corner, gain and offset arrays keep the
// defaults they were constructed with.
OutputCalibration OutputCalibration::fromVar (const juce::var& v)
{
    OutputCalibration c;
    if (!v.isObject())
        return c;
    c.fit = plainInt (v, "fit");
    c.overscan = floatOr (v, "overscan", 0.0f);
    c.rotation = plainInt (v, "rotation");
    c.flipH = plainBool (v, "flipH");
    c.flipV = plainBool (v, "flipV");
    c.cornerPin = plainBool (v, "cornerPin");
    c.cornerLock = plainBool (v, "cornerLock");
    readFixed (v, "corners", c.corners);
    c.blendLeft = floatOr (v, "blendLeft", 0.0f);
    c.blendRight = floatOr (v, "blendRight", 0.0f);
    c.blendTop = floatOr (v, "blendTop", 0.0f);
    c.blendBottom = floatOr (v, "blendBottom", 0.0f);
    c.blendGamma = floatOr (v, "blendGamma", defaultBlendGamma);
    c.brightness = floatOr (v, "brightness", 0.0f);
    c.contrast = floatOr (v, "contrast", 1.0f);
    c.gamma = floatOr (v, "gamma", 1.0f);
    c.saturation = floatOr (v, "saturation", 1.0f);
    c.blackLevel = floatOr (v, "blackLevel", 0.0f);
    c.temperature = floatOr (v, "temperature", 0.0f);
    readFixed (v, "rgbGain", c.rgbGain);
    readFixed (v, "rgbOffset", c.rgbOffset);
    c.maskEnabled = plainBool (v, "maskEnabled");
    c.maskInvert = plainBool (v, "maskInvert");
    c.maskX = floatOr (v, "maskX", 0.0f);
    c.maskY = floatOr (v, "maskY", 0.0f);
    c.maskW = floatOr (v, "maskW", 1.0f);
    c.maskH = floatOr (v, "maskH", 1.0f);
    c.maskFeather = floatOr (v, "maskFeather", 0.0f);
    c.meshEnabled = plainBool (v, "meshEnabled");
    // Clamping keeps the point arithmetic of the mesh small: a stored 40 becomes 16, and a missing
    // key leaves 4.
    if (has (v, "meshCols"))
        c.meshCols = clampedInt (property (v, "meshCols"), minMeshCells, maxMeshCells, defaultMeshCells);
    if (has (v, "meshRows"))
        c.meshRows = clampedInt (property (v, "meshRows"), minMeshCells, maxMeshCells, defaultMeshCells);
    // The cap is 2 * 17 * 17 = 578 floats, the points of a 16 by 16 mesh.
    readList (v, "meshPoints", c.meshPoints, maxMeshFloats);
    c.lutEnabled = plainBool (v, "lutEnabled");
    c.lutPath = plainString (v, "lutPath");
    c.polyEnabled = plainBool (v, "polyEnabled");
    c.polyInvert = plainBool (v, "polyInvert");
    c.polyFeather = floatOr (v, "polyFeather", 0.0f);
    readList (v, "polyPoints", c.polyPoints, maxPolygonFloats);
    // A missing key leaves this void, and toVar then omits it again.
    c.masks = property (v, "masks");
    return c;
}

juce::var OutputConfig::toVar() const
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("displayIndex", displayIndex);
    o->setProperty ("source", source);
    o->setProperty ("sceneId", sceneId);
    o->setProperty ("enabled", enabled);
    o->setProperty ("blackout", blackout);
    o->setProperty ("testPattern", testPattern);
    o->setProperty ("fit", fit);
    o->setProperty ("testPatternKind", testPatternKind);
    o->setProperty ("borderless", borderless);
    o->setProperty ("calib", calib.toVar());
    o->setProperty ("useSlice", useSlice);
    o->setProperty ("sliceX", (double)sliceX);
    o->setProperty ("sliceY", (double)sliceY);
    o->setProperty ("sliceW", (double)sliceW);
    o->setProperty ("sliceH", (double)sliceH);
    o->setProperty ("renderScalePct", renderScalePct);
    return result;
}

// An object without name or fit yields an empty name and fit 0; the defaults "Ausgang" and 1
// remain only when the value is no object at all.
OutputConfig OutputConfig::fromVar (const juce::var& v)
{
    OutputConfig c;
    if (!v.isObject())
        return c;
    c.id = plainString (v, "id");
    c.name = plainString (v, "name");
    c.displayIndex = plainInt (v, "displayIndex");
    c.source = plainInt (v, "source");
    c.sceneId = plainString (v, "sceneId");
    c.enabled = plainBool (v, "enabled");
    c.blackout = plainBool (v, "blackout");
    c.testPattern = plainBool (v, "testPattern");
    c.fit = plainInt (v, "fit");
    c.testPatternKind = plainInt (v, "testPatternKind");
    // The default is true, and plainBool would turn a missing key into false.
    if (has (v, "borderless"))
        c.borderless = plainBool (v, "borderless");
    if (has (v, "calib"))
        c.calib = OutputCalibration::fromVar (property (v, "calib"));
    c.useSlice = plainBool (v, "useSlice");
    c.sliceX = floatOr (v, "sliceX", 0.0f);
    c.sliceY = floatOr (v, "sliceY", 0.0f);
    c.sliceW = floatOr (v, "sliceW", 1.0f);
    c.sliceH = floatOr (v, "sliceH", 1.0f);
    c.renderScalePct = plainInt (v, "renderScalePct");
    return c;
}

juce::var OutputCanvas::toVar() const
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty ("enabled", enabled);
    o->setProperty ("width", width);
    o->setProperty ("height", height);
    return result;
}

OutputCanvas OutputCanvas::fromVar (const juce::var& v)
{
    OutputCanvas c;
    if (!v.isObject())
        return c;
    c.enabled = plainBool (v, "enabled");
    // Read through intOr, so that an unreadable width falls back to 3840 instead of plainInt's 0.
    if (has (v, "width"))
        c.width = intOr (property (v, "width"), defaultWidth);
    if (has (v, "height"))
        c.height = intOr (property (v, "height"), defaultHeight);
    return c;
}
} // namespace vfx
