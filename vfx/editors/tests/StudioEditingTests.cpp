// The studio's editing pipeline on a real engine: what every edit hands the preview and the
// engine's live edit (with the "_ka" uniforms of audio-driven constants), the visual's
// mappings.json, presets, and saving with the slider values written into the code.

#include "StudioFixture.h"

using studiotest::VfxStudio;

namespace
{
// Returns the first constant whose text matches exactly, or -1. The index also names the
// constant's uniform ("_ka" plus index) and its row in the inspector.
int constantIndexOf (vfx::VfxStudioTestAccess& s, const juce::String& text)
{
    for (size_t i = 0; i < s.codeConstants().size(); ++i)
        if (s.codeConstants()[i].text == text)
            return (int)i;
    return -1;
}

// Source and strength are fixed; the tests vary only the constant and the range. A mapping's upper
// end is strength times range, so a range of 2.0 gives 0.5 * 2.0 = 1.0.
vfx::VfxParameterInspector::AudioRequest constantRequest (int index, double range)
{
    vfx::VfxParameterInspector::AudioRequest r;
    r.isConstant = true;
    r.constantIndex = index;
    r.source = 5;
    r.strength = 0.5f;
    r.range = range;
    return r;
}

// Rows without a slider are skipped. Throwing fails the calling test with a message, as there is
// no slider a reference could refer to.
juce::Slider& inputSlider (vfx::VfxStudioTestAccess& s, const juce::String& name)
{
    for (const auto& row : s.inspector().getRows())
        if (row->input.name == name && row->slider != nullptr)
            return *row->slider;
    throw std::runtime_error ("no slider");
}

// The index -1 of a constant that was not found becomes a huge size_t, and at() throws on it
// instead of reading outside the rows.
juce::Slider& constantSlider (vfx::VfxStudioTestAccess& s, int index)
{
    return *s.inspector().getConstantRows().at ((size_t)index)->slider;
}
} // namespace

TEST_F (VfxStudio, AudioDrivenConstantsReachThePreviewAndTheEngineAsUniforms)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    const auto k = constantIndexOf (s, "0.25");
    ASSERT_GE (k, 0);
    const auto name = "_ka" + juce::String (k);

    vfx::VfxParameterInspector::AudioRequest input;
    input.name = "scale";
    input.source = 4;
    input.strength = 1.0f;
    input.range = 19.0;
    // One request drives a number in the code, the other a declared input. Only the first needs a
    // new uniform; "scale" is one already.
    s.inspector().onAudioRequestsChanged ({ constantRequest (k, 2.0), input });

    // The uniform goes directly behind the header comment, so the ISF metadata stays at the front
    // of the text.
    const auto header = juce::String (studiotest::ringsSource).upToFirstOccurrenceOf ("*/", true, false);
    EXPECT_TRUE (s.lastLiveSource().startsWith (header + "\nuniform float " + name + ";\n\n"));
    // The literal 0.25 has given way to the uniform's name, while the constants nobody drives stay
    // as numbers.
    EXPECT_TRUE (s.lastLiveSource().contains ("vec4(v, v * 0.8, " + name + ", 1.0)"));

    const auto live = liveInstance (id);
    EXPECT_EQ (live.isfSource, s.lastLiveSource());
    // The uniform starts with the value of the number it replaced, so the picture has the same
    // base value as before.
    EXPECT_DOUBLE_EQ ((double)live.params.getProperty (name, {}), 0.25);
    EXPECT_DOUBLE_EQ ((double)live.params.getProperty ("scale", {}), 6.0);
    ASSERT_EQ (live.mappings.size(), 2u);
    // Mappings keep the order of the requests.
    EXPECT_EQ (live.mappings[0].target, name);
    EXPECT_FLOAT_EQ (live.mappings[0].outMax, 1.0f);
    EXPECT_EQ (live.mappings[0].mode, 1);
    EXPECT_EQ (live.mappings[1].target, "scale");
    EXPECT_FLOAT_EQ (live.mappings[1].outMax, 19.0f);

    // Tuning the driven constant moves its uniform value, not the text.
    const auto before = s.lastLiveSource();
    // The number is no longer in the live text, so moving the slider only has to change the
    // parameter, and the shader text stays the same.
    constantSlider (s, k).setValue (0.75, juce::sendNotificationSync);
    EXPECT_EQ (s.lastLiveSource(), before);
    EXPECT_DOUBLE_EQ ((double)liveInstance (id).params.getProperty (name, {}), 0.75);

    // The studio ends the live edit when it goes.
    studio.reset();
    EXPECT_FALSE (visuals->isLiveEditActive());
}

