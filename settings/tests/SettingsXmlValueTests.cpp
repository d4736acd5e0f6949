// Settings values that look like XML: the writer keeps them as elements only while the file
// stays within its reader's limits, and a value the framework's parser could not take safely
// makes the file unusable for the start-up and the import instead of crashing a later save.
#include "settings/SettingsTransfer.h"
#include "settings/SettingsWriter.h"
#include "settings/SettingsXmlValue.h"
#include "settings/ThemeManager.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using Status = settings::SettingsFileContents::Status;

juce::String nested (int levels, bool closed)
{
    return juce::String::repeatedString ("<a>", levels) +
           (closed ? juce::String::repeatedString ("</a>", levels) : juce::String());
}

// The VALUE element of the key in a written file, read with the bounded reader.
bool storedAsElements (const juce::File& file, const juce::String& key)
{
    const auto root = settings::parseXmlBounded (file.loadFileAsString());
    if (root == nullptr)
        return false;
    for (auto* e : root->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == key)
            return e->getFirstChildElement() != nullptr && !e->hasAttribute ("val");
    return false;
}

void expectSameValue (const juce::String& read, const juce::String& original, bool asXml)
{
    if (!asXml)
    {
        EXPECT_EQ (read, original);
        return;
    }
    const auto a = juce::parseXML (read);
    const auto b = juce::parseXML (original);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_TRUE (a->isEquivalentTo (b.get(), false)) << read;
}
} // namespace

TEST (SettingsXmlValue, ValuesGoThroughSaveLoadImportAndExportWithoutCrashing)
{
    juce::XmlElement mappings ("MIDIMAPPINGS");
    auto* map = mappings.createNewChildElement ("MAP");
    map->setAttribute ("device", "Pult <1> & \"2\"");
    map->setAttribute ("channel", 1);
    map->setAttribute ("type", "cc");
    map->setAttribute ("number", 7);
    map->setAttribute ("action", "deck1.volume");
    juce::PropertySet stored; // the form the program's setValue gives an element
    stored.setValue ("m", &mappings);

    juce::String manySiblings = "<l>";
    manySiblings << juce::String::repeatedString ("<i/>", settings::maxXmlElements + 1) << "</l>";

    struct Case
    {
        const char* name;
        juce::String value;
        bool asElements; // in the written file
        Status status;   // of the written file at the next start and on import
    };
    const Case cases[] = {
        { "deep nesting as text", nested (100000, false), false, Status::tooDeep },
        { "deep nesting as elements", nested (100000, true), false, Status::tooDeep },
        { "one level past the bound", nested (settings::maxXmlValueNestingDepth + 1, true), false,
          Status::tooDeep },
        { "at the bound", nested (settings::maxXmlValueNestingDepth, true), true, Status::ok },
        { "long flat text", juce::String::repeatedString ("x<y & z ", 100000), false, Status::ok },
        { "more elements than the file may hold", manySiblings, false, Status::ok },
        { "MIDI mappings", stored.getValue ("m"), true, Status::ok },
        { "active colours", ThemeManager::activeColoursText(), true, Status::ok },
        { "plain text", "a & b < c \"quoted\"", false, Status::ok },
        // The framework's parser would make an element of it.
        { "not well-formed", "<unclosed", false, Status::ok },
    };

    const auto folder = kelvotest::freshFolder ("settings-xml-values");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringPairArray values;
        values.set ("firstRunComplete", "1");
        values.set ("value", c.value);

        // Save, as the writer thread does.
        const auto file = folder.getChildFile ("Kelvo Pro.settings");
        ASSERT_TRUE (settings::SettingsWriter::writeValues (file, values));
        EXPECT_EQ (storedAsElements (file, "value"), c.asElements);

        // Load, as the start-up does, and import.
        const auto loaded = settings::readSettingsFile (file);
        const auto imported = settings::readSettingsImport (file);
        EXPECT_EQ (loaded.status, c.status);
        EXPECT_EQ (imported.status, c.status);
        if (c.status == Status::ok)
        {
            expectSameValue (loaded.values.at ("value"), c.value, c.asElements);
            expectSameValue (imported.values.at ("value"), c.value, c.asElements);
            // Saved again from what was read, the value stays as it was.
            juce::StringPairArray again;
            again.addMap (loaded.values);
            ASSERT_TRUE (settings::SettingsWriter::writeValues (file, again));
            const auto reread = settings::readSettingsFile (file);
            ASSERT_EQ (reread.status, Status::ok);
            EXPECT_EQ (reread.values.at ("value"), loaded.values.at ("value"));
        }
        else
        {
            EXPECT_TRUE (loaded.values.empty());
            EXPECT_FALSE (imported.usable());
        }

        // An export keeps values the same way.
        const auto exported = folder.getChildFile ("export.settings");
        ASSERT_TRUE (settings::writeSettingsExport (values, exported));
        EXPECT_EQ (storedAsElements (exported, "value"), c.asElements);
        EXPECT_EQ (settings::readSettingsFile (exported).status, c.status);
    }
}

TEST (SettingsXmlValue, ReadingAValueAsXmlKeepsToTheBound)
{
    juce::PropertySet props;
    props.setValue ("shallow", nested (settings::maxXmlValueNestingDepth, true));
    props.setValue ("deep", nested (100000, true));
    props.setValue ("deepUnclosed", nested (100000, false));
    props.setValue ("document type", "<!DOCTYPE a [<!ENTITY e \"<b>&e;</b>\">]><a>&e;</a>");
    props.setValue ("text", "no xml");

    EXPECT_NE (settings::xmlValue (props, "shallow"), nullptr);
    for (auto* key : { "deep", "deepUnclosed", "document type", "text", "missing" })
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (settings::xmlValue (props, key), nullptr);
    }
}
