/*
 * Checks the files built into the program: the hash of their names, the lookup by name, the order
 * of the list and the content itself. findEmbeddedResource returns a pointer and sets a size, and
 * the generated tables of names, original file names and entries must agree index by index.
 * Content is then parsed or decoded, so a damaged file fails here and not in the user interface.
 */
#include "settings/EmbeddedResources.h"
#include "settings/Localisation.h"

#include "KelvoResourceData.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>

// Each step multiplies the hash by 31 and adds the next byte, wrapping at 32 bits. For the two
// bytes C3 A4 that is -61 * 31 - 92 = -1983, or 4294965313 as an unsigned value.
TEST (EmbeddedResources, HashMatchesTheThirtyOneRuleWithSignedBytes)
{
    // Reference values computed outside the program.
    EXPECT_EQ (embeddedResourceHash ("en_json"), 2683771582u);
    EXPECT_EQ (embeddedResourceHash ("kelvo_2026_ii_kelvotheme"), 305934420u);
    EXPECT_EQ (embeddedResourceHash ("esAR_json"), 687212488u);
    // Bytes above 127 count as negative: "ä" is C3 A4.
    EXPECT_EQ (embeddedResourceHash ("\xc3\xa4"), (std::uint32_t) (-61 * 31 - 92));
    EXPECT_EQ (embeddedResourceHash (""), 0u);
    EXPECT_EQ (embeddedResourceHash (nullptr), 0u);
}

TEST (EmbeddedResources, EveryListedNameIsFoundWithItsSizeAndTrailingZero)
{
    // The eight fixed files plus en.json and the translation tables written so far.
    ASSERT_GE (kelvores::namedResourceListSize, 9);
    for (int i = 0; i < kelvores::namedResourceListSize; ++i)
    {
        const char* name = kelvores::namedResourceList[i];
        SCOPED_TRACE (name);
        // Starts at an impossible size, so a lookup that leaves it unset fails below.
        int size = -1;
        const char* data = findEmbeddedResource (name, size);
        ASSERT_NE (data, nullptr);
        EXPECT_GT (size, 0);
        // The zero lies just past the counted size, which lets text resources be read as C
        // strings.
        EXPECT_EQ (data[size], 0);
        // The same pointer, not merely equal bytes: the lookup must hand out the entry at this
        // very index.
        EXPECT_EQ (data, kelvores::entries[i].data);
    }
}

TEST (EmbeddedResources, NamesAreFileNamesWithoutDashesAndWithUnderscoreExtension)
{
    const std::pair<const char*, const char*> expected[] = {
        { "en.json", "en_json" },
        { "kelvo-vu-needle.png", "kelvovuneedle_png" },
        { "kelvo-vu-meter-base-v2.png", "kelvovumeterbasev2_png" },
        { "kelvo_2026_ii.kelvotheme", "kelvo_2026_ii_kelvotheme" },
        { "bundled_visuals.json", "bundled_visuals_json" },
    };
    for (auto& [file, name] : expected)
    {
        // Without this flag a file missing from the list would pass unnoticed, as the inner check
        // would not run.
        bool found = false;
        for (int i = 0; i < kelvores::namedResourceListSize; ++i)
            if (std::strcmp (kelvores::originalFilenames[i], file) == 0)
            {
                found = true;
                EXPECT_STREQ (kelvores::namedResourceList[i], name);
            }
        EXPECT_TRUE (found) << file;
    }
}

TEST (EmbeddedResources, TranslationTablesFollowEnglishInLanguageOrderAsJsonObjects)
{
    // The translator asks for "<code without dashes>_json"; the tables sit right after en.json
    // in the order of the language list.
    int next = 0;
    for (auto& language : Localisation::languages())
    {
        // A code such as es-AR gives esAR_json here, while the original file name keeps its dash.
        const auto name = juce::String (language.code).removeCharacters ("-") + "_json";
        int size = 0;
        const char* data = findEmbeddedResource (name.toRawUTF8(), size);
        if (data == nullptr)
            continue;
        SCOPED_TRACE (name);
        ASSERT_LT (next, kelvores::namedResourceListSize);
        EXPECT_STREQ (kelvores::namedResourceList[next], name.toRawUTF8());
        EXPECT_STREQ (kelvores::originalFilenames[next],
                      (juce::String (language.code) + ".json").toRawUTF8());
        ++next;
        EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (data, size)).isObject());
    }
    ASSERT_GE (next, 1);
    // The entry right after the last table found must be the visuals. A table whose code is not in
    // the language list would sit here instead and fail the test.
    EXPECT_STREQ (kelvores::namedResourceList[next], "bundled_visuals_json");
}

