/*
 * Checks how script and preset descriptions are read from JSON and written back as text. A parsed
 * var goes into fromVar, where a VarReader turns loosely typed values into numbers and flags and
 * remembers whether one did not fit. Missing or unsuitable values fall back to defaults without
 * counting as a failure, while numbers out of range and overlong lists do count. Writing yields
 * one line with the keys in a fixed order, which lets the tests compare whole texts.
 */
#include "vfx/engine/repository/PresetInfo.h"
#include "vfx/engine/repository/ScriptInfo.h"

#include <gtest/gtest.h>

using vfx::PresetInfo;
using vfx::ScriptInfo;

namespace
{
// Returns the info even if the read failed; the failure shows only in ok, which callers may leave
// out.
ScriptInfo readStudio (const char* json, bool* ok = nullptr)
{
    vfx::VarReader reader;
    auto info = ScriptInfo::fromVar (juce::JSON::parse (juce::String::fromUTF8 (json)), reader);
    if (ok != nullptr)
        *ok = reader.isOk();
    return info;
}
} // namespace

TEST (StudioJson, ReadsEachKeyByItsRule)
{
    // The ISO text has to carry milliseconds, or the 123 at the end would be lost when a case
    // reads it back.
    const auto iso = vfx::isoTimeText (1700000000123);
    struct Case
    {
        const char* name;
        juce::String json;
        std::function<void (const ScriptInfo&)> check;
    };
    // A revision below 1 is raised to 1. A creation time that is no number is taken from the ISO
    // text beside it, and without a valid one it is 0. A thumbnail has to be a plain file name: an
    // empty one, ".." or a path out of the folder gives "thumbnail.png".
    const Case cases[] = {
        { "revision 0", R"({"id": "a", "revision": 0})", [] (auto& s) { EXPECT_EQ (s.revision, 1); } },
        { "revision negative", R"({"id": "a", "revision": -4})",
          [] (auto& s) { EXPECT_EQ (s.revision, 1); } },
        { "revision missing", R"({"id": "a"})", [] (auto& s) { EXPECT_EQ (s.revision, 1); } },
        { "revision kept", R"({"id": "a", "revision": 5})", [] (auto& s) { EXPECT_EQ (s.revision, 5); } },
        { "createdAt text, iso valid", R"({"createdAt": "gestern", "createdAtIso": ")" + iso + "\"}",
          [] (auto& s) { EXPECT_EQ (s.createdAt, 1700000000123); } },
        { "createdAt fraction cut", R"({"createdAt": 1234.9, "modifiedAt": 7})",
          [] (auto& s)
          {
              // The fraction is cut off and not rounded, so 1234.9 gives 1234.
              EXPECT_EQ (s.createdAt, 1234);
              EXPECT_EQ (s.modifiedAt, 7);
          } },
        { "no times", R"({"createdAtIso": "kein Datum"})",
          [] (auto& s)
          {
              EXPECT_EQ (s.createdAt, 0);
              EXPECT_EQ (s.modifiedAt, 0);
          } },
        { "empty thumbnail", R"({"thumbnail": ""})",
          [] (auto& s) { EXPECT_EQ (s.thumbnail, "thumbnail.png"); } },
        { "own thumbnail", R"({"thumbnail": "bild.jpg"})",
          [] (auto& s) { EXPECT_EQ (s.thumbnail, "bild.jpg"); } },
        { "thumbnail leaving the folder", R"({"thumbnail": "../../geheim.png"})",
          [] (auto& s) { EXPECT_EQ (s.thumbnail, "thumbnail.png"); } },
        { "thumbnail of dots", R"({"thumbnail": ".."})",
          [] (auto& s) { EXPECT_EQ (s.thumbnail, "thumbnail.png"); } },
        { "category path text", R"({"categoryPath": "Audio/Bass", "tags": ["x", "", 3]})",
          [] (auto& s)
          {
              // A path given as text is not split at the slash but dropped. In the tags the empty
              // entry stays and the number 3 becomes text.
              EXPECT_TRUE (s.categoryPath.isEmpty());
              EXPECT_EQ (s.tags.joinIntoString ("|"), "x||3");
          } },
        { "scriptType missing", R"({})", [] (auto& s) { EXPECT_EQ (s.scriptType, "generator"); } },
        { "scriptType empty", R"({"scriptType": ""})", [] (auto& s) { EXPECT_EQ (s.scriptType, ""); } },
        { "flags from numbers", R"({"favorite": 2, "builtIn": 0, "readOnly": true})",
          [] (auto& s)
          {
              EXPECT_TRUE (s.favorite);
              EXPECT_FALSE (s.builtIn);
              EXPECT_TRUE (s.readOnly);
          } },
        { "not an object", "[1, 2]",
          [] (auto& s)
          {
              EXPECT_EQ (s.id, "");
              EXPECT_EQ (s.scriptType, "generator");
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool ok = false;
        const auto info = readStudio (c.json.toRawUTF8(), &ok);
        // Falling back to a default is no failure, so each of these odd inputs still counts as a
        // good read.
        EXPECT_TRUE (ok);
        c.check (info);
    }
}

TEST (StudioJson, NumbersOutOfRangeAndLongListsFailTheRead)
{
    juce::String manyTags = "{\"tags\": [";
    // One entry more than the cap allows, because the loop includes the cap itself.
    for (size_t i = 0; i <= ScriptInfo::maxListEntries; ++i)
        manyTags << (i > 0 ? ", " : "") << "\"t\"";
    manyTags << "]}";
    // 1e30 does not fit an int, and -1e19 lies below the smallest 64-bit integer, about -9.22e18.
    for (const auto& json :
         { juce::String (R"({"revision": 1e30})"), juce::String (R"({"createdAt": 1e300})"),
           juce::String (R"({"modifiedAt": -1e19})"), manyTags })
    {
        SCOPED_TRACE (json.substring (0, 40));
        // Starts as true, so the check below fails if the reader does not report anything.
        bool ok = true;
        const auto info = readStudio (json.toRawUTF8(), &ok);
        EXPECT_FALSE (ok);
        EXPECT_LE ((size_t)info.tags.size(), ScriptInfo::maxListEntries);
    }
}

TEST (StudioJson, WritesAllKeysInOrderOnOneLineAndRoundTrips)
{
    ScriptInfo info;
    info.id = "0f0e0d0c-0b0a-4908-8706-050403020100";
    info.name = juce::String::fromUTF8 ("Grün \"zitiert\"");
    info.scriptType = "effect";
    info.categoryPath = { "Audio Reactive", "Bass" };
    info.tags = { "a", "b" };
    info.author = "Kelvo";
    info.license = "MIT";
    info.favorite = true;
    info.createdAt = 1700000000123;
    info.modifiedAt = 1700000999000;
    info.revision = 4;
    info.defaultPresetId = "p1";
    info.thumbnail = "t.png";
    const auto text = info.toJsonText();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("{\"schemaVersion\": 1, \"id\": \"0f0e0d0c")) << text;
    const char* keys[] = { "schemaVersion",   "id",           "name",          "scriptType",
                           "categoryPath",    "tags",         "author",        "license",
                           "favorite",        "builtIn",      "readOnly",      "createdAt",
                           "modifiedAt",      "createdAtIso", "modifiedAtIso", "revision",
                           "defaultPresetId", "thumbnail" };
    // A missing key gives -1, which is not greater than any earlier position, so this one
    // comparison checks both presence and order. The quotes and the colon keep "createdAt" from
    // matching "createdAtIso".
    int previous = -1;
    for (const char* key : keys)
    {
        const int at = text.indexOf ("\"" + juce::String (key) + "\":");
        EXPECT_GT (at, previous) << key;
        previous = at;
    }
    const auto back = ScriptInfo::fromVar (juce::JSON::parse (text));
    // Writing what was just read must give the same text again, so nothing is lost or reordered on
    // the way.
    EXPECT_EQ (back.toJsonText(), text);

    // Characters outside ASCII are written as UTF-8, escapes of quotes, backslashes and control
    // characters stay.
    ScriptInfo wide;
    wide.name = juce::String::fromUTF8 ("Gr\xc3\xbcn \xf0\x9f\x8e\xb5 \"a\\u00e9\" \\\n");
    const auto wideText = wide.toJsonText();
    EXPECT_TRUE (wideText.contains (
        juce::String::fromUTF8 ("\"name\": \"Gr\xc3\xbcn \xf0\x9f\x8e\xb5 \\\"a\\\\u00e9\\\" \\\\\\n\"")))
        << wideText;
    EXPECT_EQ (ScriptInfo::fromVar (juce::JSON::parse (wideText)).name, wide.name);
    EXPECT_EQ (back.name, info.name);
    EXPECT_EQ (back.createdAt, info.createdAt);

    // A fresh info has both times at 0, which is still written as a proper ISO text. The expected
    // text comes from the same JUCE call, so the local time zone does not matter.
    ScriptInfo epoch;
    const auto epochVar = epoch.toVar();
    EXPECT_EQ (epochVar["createdAtIso"].toString(), juce::Time (0).toISO8601 (true));
    EXPECT_TRUE (epochVar["createdAtIso"].toString().contains ("T"));
    EXPECT_EQ (juce::Time::fromISO8601 (epochVar["createdAtIso"].toString()).toMilliseconds(), 0);
}