TEST_F (VfxStudio, OnlyCodeConstantChangesAlterTheLiveText)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    // Without audio-driven constants nothing is added, so the live text starts out equal to the
    // stored one.
    const auto shown = s.lastLiveSource();
    EXPECT_EQ (shown, juce::String (studiotest::ringsSource));

    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool textChanges;
        const char* contains;
    };
    // An ISF input is a uniform and moves as a parameter. A plain constant is part of the code, so
    // its new value has to be written into the text.
    const Case cases[] = {
        { "ISF slider", [&] { inputSlider (s, "scale").setValue (9.0, juce::sendNotificationSync); }, false,
          nullptr },
        { "plain constant",
          [&] { constantSlider (s, constantIndexOf (s, "0.8")).setValue (0.6, juce::sendNotificationSync); },
          true, "v * 0.6," },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken anew for each case, so that only this case's action counts.
        const auto before = s.lastLiveSource();
        c.act();
        EXPECT_EQ (s.lastLiveSource() != before, c.textChanges);
        if (c.contains != nullptr)
            EXPECT_TRUE (s.lastLiveSource().contains (c.contains));
    }
    // The input's value also survives the text change that the second case made.
    EXPECT_DOUBLE_EQ ((double)liveInstance (id).params.getProperty ("scale", {}), 9.0);
    // The stored visual is untouched until a save.
    EXPECT_EQ (storedSource (id), juce::String (studiotest::ringsSource));
}

TEST_F (VfxStudio, ABrokenHeaderKeepsTheInspectorsValues)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    inputSlider (s, "scale").setValue (11.0, juce::sendNotificationSync);
    const juce::String text (studiotest::ringsSource);
    // The extra comma makes the header's JSON invalid. The inspector then keeps its three rows
    // instead of dropping them with their values.
    s.editor().onCompile (text.replace ("\"INPUTS\": [", "\"INPUTS\": [ ,"));
    EXPECT_EQ (s.inspector().getRows().size(), 3u);
    // The header is valid again, and the added space makes this a different text from the first
    // one. The slider must still show 11 and not fall back to the default in the header.
    s.editor().onCompile (text.replace ("gl_FragColor", " gl_FragColor"));
    EXPECT_DOUBLE_EQ (inputSlider (s, "scale").getValue(), 11.0);
    EXPECT_DOUBLE_EQ ((double)liveInstance (id).params.getProperty ("scale", {}), 11.0);
}

TEST_F (VfxStudio, MappingEditsAreStoredAndPushed)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    auto& panel = s.mappingPanel();
    panel.addMapping();
    ASSERT_EQ (s.mappings().size(), 1u);
    EXPECT_EQ (s.mappings()[0].target, "scale"); // the first numeric input
    const auto file = repo().findScript (id)->folder.getChildFile ("mappings.json");
    ASSERT_TRUE (file.existsAsFile());
    // The file is written with Windows line ends.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (liveInstance (id).mappings.size(), 1u);

    // A request adds its own mapping after the visual's.
    s.inspector().onAudioRequestsChanged ({ constantRequest (0, 1.0) });
    const auto live = liveInstance (id).mappings;
    ASSERT_EQ (live.size(), 2u);
    EXPECT_EQ (live[0].target, "scale");
    EXPECT_EQ (live[1].target, "_ka0");

    // Shown again, the visual's mappings come back from its file; requests do not.
    const auto other = addVisual ("Other");
    // The second visual was added after the studio was made, so the list is read again before it
    // can be selected.
    s.refreshList();
    s.selectById (other);
    // Without this check a failed switch would leave the first visual selected, and the return to
    // it below would prove nothing.
    ASSERT_EQ (s.currentId(), other);
    EXPECT_TRUE (panel.getMappings().empty());
    s.selectById (id);
    ASSERT_EQ (panel.getMappings().size(), 1u);
    // Just the stored mapping is left; the one for "_ka0" went with the request.
    EXPECT_EQ (liveInstance (id).mappings.size(), 1u);
    EXPECT_EQ (s.loadMappings (id).size(), 1u);
}

TEST_F (VfxStudio, SavingWritesTheSliderValuesIntoTheCode)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    inputSlider (s, "scale").setValue (9.0, juce::sendNotificationSync);
    constantSlider (s, constantIndexOf (s, "0.25")).setValue (0.5, juce::sendNotificationSync);
    // Lays out a recovery file for this visual, its id on the first line and the text below, so
    // that the save has one to remove.
    ASSERT_TRUE (s.recoveryFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (s.recoveryFile().replaceWithText (id + "\nold"));

    s.editor().onSave (s.editor().getSource());
    const auto stored = storedSource (id);
    const auto header = vfx::isf::parseMetadata (stored);
    ASSERT_TRUE (header.ok);
    // The slider's 9 has become the input's default in the header, so the stored visual opens with
    // the look that was tuned.
    EXPECT_DOUBLE_EQ (header.inputs.at (0).defaultValue, 9.0);
    EXPECT_TRUE (stored.contains ("vec4(v, v * 0.8, 0.5, 1.0)"));
    // The editor takes over the rewritten text, so that code view and file do not drift apart.
    EXPECT_EQ (s.editor().getSource(), stored);
    EXPECT_EQ (s.editor().getStatus(), vfx::VfxShaderEditor::saved);
    EXPECT_FALSE (s.recoveryFile().exists());
    // The literal is split after \xbc because the next letter, "b", is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ (s.status().getText(), juce::String::fromUTF8 ("Gespeichert (Reglerwerte in den Code \xc3\xbc"
                                                             "bernommen)."));

    // Save and go live marks the editor live.
    s.editor().onSaveAndGoLive (s.editor().getSource() + "\n// live");
    EXPECT_TRUE (storedSource (id).endsWith ("// live"));
    EXPECT_EQ (s.editor().getStatus(), vfx::VfxShaderEditor::live);
}