TEST (EmbeddedResources, UnknownNamesGiveNothing)
{
    // German has no table; the dash must be removed; other codes have no table yet.
    for (const char* name : { "de_json", "es-AR_json", "", "en_jsoN", "en_json ", "logo_quarneth.png" })
    {
        // A value other than 0 shows that a failed lookup resets the size itself.
        int size = 123;
        EXPECT_EQ (findEmbeddedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
    int size = 123;
    EXPECT_EQ (findEmbeddedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, ContentHasTheExpectedShape)
{
    int size = 0;
    const char* en = findEmbeddedResource ("en_json", size);
    ASSERT_NE (en, nullptr);
    EXPECT_EQ (en[0], '{');
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (en, size)).isObject());

    const char* themeFile = findEmbeddedResource ("kelvo_2026_ii_kelvotheme", size);
    ASSERT_NE (themeFile, nullptr);
    // The declaration must be the very first bytes, so a byte order mark or leading blank fails.
    EXPECT_EQ (std::strncmp (themeFile, "<?xml", 5), 0);

    const char* visuals = findEmbeddedResource ("bundled_visuals_json", size);
    ASSERT_NE (visuals, nullptr);
    auto parsed = juce::JSON::parse (juce::String::fromUTF8 (visuals, size));
    ASSERT_TRUE (parsed.isArray());
    // The factory visuals: each a folder name, a one-line studio.json with its own id, a source.
    EXPECT_GE (parsed.size(), 6);
    juce::StringArray ids;
    for (const auto& element : *parsed.getArray())
    {
        auto* object = element.getDynamicObject();
        ASSERT_NE (object, nullptr);
        // Exactly the three keys checked below; an extra one fails too.
        ASSERT_EQ (object->getProperties().size(), 3);
        for (const char* key : { "folder", "studio", "fs" })
            EXPECT_TRUE (object->getProperty (key).isString() &&
                         object->getProperty (key).toString().isNotEmpty())
                << key;
        const auto studio = object->getProperty ("studio").toString();
        EXPECT_FALSE (studio.containsChar ('\n'));
        // The studio value is JSON stored inside a JSON string, so it has to be parsed a second
        // time.
        const auto id = juce::JSON::parse (studio).getProperty ("id", {}).toString();
        SCOPED_TRACE (id);
        EXPECT_EQ (id.length(), 36);
        EXPECT_EQ (id, id.toLowerCase());
        // In the 8-4-4-4-12 form of a UUID, index 14 is the first digit of the third group, which
        // holds the version: 8 + 1 + 4 + 1 = 14.
        EXPECT_EQ (id[14], '4');
        // Ids must differ between visuals, and each is added only after this check.
        EXPECT_FALSE (ids.contains (id));
        ids.add (id);
    }
}

TEST (EmbeddedResources, ImagesDecodeAtTheirSizes)
{
    struct Case
    {
        const char* data;
        int size, width, height;
    };
    const Case cases[] = {
        { kelvores::logo_quarneth_png, kelvores::logo_quarneth_pngSize, 1529, 308 },
        { kelvores::lcd_display_png, kelvores::lcd_display_pngSize, 1407, 1118 },
        { kelvores::powered_by_klipy_white_png, kelvores::powered_by_klipy_white_pngSize, 4867, 827 },
        { kelvores::kelvovumeterbasev2_png, kelvores::kelvovumeterbasev2_pngSize, 1439, 363 },
        { kelvores::kelvovuneedle_png, kelvores::kelvovuneedle_pngSize, 240, 560 },
        { kelvores::kelvopro_png, kelvores::kelvopro_pngSize, 256, 256 },
    };
    for (auto& c : cases)
    {
        // Decodes straight from the embedded bytes, so a wrong size constant or a cut-off file can
        // show up here.
        auto image = juce::ImageFileFormat::loadFrom (c.data, (size_t)c.size);
        // Stops the test at once, as the size checks below mean nothing for an invalid image.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());
    }
}
