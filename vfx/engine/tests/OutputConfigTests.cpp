/*
 * Feeds short JSON texts to the readers of calibration, output and canvas settings and compares
 * the resulting fields with written-out expectations. Reading goes from text through parse and
 * fromVar to fields; the round trips go on through toVar, back to text and in again, and compare
 * the two texts, so key order and number format count as well. The tests share no state, and each
 * starts from freshly built objects. Missing, short, wrongly typed and oversized input is expected
 * to end in a usable value rather than an error.
 */
#include "vfx/engine/output/OutputConfig.h"

#include <gtest/gtest.h>

using vfx::OutputCalibration;
using vfx::OutputCanvas;
using vfx::OutputConfig;

namespace
{
// JUCE gives an empty var for text it can't parse, without an error. A typo in a test's JSON
// therefore shows up as unexpected default values, not as a failed parse.
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String::fromUTF8 (json));
}
} // namespace

// Each row lists the whole expected result, including keys its JSON leaves out, so a key that
// spills into a neighbouring field fails too. Mesh sizes end up within 1 to 16, while a gain of 4
// passes through unchanged.
TEST (OutputCalibration, ReadsEachKeyWithItsDefaultAndClampsOnlyTheMesh)
{
    struct Case
    {
        const char* json;
        int meshCols, meshRows;
        std::array<float, 8> corners;
        std::array<float, 3> gain;
        float contrast, blendGamma;
    };
    // Four x/y pairs round the unit square: (0,0), (1,0), (1,1), (0,1). A short list replaces just
    // the leading numbers: three values leave the fourth at 0 and the later pairs neutral. Surplus
    // numbers are dropped, so five gains give 2, 3, 4.
    const std::array<float, 8> neutralCorners{ 0, 0, 1, 0, 1, 1, 0, 1 };
    // 1e30 and -1e30 don't fit an int, and casting them directly is undefined in C++. Expecting 16
    // and 1 means the limit has to apply to the number before it becomes an int.
    const Case cases[] = {
        { "{}", 4, 4, neutralCorners, { 1, 1, 1 }, 1.0f, 2.2f },
        { "{\"meshCols\": 0, \"meshRows\": 40}", 1, 16, neutralCorners, { 1, 1, 1 }, 1.0f, 2.2f },
        { "{\"meshCols\": 1e30, \"meshRows\": -1e30}", 16, 1, neutralCorners, { 1, 1, 1 }, 1.0f, 2.2f },
        { "{\"corners\": [0.1, 0.2, 0.3], \"rgbGain\": [2, 3, 4, 5, 6]}",
          4,
          4,
          { 0.1f, 0.2f, 0.3f, 0, 1, 1, 0, 1 },
          { 2, 3, 4 },
          1.0f,
          2.2f },
        { "{\"corners\": 7, \"contrast\": 1.5, \"blendGamma\": 1.8}",
          4,
          4,
          neutralCorners,
          { 1, 1, 1 },
          1.5f,
          1.8f },
        // Numbers beyond a float keep the default rather than turning infinite.
        { "{\"contrast\": 1e300, \"rgbGain\": [1e300, 0.5]}",
          4,
          4,
          neutralCorners,
          { 1, 0.5f, 1 },
          1.0f,
          2.2f },
    };
    for (const auto& c : cases)
    {
        // All rows share the expectations below, so the JSON text in the trace is what tells which
        // row failed.
        SCOPED_TRACE (c.json);
        const auto calib = OutputCalibration::fromVar (parse (c.json));
        EXPECT_EQ (calib.meshCols, c.meshCols);
        EXPECT_EQ (calib.meshRows, c.meshRows);
        EXPECT_EQ (calib.corners, c.corners);
        EXPECT_EQ (calib.rgbGain, c.gain);
        EXPECT_FLOAT_EQ (calib.contrast, c.contrast);
        EXPECT_FLOAT_EQ (calib.blendGamma, c.blendGamma);
    }
}