TEST (StudioJson, ExtremeTimesAndHostileTextNumbersStayDefined)
{
    // The largest times the JSON reader lets through (18 digits) still write an ISO text.
    for (const juce::int64 time : { 999999999999999999LL, -999999999999999999LL, (juce::int64)0 })
    {
        ScriptInfo info;
        info.createdAt = info.modifiedAt = time;
        const auto back = ScriptInfo::fromVar (juce::JSON::parse (info.toJsonText()));
        // A double holds whole numbers exactly only up to 2^53, about 9.0e15, so a detour through
        // one would round these 18 digits to 1e18.
        EXPECT_EQ (back.createdAt, time);
    }

    // Text where a number or a flag is expected: read as the framework reads it, but checked.
    struct Case
    {
        const char* json;
        bool ok;
        int revision;
        bool favorite;
    };
    // Leading digits count, so "7 Stück" gives 7. -2147483648 still fits an int and is then raised
    // to 1, while 2147483648 is one too many and fails. As a flag, text is true if it is a nonzero
    // number, even one too long for 64 bits, or a word such as "yes" or " TRUE " whatever its case
    // and outer spaces. "abc" reads as 0, which the revision turns into 1.
    const Case cases[] = {
        { R"({"revision": "7 Stück", "favorite": "yes"})", true, 7, true },
        { R"({"revision": "-2147483648", "favorite": "-2147483648"})", true, 1, true },
        { R"({"revision": "2147483648"})", false, 1, false },
        { R"({"revision": "-9223372036854775809", "favorite": "99999999999999999999999"})", false, 1, true },
        { R"({"favorite": " TRUE "})", true, 1, true },
        { R"({"favorite": "0", "revision": "abc"})", true, 1, false },
        { R"({"createdAt": "1e99999999999"})", true, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        bool ok = false;
        const auto info = readStudio (c.json, &ok);
        EXPECT_EQ (ok, c.ok);
        EXPECT_EQ (info.revision, c.revision);
        EXPECT_EQ (info.favorite, c.favorite);
    }
    vfx::VarReader reader;
    // Read as a double, the huge exponent that passed as createdAt above does fail, and the result
    // is 0 instead of infinity.
    EXPECT_EQ (reader.toDouble (juce::var ("1e99999999999")), 0.0);
    EXPECT_FALSE (reader.isOk());
    vfx::VarReader fine;
    // Leading space is skipped and reading stops at the x: 2.5e3 is 2500.
    EXPECT_EQ (fine.toDouble (juce::var (" 2.5e3x")), 2500.0);
    // The smallest 64-bit integer itself is accepted; the table above fails at one less.
    EXPECT_EQ (fine.toInt64 (juce::var ("-9223372036854775808")), std::numeric_limits<juce::int64>::min());
    EXPECT_TRUE (fine.isOk());
}

TEST (PresetJson, ParamsAreAlwaysAnObject)
{
    const auto numberParams =
        PresetInfo::fromVar (juce::JSON::parse (R"({"id": "p", "name": "N", "params": 3})"));
    EXPECT_EQ (numberParams.id, "p");
    EXPECT_NE (numberParams.params.getDynamicObject(), nullptr);
    // The 3 is dropped and an empty object is written in its place, so readers of a preset can
    // look up parameters by name without checking the kind first.
    EXPECT_EQ (numberParams.toJsonText(), R"({"schemaVersion": 1, "id": "p", "name": "N", "params": {}})");

    // An array counts as no object either and is dropped, whereas a layer instance in a scene
    // keeps it.
    const auto arrayParams = PresetInfo::fromVar (juce::JSON::parse (R"({"id": "a", "params": [1, 0, 1]})"));
    EXPECT_NE (arrayParams.params.getDynamicObject(), nullptr);
    EXPECT_EQ (arrayParams.toJsonText(), R"({"schemaVersion": 1, "id": "a", "name": "", "params": {}})");

    const auto notObject = PresetInfo::fromVar (juce::var ("text"));
    EXPECT_EQ (notObject.id, "");
    EXPECT_EQ (notObject.name, "");
    // Even a preset read from plain text has an object here and not a void value.
    EXPECT_NE (notObject.params.getDynamicObject(), nullptr);

    // The version 9 is not kept; writing puts 1 in its place. A real params object passes through
    // with its order and nested array intact.
    const auto full = PresetInfo::fromVar (juce::JSON::parse (
        R"({"schemaVersion": 9, "id": "q", "name": "Hell", "params": {"speed": 2.5, "tint": [1, 0, 0, 1]}})"));
    EXPECT_EQ (
        full.toJsonText(),
        R"({"schemaVersion": 1, "id": "q", "name": "Hell", "params": {"speed": 2.5, "tint": [1, 0, 0, 1]}})");
}