TEST_F (VfxStudio, SavingWithoutAVisualSavesNothing)
{
    auto s = make();
    const auto count = repo().getScripts().size();
    // Save and go live does nothing without a visual and says nothing, while the plain save below
    // explains itself in the status line.
    s.editor().onSaveAndGoLive ("void main() {}");
    EXPECT_TRUE (s.status().getText().isEmpty());
    s.editor().onSave ("void main() {}");
    EXPECT_EQ (
        s.status().getText(),
        juce::String::fromUTF8 ("Kein Visual ausgew\xc3\xa4hlt \xe2\x80\x93 erst ein Visual anlegen."));
    // Save as stops before it asks for a name.
    s.editor().onSaveAs ("void main() {}");
    EXPECT_TRUE (dialogs->asked.isEmpty());
    EXPECT_EQ (repo().getScripts().size(), count);
}

TEST_F (VfxStudio, SaveAsPutsTheEditedTextIntoTheCopyOnly)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    const auto edited = juce::String (studiotest::ringsSource) + "// edited\n";
    s.editor().loadSource (edited);
    // The answer the test dialog gives when it is asked for a name.
    dialogs->names = { "Rings Neu" };
    s.editor().onSaveAs (edited);
    // The suggested name is the visual's own name with " Kopie" behind it.
    EXPECT_EQ (dialogs->nameDefaults[0], "Rings Kopie");
    // The studio moves on to the copy, so later edits no longer reach the original.
    EXPECT_NE (s.currentId(), id);
    ASSERT_NE (repo().findScript (s.currentId()), nullptr);
    EXPECT_EQ (repo().findScript (s.currentId())->name, "Rings Neu");
    EXPECT_EQ (storedSource (s.currentId()), edited);
    EXPECT_EQ (storedSource (id), juce::String (studiotest::ringsSource));
    EXPECT_EQ (s.editor().getSource(), edited);
    EXPECT_EQ (s.status().getText(), "Als neues Visual gespeichert.");
}

TEST_F (VfxStudio, AFactoryVisualSavesAsAnEditableCopy)
{
    auto s = make();
    // Ends up as the last read-only script, since the loop does not stop at a match. The pointer
    // comes from findScript and not from the loop's element, so it does not depend on how long the
    // list lives.
    const vfx::ScriptInfo* factory = nullptr;
    for (const auto& info : repo().getScripts())
        if (info.readOnly)
            factory = repo().findScript (info.id);
    ASSERT_NE (factory, nullptr);
    // Copies of id and text, taken before the save adds a script to the repository, so the pointer
    // is not needed afterwards.
    const auto factoryId = factory->id;
    const auto factorySource = factory->source;
    s.selectById (factoryId);
    // A read-only visual cannot take the text, so a plain save makes a new visual and selects it.
    s.editor().onSave (factorySource + "\n// mine");

    EXPECT_NE (s.currentId(), factoryId);
    const auto* copy = repo().findScript (s.currentId());
    ASSERT_NE (copy, nullptr);
    EXPECT_FALSE (copy->readOnly);
    EXPECT_TRUE (copy->source.endsWith ("// mine"));
    EXPECT_EQ (storedSource (factoryId), factorySource);
    // The selected row has to follow to the copy as well; otherwise list and editor would show
    // different visuals.
    EXPECT_EQ (s.rows()[(size_t)s.list().getSelectedRow()].id, copy->id);
}

TEST_F (VfxStudio, PresetsAreFoundById)
{
    const auto id = addVisual ("Rings");
    auto s = make();
    s.selectById (id);
    inputSlider (s, "scale").setValue (12.0, juce::sendNotificationSync);
    s.inspector().onSavePreset ("Weit");
    const auto presets = repo().listPresets (id);
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (s.inspector().getPresetBox().getNumItems() > 0, true);

    // Moves the slider away from the stored 12, so that loading the preset has a visible effect.
    inputSlider (s, "scale").setValue (3.0, juce::sendNotificationSync);
    s.inspector().onLoadPreset (presets[0].name); // a name is no id
    EXPECT_DOUBLE_EQ (inputSlider (s, "scale").getValue(), 3.0);
    s.inspector().onLoadPreset (presets[0].id);
    EXPECT_DOUBLE_EQ (inputSlider (s, "scale").getValue(), 12.0);

    s.inspector().onDeletePreset (presets[0].id);
    EXPECT_TRUE (repo().listPresets (id).empty());
}
