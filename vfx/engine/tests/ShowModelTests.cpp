/*
 * Checks how a playlist, its nodes and their overlays turn into JSON and back, first as values in
 * memory and then as files on disk. Reading follows three different policies: some odd values are
 * kept, some are clamped to a range, and numbers that cannot fit their type make a whole file
 * unreadable. An absent key and a value that is no object at all also give different results. The
 * exact texts matter because key order, colour spelling and line endings are part of what is
 * compared.
 */
#include "testing/TestEnvironment.h"
#include "vfx/engine/show/ShowNames.h"
#include "vfx/engine/show/VfxPlaylist.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using vfx::PlaylistItem;
using vfx::ShowOverlay;
using vfx::VfxPlaylist;

namespace
{
juce::var parse (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// The values of a node that was never filled in. Tests share it to show that a default node
// survives a round trip and that a list element which is no object reads as the same node.
void expectDefaultNode (const PlaylistItem& item)
{
    EXPECT_EQ (item.duration, 8.0);
    EXPECT_EQ (item.unit, 2);
    EXPECT_EQ (item.transition, 1);
    EXPECT_EQ (item.transitionSeconds, 1.0);
    EXPECT_EQ (item.repeats, 1);
    EXPECT_TRUE (item.quantize);
    EXPECT_EQ (item.targetDisplay, -1);
    EXPECT_TRUE (item.params.isVoid());
    EXPECT_EQ (item.overlay.kind, 0);
    EXPECT_EQ (item.overlay.fontSize, 0.085f);
}
} // namespace

TEST (ShowJson, DefaultsRoundTripAndKeysComeInOrder)
{
    const VfxPlaylist show;
    // The second argument puts the JSON on one line, so the comparison with the literal covers key
    // order and spacing as well as values.
    const auto text = juce::JSON::toString (show.toVar(), true);
    EXPECT_EQ (text, R"({"id": "", "name": "Playlist", "mode": 1, "items": []})");
    const auto back = VfxPlaylist::fromVar (parse (text));
    EXPECT_EQ (back.name, "Playlist");
    EXPECT_EQ (back.mode, 1);
    EXPECT_TRUE (back.items.empty());

    VfxPlaylist withNode;
    withNode.items.emplace_back();
    const auto nodeText = juce::JSON::toString (withNode.items[0].toVar(), true);
    EXPECT_TRUE (
        nodeText.startsWith (R"({"sceneId": "", "label": "", "duration": 8.0, "unit": 2, "transition": 1)"))
        << nodeText;
    EXPECT_TRUE (nodeText.contains (R"("params": null)"));
    // Params that were never set are written as null and must come back void, which the shared
    // check on the result confirms.
    const auto node = VfxPlaylist::fromVar (parse (juce::JSON::toString (withNode.toVar()))).items;
    ASSERT_EQ (node.size(), 1u);
    expectDefaultNode (node[0]);

    const auto overlayText = juce::JSON::toString (ShowOverlay().toVar(), true);
    const char* keys[] = { "kind",       "mediaPath",        "text",         "x",       "y",
                           "width",      "height",           "opacity",      "fitMode", "fontSize",
                           "textColour", "backgroundColour", "alignment",    "bold",    "shadow",
                           "effect",     "animationSpeed",   "fadeInSeconds" };
    // Starting at -1 makes a missing first key fail too: indexOf then returns -1, which is not
    // greater than -1. The quotes and colon around the key keep "text" from matching inside
    // "textColour".
    int previous = -1;
    for (const char* key : keys)
    {
        const int at = overlayText.indexOf ("\"" + juce::String (key) + "\":");
        EXPECT_GT (at, previous) << key;
        previous = at;
    }
    EXPECT_TRUE (overlayText.contains (R"("textColour": "ffffffff", "backgroundColour": "0")"))
        << overlayText;
    // The float is widened, not rounded, and narrows back to the same value.
    EXPECT_FALSE (overlayText.contains (R"("fontSize": 0.085,)"));
    EXPECT_EQ (ShowOverlay::fromVar (parse (overlayText)).fontSize, 0.085f);
}

TEST (ShowJson, MissingKeysAndNonObjectsReadByTheirOwnRules)
{
    // An object without keys is read key by key, so the name is empty and the mode 0. A value that
    // is no object, like the 12 below, keeps the constructed defaults "Playlist" and 1.
    const auto empty = VfxPlaylist::fromVar (parse ("{}"));
    EXPECT_EQ (empty.id, "");
    EXPECT_EQ (empty.name, "");
    EXPECT_EQ (empty.mode, 0);
    EXPECT_TRUE (empty.items.empty());

    const auto number = VfxPlaylist::fromVar (juce::var (12));
    EXPECT_EQ (number.name, "Playlist");
    EXPECT_EQ (number.mode, 1);

    // A number in the list still takes up a place and becomes a default node, whereas an object in
    // place of the list gives no nodes.
    const auto oneNumber = VfxPlaylist::fromVar (parse (R"({"items": [1]})"));
    ASSERT_EQ (oneNumber.items.size(), 1u);
    expectDefaultNode (oneNumber.items[0]);
    EXPECT_TRUE (VfxPlaylist::fromVar (parse (R"({"items": {"a": 1}})")).items.empty());

    // Absent keys do not all fall back to the node's defaults: unit and transition become 0
    // instead of 2 and 1, while the durations and quantize keep theirs.
    const auto sparse = PlaylistItem::fromVar (parse (R"({"label": "x"})"));
    EXPECT_EQ (sparse.unit, 0);
    EXPECT_EQ (sparse.transition, 0);
    EXPECT_EQ (sparse.duration, 8.0);
    EXPECT_EQ (sparse.transitionSeconds, 1.0);
    EXPECT_TRUE (sparse.quantize);

    // Node values outside the usual choices are kept, not corrected. Types are converted where
    // possible: 0 reads as false and the string "2" as the number 2.
    const auto kept = PlaylistItem::fromVar (parse (
        R"({"duration": -3, "unit": 9, "transition": 17, "repeats": 0, "quantize": 0, "targetDisplay": "2",
            "params": [1, 2], "overlay": {"kind": 2, "text": ""}})"));
    EXPECT_EQ (kept.duration, -3.0);
    EXPECT_EQ (kept.unit, 9);
    EXPECT_EQ (kept.transition, 17);
    EXPECT_EQ (kept.repeats, 0);
    EXPECT_FALSE (kept.quantize);
    EXPECT_EQ (kept.targetDisplay, 2);
    EXPECT_TRUE (kept.params.isArray());
    EXPECT_EQ (kept.overlay.kind, 2);
}

TEST (ShowJson, OverlayClampsAndColours)
{
    struct Case
    {
        const char* json;
        std::function<void (const ShowOverlay&)> check;
    };
    // Position, size, opacity, speed and fade are clamped, for example speed 20 to 8 and 0 to 0.1.
    // Width stops at 0.01, not 0. The font size and the whole-number choices pass through
    // unchanged, so code that uses them must cope with a value such as effect 99.
    const Case cases[] = {
        { R"({"x": 1.5, "width": 0, "animationSpeed": 20, "fadeInSeconds": -3})",
          [] (auto& o)
          {
              EXPECT_EQ (o.x, 1.0f);
              EXPECT_EQ (o.width, 0.01f);
              EXPECT_EQ (o.animationSpeed, 8.0f);
              EXPECT_EQ (o.fadeInSeconds, 0.0f);
          } },
        { R"({"y": -1, "height": 7, "opacity": 2, "animationSpeed": 0, "fadeInSeconds": 11, "fontSize": 9})",
          [] (auto& o)
          {
              EXPECT_EQ (o.y, 0.0f);
              EXPECT_EQ (o.height, 1.0f);
              EXPECT_EQ (o.opacity, 1.0f);
              EXPECT_EQ (o.animationSpeed, 0.1f);
              EXPECT_EQ (o.fadeInSeconds, 10.0f);
              EXPECT_EQ (o.fontSize, 9.0f);
          } },
        { R"({"fitMode": 7, "alignment": -2, "effect": 99, "kind": 5, "bold": false, "shadow": 0})",
          [] (auto& o)
          {
              EXPECT_EQ (o.fitMode, 7);
              EXPECT_EQ (o.alignment, -2);
              EXPECT_EQ (o.effect, 99);
              EXPECT_EQ (o.kind, 5);
              EXPECT_FALSE (o.bold || o.shadow);
          } },
        { R"({"textColour": "#80FF0000", "backgroundColour": " 00 00 00 ff"})",
          [] (auto& o)
          {
              // The leading # and the spaces are skipped, and upper case is accepted. Writing
              // gives lower case without # or leading zeros, so a colour's text may change while
              // its value stays the same.
              EXPECT_EQ (o.textColour, 0x80ff0000u);
              EXPECT_EQ (o.backgroundColour, 0xffu);
              const auto written = o.toVar();
              EXPECT_EQ (written["textColour"].toString(), "80ff0000");
              EXPECT_EQ (written["backgroundColour"].toString(), "ff");
          } },
        { R"({"textColour": "12345678abcdef01", "backgroundColour": "zz"})",
          [] (auto& o)
          {
              // Of more than eight hex digits the last eight count: 12345678abcdef01 keeps
              // abcdef01. Text without hex digits gives 0.
              EXPECT_EQ (o.textColour, 0xabcdef01u);
              EXPECT_EQ (o.backgroundColour, 0u);
          } },
        { "\"no object\"",
          [] (auto& o)
          {
              EXPECT_EQ (o.width, 1.0f);
              EXPECT_EQ (o.textColour, 0xffffffffu);
              EXPECT_TRUE (o.bold);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        c.check (ShowOverlay::fromVar (parse (c.json)));
    }
    EXPECT_EQ (ShowOverlay::colourText (0xffff0000u), "ffff0000");
    EXPECT_EQ (ShowOverlay::colourText (0u), "0");
}

TEST (ShowJson, NamesAndUnitNamesInValueOrder)
{
    // A name's position is the number stored in a show, so reordering the list would change the
    // meaning of saved files. The literal is split after \x9c because the b and e that follow are
    // hex digits and would be read as part of the escape.
    EXPECT_EQ (vfx::transitionNames(),
               juce::StringArray ("Schnitt",
                                  juce::String::fromUTF8 ("\xc3\x9c"
                                                          "berblenden"),
                                  "Abblenden zu Schwarz", juce::String::fromUTF8 ("Abblenden zu Wei\xc3\x9f"),
                                  "Wischen"));
    EXPECT_EQ (vfx::durationUnitNames(),
               juce::StringArray ("Sekunden", "Beats", "Takte", "Phrasen", "Manuell"));
    EXPECT_EQ (vfx::durationUnitName (3), "Phrasen");
    // Valid units run from 0 to 4, so 5 is the first past the end.
    for (int outside : { 7, -1, 5 })
        EXPECT_EQ (vfx::durationUnitName (outside), "?");
}

TEST (ShowFile, RoundTripWithCrLfAndIdsThatAreNoFileNames)
{
    VfxPlaylist show;
    show.id = "0123456789abcdef0123456789abcdef";
    show.name = juce::String::fromUTF8 ("Nacht \xe2\x80\x93 Teil 2");
    show.mode = 2;
    PlaylistItem node;
    node.scriptId = "visual";
    node.label = "Intro";
    node.params = parse (R"({"speed": 1.5})");
    node.source = "void main() {\n}\n";
    node.overlay.kind = 2;
    node.overlay.text = "Hallo\nWelt";
    node.overlay.textColour = 0x80ff0000u;
    show.items = { node, PlaylistItem() };

    const auto file = kelvotest::freshFolder ("shows").getChildFile (show.id + ".json");
    const auto text = show.toFileText();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair removed, a remaining line feed would be a bare one. Line breaks within
    // the source and the overlay text do not count here, as JSON writes them as escapes.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // The null line ending makes JUCE write the text as it is; its default would rewrite the line
    // breaks and blur what is tested.
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    const auto back = VfxPlaylist::readFile (file);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->toFileText(), text);
    EXPECT_EQ (back->items[0].overlay.text, "Hallo\nWelt");
    EXPECT_EQ (back->items[0].source, "void main() {\n}\n");

    // The id serves as a file name above, so separators, a parent folder or a line break make it
    // read as empty. The rest of the show is still read.
    for (const char* id : { "../evil", "a/b", "..", "back\\slash", "line\nbreak" })
    {
        // Setting the property directly avoids JSON escapes for the backslash and the line break.
        // The var made from the pointer takes a counted reference and frees the object, so no
        // delete is needed.
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", id);
        EXPECT_EQ (VfxPlaylist::fromVar (juce::var (o)).id, "") << id;
    }
    auto* longId = new juce::DynamicObject();
    longId->setProperty ("id", juce::String::repeatedString ("a", 129));
    EXPECT_EQ (VfxPlaylist::fromVar (juce::var (longId)).id, "");
}

TEST (ShowFile, OutsideFilesPastALimitAreUnreadable)
{
    const auto folder = kelvotest::freshFolder ("shows-hostile");
    juce::String manyItems = "{\"items\": [";
    for (size_t i = 0; i <= VfxPlaylist::maxItems; ++i)
        manyItems << (i > 0 ? "," : "") << "1";
    manyItems << "]}";
    struct Case
    {
        const char* name;
        juce::String text;
    };
    // The numbers are too large for the field that receives them. 4294967296 is 2^32, which cut to
    // 32 bits would quietly become 0, and 1e300 is beyond a float. The last case nests 80 arrays
    // inside an object.
    const Case cases[] = {
        { "mode", R"({"mode": 1e30})" },
        { "repeats", R"({"items": [{"repeats": -1e20}]})" },
        { "unit", R"({"items": [{"unit": 4294967296}]})" },
        { "overlay kind", R"({"items": [{"overlay": {"kind": 1e10}}]})" },
        { "overlay float", R"({"items": [{"overlay": {"x": 1e300}}]})" },
        { "items over cap", manyItems },
        { "not json", "{\"id\": " },
        { "deep", "{\"x\": " + juce::String::repeatedString ("[", 80) +
                      juce::String::repeatedString ("]", 80) + "}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (juce::String (c.name) + ".json");
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_FALSE (VfxPlaylist::readFile (file).has_value());
    }
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
    // reader has to turn it away without waiting, or this test would hang.
    const auto fifo = folder.getChildFile ("fifo.json");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (VfxPlaylist::readFile (fifo).has_value());
    EXPECT_FALSE (VfxPlaylist::readFile (folder).has_value());

    // The largest int is still accepted, and x = 3 is clamped to 1: a value that fits its type but
    // exceeds its range does not make the file unreadable.
    const auto fine = folder.getChildFile ("fine.json");
    ASSERT_TRUE (
        fine.replaceWithText (R"({"id": "x", "items": [{"repeats": 2147483647, "overlay": {"x": 3}}]})"));
    const auto show = VfxPlaylist::readFile (fine);
    ASSERT_TRUE (show.has_value());
    EXPECT_EQ (show->items[0].repeats, 2147483647);
    EXPECT_EQ (show->items[0].overlay.x, 1.0f);
}