// Every row starts from a neutral calibration, so the answer depends on that row's change alone. A
// setting whose switch is off, or which lacks its file, must not count as a change.
TEST (OutputCalibration, IdentityIgnoresTheFieldsThatChangeNothing)
{
    struct Case
    {
        const char* what;
        // A plain function pointer, so the rows can use lambdas without captures; one that
        // captures would not compile here.
        void (*change) (OutputCalibration&);
        bool identity;
    };
    // The NaN row matters because comparisons such as "differs by more than epsilon" are false for
    // NaN. A check written that way would take NaN for neutral.
    const Case cases[] = {
        { "neutral", [] (OutputCalibration&) {}, true },
        { "blend gamma", [] (OutputCalibration& c) { c.blendGamma = 1.0f; }, true },
        { "corner lock", [] (OutputCalibration& c) { c.cornerLock = true; }, true },
        { "corners without pin", [] (OutputCalibration& c) { c.corners[0] = 0.2f; }, true },
        { "mask rectangle without mask", [] (OutputCalibration& c) { c.maskW = 0.5f; }, true },
        { "LUT on without a path", [] (OutputCalibration& c) { c.lutEnabled = true; }, true },
        { "contrast within float epsilon", [] (OutputCalibration& c) { c.contrast = 1.0f + 1.0e-8f; }, true },
        { "LUT with a path",
          [] (OutputCalibration& c)
          {
              c.lutEnabled = true;
              c.lutPath = "/x.cube";
          },
          false },
        { "fit", [] (OutputCalibration& c) { c.fit = 1; }, false },
        { "corner pin", [] (OutputCalibration& c) { c.cornerPin = true; }, false },
        { "blue gain", [] (OutputCalibration& c) { c.rgbGain[2] = 0.9f; }, false },
        { "red offset", [] (OutputCalibration& c) { c.rgbOffset[0] = 0.01f; }, false },
        { "blend", [] (OutputCalibration& c) { c.blendBottom = 0.1f; }, false },
        { "NaN contrast", [] (OutputCalibration& c) { c.contrast = std::numeric_limits<float>::quiet_NaN(); },
          false },
        { "polygon", [] (OutputCalibration& c) { c.polyEnabled = true; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputCalibration calib;
        c.change (calib);
        EXPECT_EQ (calib.isIdentity(), c.identity);
    }
}

// Reading and repairing are separate steps: fromVar keeps a list of the wrong length, and
// ensureMeshSize replaces it. Code that indexes mesh points has to call ensureMeshSize first.
TEST (OutputCalibration, MeshPointsAreKeptAsReadUntilTheMeshIsUsed)
{
    auto calib =
        OutputCalibration::fromVar (parse ("{\"meshCols\": 2, \"meshRows\": 1, \"meshPoints\": [1, 2, 3]}"));
    EXPECT_EQ (calib.meshPoints, (std::vector<float>{ 1, 2, 3 }));
    calib.ensureMeshSize();
    // 2 by 1 cells have 3 by 2 points, so 12 numbers are needed and the 3 read are discarded. The
    // regular grid runs row by row, x before y: first y = 0 with x = 0, 0.5, 1, then y = 1.
    EXPECT_EQ (calib.meshPoints, (std::vector<float>{ 0, 0, 0.5f, 0, 1, 0, 0, 1, 0.5f, 1, 1, 1 }));
    const auto regular = calib.meshPoints;
    calib.meshPoints[0] = 0.1f;
    calib.ensureMeshSize();
    EXPECT_FLOAT_EQ (calib.meshPoints[0], 0.1f) << "a list of the right size stays";

    // A hostile list is cut at the largest mesh's size.
    std::string list ("[");
    // 2000 numbers are well past the largest mesh: 16 by 16 cells have 17 x 17 points, or 578
    // numbers.
    for (int i = 0; i < 2000; ++i)
        list += i > 0 ? ",0.5" : "0.5";
    list += "]";
    const auto many = "{\"meshPoints\": " + list + ", \"polyPoints\": " + list + "}";
    const auto capped = OutputCalibration::fromVar (parse (many.c_str()));
    EXPECT_EQ (capped.meshPoints.size(), OutputCalibration::maxMeshFloats);
    EXPECT_EQ (capped.polyPoints.size(), OutputCalibration::maxPolygonFloats);
}

TEST (OutputCalibration, WritingAndReadingKeepsEveryValueAndTheOpaqueMasks)
{
    OutputCalibration c;
    c.fit = 3;
    c.rotation = 270;
    c.flipV = true;
    c.cornerPin = true;
    c.corners = { 0.1f, 0.0f, 0.9f, 0.05f, 1.0f, 1.0f, 0.0f, 0.95f };
    c.blendLeft = 0.2f;
    c.rgbOffset = { 0.1f, -0.1f, 0.0f };
    c.setMeshSize (3, 2);
    c.resetPolygon();
    c.lutEnabled = true;
    c.lutPath = "/luts/warm.cube";
    c.masks = parse ("[{\"shape\": \"star\", \"points\": [1, 2, {\"deep\": null}]}]");

    const auto text = juce::JSON::toString (c.toVar());
    const auto back = OutputCalibration::fromVar (juce::JSON::parse (text));
    // Comparing the second text with the first covers fields not checked by name, such as rotation
    // and flipV. It can't notice a key missing from both texts, which is why the lists are also
    // compared directly.
    EXPECT_EQ (juce::JSON::toString (back.toVar()), text);
    EXPECT_EQ (back.corners, c.corners);
    EXPECT_EQ (back.meshPoints, c.meshPoints);
    EXPECT_EQ (back.polyPoints, c.polyPoints);
    // Compared as text because JUCE compares objects inside a var by identity, so two separately
    // parsed copies would differ even with equal content.
    EXPECT_EQ (juce::JSON::toString (back.masks), juce::JSON::toString (c.masks));

    const auto plain = OutputCalibration().toVar();
    EXPECT_FALSE (plain.hasProperty ("masks"));
    EXPECT_FALSE (plain.hasProperty ("lutPath"));
    EXPECT_TRUE (OutputCalibration::fromVar (plain).lutPath.isEmpty());
    // Keys in their stored order.
    const auto* props = &plain.getDynamicObject()->getProperties();
    // JUCE objects keep properties in the order they were set, so the first and last names reveal
    // a changed writing order. The pointer refers into plain, which has to stay alive here.
    EXPECT_EQ (props->getName (0).toString(), "fit");
    EXPECT_EQ (props->getName (props->size() - 1).toString(), "polyPoints");
}

// Two sets of defaults exist and must stay apart: those of a newly built config and those for keys
// missing from an object. A missing fit reads as 0, while a new config has 1.
TEST (OutputConfig, MissingKeysReadAsTheFileRulesSay)
{
    const auto plain = OutputConfig::fromVar (parse ("{\"id\": \"abc\"}"));
    EXPECT_EQ (plain.id, "abc");
    EXPECT_TRUE (plain.name.isEmpty()) << "no name in the file is an empty name";
    EXPECT_EQ (plain.fit, 0) << "no fit in the file is 0, not the constructor's 1";
    EXPECT_TRUE (plain.borderless);
    EXPECT_TRUE (plain.calib.isIdentity());
    EXPECT_FLOAT_EQ (plain.sliceW, 1.0f);

    EXPECT_EQ (OutputConfig().name, "Ausgang");
    EXPECT_EQ (OutputConfig().fit, 1);
    // A value that isn't an object gives a newly built config, name included, unlike an object
    // that merely lacks the name.
    const auto notObject = OutputConfig::fromVar (juce::var (5));
    EXPECT_EQ (notObject.name, "Ausgang");

    // Integers out of range fall back to 0 here instead of moving to the nearest limit as mesh
    // sizes do. The text "75" is still read as a number, and 1e99 is too large for a float, so the
    // slice width stays 1.
    const auto hostile = OutputConfig::fromVar (parse (
        "{\"displayIndex\": 1e30, \"source\": -9e18, \"renderScalePct\": \"75\", \"borderless\": false,"
        " \"sliceW\": 1e99}"));
    EXPECT_EQ (hostile.displayIndex, 0);
    EXPECT_EQ (hostile.source, 0);
    EXPECT_EQ (hostile.renderScalePct, 75);
    EXPECT_FALSE (hostile.borderless);
    EXPECT_FLOAT_EQ (hostile.sliceW, 1.0f);

    OutputConfig o;
    o.id = "0123456789abcdef0123456789abcdef";
    // The umlaut takes more than one byte, so the literal has to go through fromUTF8; it also
    // carries a non-ASCII name through writing and reading.
    o.name = juce::String::fromUTF8 ("Bühne links");
    o.displayIndex = 2;
    o.source = 1;
    o.sceneId = "scene-1";
    o.enabled = o.testPattern = o.useSlice = true;
    o.testPatternKind = 8;
    o.sliceX = 0.5f;
    o.sliceW = 0.5f;
    o.renderScalePct = 50;
    o.calib.brightness = 0.25f;
    const auto text = juce::JSON::toString (o.toVar());
    EXPECT_EQ (juce::JSON::toString (OutputConfig::fromVar (juce::JSON::parse (text)).toVar()), text);
}

// A height of 1e40 gives the default 1080, not a limit. The last check fixes key order and
// whole-number output on a single line.
TEST (OutputCanvas, DefaultsAndGuardedSizes)
{
    const auto none = OutputCanvas::fromVar (parse ("{\"enabled\": true}"));
    EXPECT_TRUE (none.enabled);
    EXPECT_EQ (none.width, 3840);
    EXPECT_EQ (none.height, 1080);
    const auto sized = OutputCanvas::fromVar (parse ("{\"width\": 5760, \"height\": 1e40}"));
    EXPECT_EQ (sized.width, 5760);
    EXPECT_EQ (sized.height, 1080);
    EXPECT_EQ (juce::JSON::toString (sized.toVar(), true),
               "{\"enabled\": false, \"width\": 5760, \"height\": 1080}");
}
