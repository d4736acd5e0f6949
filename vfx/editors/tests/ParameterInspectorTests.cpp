/*
 * Drives the parameter inspector through its public calls and its real controls, and checks the
 * lists it sends back. A script header becomes rows, rows become uniforms and storable values, and
 * literals found in shader code become a second group of rows; either kind can ask for an audio
 * reaction through a pop-up. The fixture keeps the latest list and a call count per callback, and
 * many checks are about that count, because a surplus notification is as wrong as a missing one.
 * Clicks and colour changes arrive through the message loop, so tests run it before they look.
 * Pop-ups and dialogs can outlive the rows or the inspector that opened them, and several tests
 * delete those underneath on purpose.
 */
#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "vfx/editors/ConstantWriteBack.h"
#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/engine/shader/IsfMetadata.h"

#include <gtest/gtest.h>

namespace
{
using vfx::VfxParameterInspector;
using Requests = std::vector<VfxParameterInspector::AudioRequest>;

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. A header that does not parse is reported with the parser's message and still
// handed back.
vfx::isf::Metadata header (const juce::String& inputsJson)
{
    auto m = vfx::isf::parseMetadata ("/*{ \"INPUTS\": [" + inputsJson + "] }*/\nvoid main() {}\n");
    EXPECT_TRUE (m.ok) << m.error;
    return m;
}

// The order matters, because tests pick rows by index. Image, audio and audioFFT get no row, so
// the rows are ev, on, count, mode, amount, centre, tint and odd: amount is row 4, tint row 6, and
// odd the last one, row 7.
const char* const allTypes = R"(
    { "NAME": "ev", "TYPE": "event" },
    { "NAME": "on", "TYPE": "bool", "DEFAULT": true },
    { "NAME": "count", "TYPE": "long", "MIN": 0, "MAX": 8, "DEFAULT": 3 },
    { "NAME": "mode", "TYPE": "long", "LABELS": ["a", "b", "c"], "VALUES": [0, 1, 2], "DEFAULT": 5 },
    { "NAME": "amount", "TYPE": "float", "MIN": -1, "MAX": 3, "DEFAULT": 0.25 },
    { "NAME": "centre", "TYPE": "point2D", "DEFAULT": [0.1, 0.9] },
    { "NAME": "tint", "TYPE": "color", "DEFAULT": [0.2, 0.4, 0.6, 0.5] },
    { "NAME": "picture", "TYPE": "image" },
    { "NAME": "wave", "TYPE": "audio" },
    { "NAME": "fft", "TYPE": "audioFFT" },
    { "NAME": "odd", "TYPE": "cube" })";

// Runs every message posted so far (change messages, button clicks) and returns.
void flushMessages()
{
    // The callback is queued behind everything posted so far, so once it has run, so have the
    // earlier messages. The flag is shared and not a local, so a callback that came after the
    // time-out would still write to live memory.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([done] { return *done; }, 5000));
}

// Call-outs that tests open are closed again before the next test.
void closeCallOuts()
{
    // Runs backwards because dismissing may take a box off the desktop and shift those after it.
    // Dismissing finishes through the message loop, hence the wait: a box left over would be found
    // by the next search in place of the new one.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            box->dismiss();
    kelvotest::runMessageLoopUntil (
        [&]
        {
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)) != nullptr)
                    return false;
            return true;
        },
        5000);
}

// Searches the call-outs from the front of the desktop backwards, each depth first, and gives the
// first control of type T or nullptr. Tests use it both as the wait condition for a pop-up and to
// fetch its controls. The pointer belongs to the call-out and dies with it.
template <typename T>
T* findInCallOut()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
        {
            // A std::function and not auto, so that the lambda can call itself by name.
            std::function<T*(juce::Component&)> search = [&] (juce::Component& c) -> T*
            {
                if (auto* t = dynamic_cast<T*> (&c))
                    return t;
                for (auto* child : c.getChildren())
                    if (auto* found = search (*child))
                        return found;
                return nullptr;
            };
            if (auto* found = search (*box))
                return found;
        }
    return nullptr;
}

struct InspectorFixture : ::testing::Test
{
    InspectorFixture()
    {
        // Held by pointer so that a test can delete the inspector while a pop-up or dialog is
        // still open.
        inspector = std::make_unique<VfxParameterInspector>();
        inspector->setSize (320, 600);
        inspector->onParametersChanged = [this] (std::vector<vfx::StaticUniform> u)
        {
            ++parameterCalls;
            uniforms = std::move (u);
        };
        inspector->onAudioRequestsChanged = [this] (Requests r)
        {
            ++audioCalls;
            requests = std::move (r);
        };
        inspector->onConstantsChanged = [this] (std::vector<double> v)
        {
            ++constantCalls;
            constants = std::move (v);
        };
    }

    // Runs before the members are destroyed, so open call-outs are gone before the inspector and
    // the counters their callbacks write to. It does not touch the inspector, which a test may
    // already have deleted.
    ~InspectorFixture() override { closeCallOuts(); }

    std::unique_ptr<VfxParameterInspector> inspector;
    int parameterCalls = 0, audioCalls = 0, constantCalls = 0;
    std::vector<vfx::StaticUniform> uniforms;
    Requests requests;
    std::vector<double> constants;
};

TEST_F (InspectorFixture, EveryInputTypeGivesItsUniformAndValue)
{
    inspector->setScript (header (allTypes));
    // Loading a script sends each list once, the audio list too although it is empty, so that an
    // owner drops the requests of the script before.
    EXPECT_EQ (parameterCalls, 1);
    EXPECT_EQ (audioCalls, 1);
    EXPECT_TRUE (requests.empty());
    ASSERT_EQ (inspector->getRows().size(), 8u); // image, audio and audioFFT get no row
    // A type the inspector does not know still gets a row, but without a control. It yields no
    // uniform and no stored value, hence eight rows and seven uniforms.
    const auto& odd = *inspector->getRows().back();
    EXPECT_TRUE (odd.slider == nullptr && odd.toggle == nullptr && odd.combo == nullptr &&
                 odd.colourButton == nullptr);

    struct Expected
    {
        const char* name;
        int components;
        bool isInt;
        std::array<float, 4> values;
    };
    // Colours are kept in 8 bits per channel, so the tint comes back in steps of 1/255: 0.2 is 51,
    // and alpha 0.5 is 127.5, rounded to 128. Components an input does not use must be 0, as all
    // four are compared.
    const Expected expected[] = {
        { "ev", 1, true, { 0 } },
        { "on", 1, true, { 1 } },
        { "count", 1, true, { 3 } },
        { "mode", 1, true, { 2 } }, // DEFAULT 5 clamps to the last of three labels
        { "amount", 1, false, { 0.25f } },
        { "centre", 2, false, { 0.1f, 0.9f } },
        { "tint", 4, false, { 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 128 / 255.0f } },
    };
    ASSERT_EQ (uniforms.size(), std::size (expected));
    for (size_t i = 0; i < uniforms.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (uniforms[i].name, expected[i].name);
        EXPECT_EQ (uniforms[i].components, expected[i].components);
        EXPECT_EQ (uniforms[i].isInt, expected[i].isInt);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR (uniforms[i].values[c], expected[i].values[c], 1.0e-6);
    }
    const auto rebuilt = inspector->buildUniforms();
    ASSERT_EQ (rebuilt.size(), uniforms.size());
    for (size_t i = 0; i < rebuilt.size(); ++i)
        EXPECT_EQ (rebuilt[i].values, uniforms[i].values);

    const auto values = inspector->getParameterValues();
    auto* object = values.getDynamicObject();
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProperties().size(), 7);
    // The stored values keep their kind: events and toggles are bools, long inputs ints and floats
    // doubles. An event is stored as false.
    EXPECT_TRUE (values["ev"].isBool());
    EXPECT_FALSE ((bool)values["ev"]);
    EXPECT_TRUE ((bool)values["on"]);
    EXPECT_TRUE (values["count"].isInt());
    EXPECT_EQ ((int)values["count"], 3);
    EXPECT_EQ ((int)values["mode"], 2);
    EXPECT_TRUE (values["amount"].isDouble());
    EXPECT_EQ ((double)values["amount"], 0.25);
    EXPECT_EQ (values["centre"].size(), 2);
    EXPECT_EQ (values["tint"].size(), 4);
    EXPECT_EQ ((double)values["tint"][3], (double)(128 / 255.0f));
    EXPECT_FALSE (object->hasProperty ("odd"));

    // Only image and audio inputs: nothing at all, and the next showScript rebuilds.
    inspector->setScript (header (R"({ "NAME": "p", "TYPE": "image" }, { "NAME": "w", "TYPE": "audio" })"));
    EXPECT_TRUE (inspector->getRows().empty());
    EXPECT_TRUE (uniforms.empty());
    EXPECT_TRUE (
        VfxParameterInspector::scriptLayoutKey (header (R"({ "NAME": "p", "TYPE": "image" })")).isEmpty());
    EXPECT_EQ (inspector->getParameterValues().getDynamicObject()->getProperties().size(), 0);
    // The layout key of such a script is empty, and an empty key does not count as unchanged, so
    // showScript builds again. The count is 1 for the first script, 1 for the second and 2 here,
    // for building and for applying the old values.
    inspector->showScript (header (R"({ "NAME": "p", "TYPE": "image" })"));
    EXPECT_EQ (parameterCalls, 4);
}

TEST_F (InspectorFixture, ValuesRoundTripByteExactAndPaintColourButtons)
{
    inspector->setScript (header (allTypes));
    auto* object = new juce::DynamicObject();
    // The var shares ownership of the object, so the raw pointer can go on filling it for as long
    // as the var lives.
    juce::var in (object);
    object->setProperty ("on", false);
    object->setProperty ("count", 7);
    object->setProperty ("mode", 1);
    object->setProperty ("amount", 2.123456789);
    object->setProperty ("centre", juce::Array<juce::var>{ 0.3, 0.7 });
    // 1/255 and 254/255 sit next to the ends of the range, where a conversion that truncates
    // instead of rounding would lose a step.
    object->setProperty ("tint", juce::Array<juce::var>{ 1 / 255.0, 254 / 255.0, 0.5 });
    object->setProperty ("unknown", 4);
    inspector->setParameterValues (in);

    const auto first = inspector->getParameterValues();
    EXPECT_EQ ((double)first["amount"], 2.123456789); // full precision, not the text box's
    EXPECT_EQ ((double)first["tint"][3], 1.0);        // three elements: opaque
    const auto tint = inspector->getRows()[6]->colour;
    EXPECT_EQ (tint.getRed(), 1);
    EXPECT_EQ (tint.getGreen(), 254);

    parameterCalls = 0;
    audioCalls = 0;
    // Applying values that were just read must give the same values again, or they would drift
    // with each save and load. It sends the parameters once, however many rows it sets, and no
    // audio list.
    inspector->setParameterValues (first);
    EXPECT_EQ (parameterCalls, 1);
    EXPECT_EQ (audioCalls, 0);
    EXPECT_EQ (juce::JSON::toString (inspector->getParameterValues(), true),
               juce::JSON::toString (first, true));
    EXPECT_EQ (inspector->getRows()[6]->colourButton->findColour (juce::TextButton::buttonColourId), tint);

    // Wrong shapes and non-objects change nothing.
    auto* wrong = new juce::DynamicObject();
    // A plain number for a point and two elements for a colour: both have the wrong shape, so the
    // rows keep what they had.
    juce::var wrongVar (wrong);
    wrong->setProperty ("centre", 0.5);
    wrong->setProperty ("tint", juce::Array<juce::var>{ 0.0, 0.0 });
    inspector->setParameterValues (wrongVar);
    inspector->setParameterValues (juce::var (3));
    EXPECT_EQ (juce::JSON::toString (inspector->getParameterValues(), true),
               juce::JSON::toString (first, true));
    // One call from applying the first set and one from the two attempts above together.
    EXPECT_EQ (parameterCalls, 2);
}

TEST_F (InspectorFixture, ShowScriptKeepsRowsOrRebuildsByLayoutKey)
{
    const auto base = header (R"({ "NAME": "a", "TYPE": "float", "MAX": 1, "DEFAULT": 0.2 },
                                 { "NAME": "m", "TYPE": "long", "LABELS": ["x", "y", "z"], "DEFAULT": 0 })");
    inspector->showScript (base);
    EXPECT_EQ (parameterCalls, 2); // built, then the (empty) old values applied
    auto* aSlider = inspector->getRows()[0]->slider.get();
    aSlider->setValue (0.9, juce::sendNotificationSync);
    inspector->getRows()[1]->combo->setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (parameterCalls, 4);

    // Defaults and label texts only: nothing happens.
    inspector->showScript (
        header (R"({ "NAME": "a", "LABEL": "Amount", "TYPE": "float", "MAX": 1, "DEFAULT": 0.7 },
                                     { "NAME": "m", "TYPE": "long", "LABELS": ["p", "q", "r"], "DEFAULT": 1 })"));
    // The default and the label texts are not part of the layout key, so the row, its slider and
    // the value 0.9 are left alone and nothing is sent.
    EXPECT_EQ (parameterCalls, 4);
    EXPECT_EQ (inspector->getRows()[0]->slider.get(), aSlider);
    EXPECT_EQ (inspector->getRows()[0]->slider->getValue(), 0.9);

    // A new MAX rebuilds; values carry over by name, clamped by the new range; fewer labels
    // leave the carried index without entry.
    inspector->getRows()[0]->slider->setValue (0.9, juce::sendNotificationSync);
    inspector->showScript (header (R"({ "NAME": "a", "TYPE": "float", "MAX": 0.5, "DEFAULT": 0.2 },
                                     { "NAME": "m", "TYPE": "long", "LABELS": ["x", "y"], "DEFAULT": 0 },
                                     { "NAME": "fresh", "TYPE": "float", "DEFAULT": 0.125 })"));
    EXPECT_EQ (parameterCalls, 6);
    const auto v = inspector->getParameterValues();
    // The old 0.9 is carried over by name and clamped to the new maximum 0.5.
    EXPECT_EQ ((double)v["a"], 0.5);
    // Index 2 was selected and only two labels are left, so no entry is selected. The -1 goes into
    // the uniform as well and is not replaced by the default.
    EXPECT_EQ ((int)v["m"], -1);
    EXPECT_EQ ((double)v["fresh"], 0.125);
    EXPECT_EQ (uniforms[1].values[0], -1.0f);
    // Per input: name, type number, minimum and maximum with four decimals, and the number of
    // labels, 0 for "a" and 3 for "m". Changing any of these makes showScript rebuild the rows.
    EXPECT_EQ (VfxParameterInspector::scriptLayoutKey (base), "a:3:0.0000:1.0000:0;m:2:0.0000:1.0000:3;");
}

// A saved text is what choosing the visual again shows: each input whose DEFAULT it changed
// takes the new one, also a row that showScript keeps; a value set on an input whose DEFAULT
// stayed is kept, with the rows kept or rebuilt.
TEST_F (InspectorFixture, ASavedTextsNewDefaultsReachTheValuesAndSetValuesStay)
{
    // Builds one script with changeable defaults. countMax is the sole argument that is part of
    // the layout key, so it decides whether the rows are kept or rebuilt.
    const auto inputs = [] (const char* on, const char* count, const char* mode, const char* amount,
                            const char* centre, const char* tint, const char* countMax)
    {
        return header (juce::String (R"({ "NAME": "ev", "TYPE": "event" },
            { "NAME": "on", "TYPE": "bool", "DEFAULT": )") +
                       on + R"( },
            { "NAME": "count", "TYPE": "long", "MIN": 0, "MAX": )" +
                       countMax + R"(, "DEFAULT": )" + count + R"( },
            { "NAME": "mode", "TYPE": "long", "LABELS": ["a", "b", "c"], "DEFAULT": )" +
                       mode + R"( },
            { "NAME": "amount", "TYPE": "float", "MIN": -1, "MAX": 3, "DEFAULT": )" +
                       amount + R"( },
            { "NAME": "centre", "TYPE": "point2D", "DEFAULT": )" +
                       centre + R"( },
            { "NAME": "tint", "TYPE": "color", "DEFAULT": )" +
                       tint + " }");
    };
    // Reads the last list that was sent, so a change that reached a row but was not published
    // fails the check. A missing name is reported and read as zeros.
    const auto valueOf = [this] (const char* name)
    {
        for (const auto& u : uniforms)
            if (u.name == name)
                return u.values;
        ADD_FAILURE() << name;
        return std::array<float, 4>{};
    };
    inspector->setScript (inputs ("false", "2", "0", "0.25", "[0.1, 0.2]", "[0.2, 0.4, 0.6, 1.0]", "8"));
    // Set by the user: amount (its default stays) and count (its default changes).
    inspector->getRows()[4]->slider->setValue (2.0, juce::sendNotificationSync);
    // The default of count goes from 2 to 5 in the first step, so this 7 must give way, while the
    // 2.0 on amount must survive every step because its default stays 0.25.
    inspector->getRows()[2]->slider->setValue (7.0, juce::sendNotificationSync);

    struct Step
    {
        const char* what;
        vfx::isf::Metadata text;
        std::array<float, 4> on, count, mode, amount, centre, tint;
    };
    // The steps build on each other, since each text is compared with the defaults of the one
    // before. In the last one the maximum of count goes from 8 to 9, which rebuilds the rows, and
    // count takes its new default 6 while centre, whose default is the same, keeps its value.
    const Step steps[] = {
        { "defaults only: the rows stay",
          inputs ("true", "5", "2", "0.25", "[0.7, 0.8]", "[1.0, 0.0, 0.0, 1.0]", "8"),
          { 1 },
          { 5 },
          { 2 },
          { 2.0f },
          { 0.7f, 0.8f },
          { 1, 0, 0, 1 } },
        { "the same text again: nothing moves",
          inputs ("true", "5", "2", "0.25", "[0.7, 0.8]", "[1.0, 0.0, 0.0, 1.0]", "8"),
          { 1 },
          { 5 },
          { 2 },
          { 2.0f },
          { 0.7f, 0.8f },
          { 1, 0, 0, 1 } },
        { "a new range rebuilds the rows",
          inputs ("false", "6", "1", "0.25", "[0.7, 0.8]", "[0.0, 0.0, 1.0, 1.0]", "9"),
          { 0 },
          { 6 },
          { 1 },
          { 2.0f },
          { 0.7f, 0.8f },
          { 0, 0, 1, 1 } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        inspector->showSavedScript (step.text);
        // Whole numbers and the 2.0 are exact in a float and compared as such; centre and tint get
        // a small tolerance.
        EXPECT_EQ (valueOf ("on"), step.on);
        EXPECT_EQ (valueOf ("count"), step.count);
        EXPECT_EQ (valueOf ("mode"), step.mode);
        EXPECT_EQ (valueOf ("amount"), step.amount);
        for (size_t c = 0; c < 2; ++c)
            EXPECT_NEAR (valueOf ("centre")[c], step.centre[c], 1.0e-6);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR (valueOf ("tint")[c], step.tint[c], 1.0e-6);
        EXPECT_EQ (inspector->buildUniforms().size(), uniforms.size());
    }
    // The colour button shows the colour the text now starts with.
    EXPECT_EQ (inspector->getRows()[6]->colourButton->findColour (juce::TextButton::buttonColourId),
               juce::Colour::fromFloatRGBA (0.0f, 0.0f, 1.0f, 1.0f));
}

TEST_F (InspectorFixture, ResetRestoresDefaultsAndConstantsWithoutAudioRequests)
{
    inspector->setCodeConstants (vfx::constscan::scan ("void main() { float x = 0.5 * 3.0; int i = 2; }"));
    inspector->setScript (header (allTypes));
    // Read before anything is changed, these are the values that the reset has to bring back.
    const auto defaults = inspector->getParameterValues();
    const auto defaultConstants = inspector->getCodeConstantValues();
    auto* o = new juce::DynamicObject();
    juce::var changed (o);
    o->setProperty ("amount", 1.5);
    o->setProperty ("tint", juce::Array<juce::var>{ 0.0, 0.0, 0.0, 1.0 });
    o->setProperty ("mode", 0);
    inspector->setParameterValues (changed);
    // The first constant is 0.5 with a range of -0.5 to 1.5, so 1.25 is taken unclamped.
    inspector->getConstantRows()[0]->slider->setValue (1.25, juce::sendNotificationSync);
    EXPECT_EQ (constants[0], 1.25);
    const int audioBefore = audioCalls;
    parameterCalls = constantCalls = 0;

    juce::Button* reset = nullptr;
    // The button is looked up by its component name, so a changed German caption in the inspector
    // has to be changed here too.
    for (auto* c : inspector->getChildren())
        if (c->getName() == juce::String::fromUTF8 ("Parameter zurücksetzen"))
            reset = dynamic_cast<juce::Button*> (c);
    ASSERT_NE (reset, nullptr);
    reset->triggerClick();
    // Waits for the constants and then expects the parameter call to have happened as well: one
    // click resets both groups, with one notification each, and leaves the audio list unsent.
    kelvotest::runMessageLoopUntil ([&] { return constantCalls > 0; }, 2000);
    EXPECT_EQ (parameterCalls, 1);
    EXPECT_EQ (constantCalls, 1);
    EXPECT_EQ (audioCalls, audioBefore);
    EXPECT_EQ (juce::JSON::toString (inspector->getParameterValues(), true),
               juce::JSON::toString (defaults, true));
    EXPECT_EQ (constants, defaultConstants);
}

TEST_F (InspectorFixture, ConstantRowsRangesKeysAndAudioButtons)
{
    // Five literals in the order of the rows: 0.5 on the const line, then 0.5, 1.0, and the
    // integers 1 and 10.
    const juce::String code =
        "const float k = 0.5;\nvoid main() {\n  float a = 0.5 + 1.0;\n  int n = 1; int m = 10;\n}\n";
    const auto found = vfx::constscan::scan (code);
    inspector->setCodeConstants (found);
    // The rows start at the literals that the code already holds, so there are no values to send.
    // The audio list does go out, as the rows were replaced.
    EXPECT_EQ (constantCalls, 0);
    EXPECT_EQ (audioCalls, 1);
    const auto& rows = inspector->getConstantRows();
    ASSERT_EQ (rows.size(), found.size());

    struct Expected
    {
        double lo, hi, step;
        bool audio;
    };
    // The range is the literal plus and minus twice its size: 1.0 gives -1 to 3, and 10 gives -10
    // to 30. Integers step by 1 and get at least 4 on each side, so 1 gives -3 to 5. They have no
    // audio button either.
    const Expected expected[] = {
        { -0.5, 1.5, 0.0, false }, // a "const" line gets no AUD button
        { -0.5, 1.5, 0.0, true },  { -1.0, 3.0, 0.0, true },
        { -3.0, 5.0, 1.0, false }, { -10.0, 30.0, 1.0, false },
    };
    ASSERT_EQ (rows.size(), std::size (expected));
    std::vector<double> literalValues;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& s = *rows[i]->slider;
        EXPECT_DOUBLE_EQ (s.getMinimum(), expected[i].lo);
        EXPECT_DOUBLE_EQ (s.getMaximum(), expected[i].hi);
        EXPECT_DOUBLE_EQ (s.getInterval(), expected[i].step);
        EXPECT_EQ (rows[i]->audioButton != nullptr, expected[i].audio);
        literalValues.push_back (found[i].value);
    }
    EXPECT_EQ (inspector->getCodeConstantValues(), literalValues);

    // Same key: the rows and their values stay.
    rows[2]->slider->setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (constantCalls, 1);
    auto* kept = rows[2].get();
    // The scan gives the same literals at the same places, so the row object itself is kept,
    // together with the value 2.0 set by the user, and no list is sent.
    inspector->setCodeConstants (vfx::constscan::scan (code));
    EXPECT_EQ (inspector->getConstantRows()[2].get(), kept);
    EXPECT_EQ (inspector->getCodeConstantValues()[2], 2.0);
    EXPECT_EQ (audioCalls, 1);

    // A literal that moved to another column rebuilds every row at the literal values, with
    // the audio reactions off.
    inspector->getConstantRows()[1]->audioActive = true;
    inspector->setCodeConstants (vfx::constscan::scan (code.replace ("float a", "float  a")));
    EXPECT_EQ (inspector->getCodeConstantValues(), literalValues);
    EXPECT_FALSE (inspector->getConstantRows()[1]->audioActive);
    EXPECT_EQ (audioCalls, 2);
    // The added blank shifts the later literals of that line by one column. Row 2, the 1.0, must
    // carry the new position, or a value would be written back at the wrong place.
    EXPECT_EQ (inspector->getConstantRows()[2]->constant.column, found[2].column + 1);
    EXPECT_TRUE (inspector->getConstantRows()[2]->slider->getTooltip().contains ("float  a"));

    // Fewer constants, with a different audio eligibility at each position: rows and buttons
    // follow, extra components leave the content.
    inspector->setCodeConstants (vfx::constscan::scan ("const float k = 2.0;\nvoid main() { int n = 3; }\n"));
    ASSERT_EQ (inspector->getConstantRows().size(), 2u);
    EXPECT_EQ (inspector->getConstantRows()[0]->audioButton, nullptr);
    EXPECT_EQ (inspector->getConstantRows()[1]->audioButton, nullptr);
    EXPECT_DOUBLE_EQ (inspector->getConstantRows()[1]->slider->getInterval(), 1.0);
    EXPECT_EQ (inspector->getCodeConstantValues(), (std::vector<double>{ 2.0, 3.0 }));
    EXPECT_EQ (inspector->getContent().getNumChildComponents(), 5); // two labels, two sliders, the header

    EXPECT_EQ (audioCalls, 3);

    // Without constants the header goes as well, so the content ends up empty. The empty audio
    // list is still sent.
    inspector->setCodeConstants ({});
    EXPECT_TRUE (inspector->getConstantRows().empty());
    EXPECT_EQ (inspector->getContent().getNumChildComponents(), 0);
    EXPECT_EQ (audioCalls, 4);
}

TEST (ConstantWriteBack, AppliesValuesAsLiteralTexts)
{
    struct Case
    {
        const char* code;
        std::vector<double> values;
        const char* result;
    };
    // Floats keep a decimal point, so 2.0 is not written as 2, which GLSL reads as an integer.
    // Integers round halves away from zero, 2.5 to 3 and -2.5 to -3, and a huge value is capped
    // within 64 bits. Literals without a value stay as they are.
    const Case cases[] = {
        { "vec2 p = vec2(0.5, 1.5); // keep", { 2.0, 3.25 }, "vec2 p = vec2(2.0, 3.25); // keep" },
        { "int a = 1; int b = 1;", { 2.5, -2.5 }, "int a = 3; int b = -3;" },
        { "float z = 1.5; float big = 2.0;", { 0.0, 1e20 }, "float z = 0.0; float big = 1e+20;" },
        { "float f = 0.5; float g = 0.25;", { 7.0 }, "float f = 7.0; float g = 0.25;" },
        { "int huge = 1;", { 1e300 }, "int huge = 9000000000000000000;" },
        { "float \xc3\xa4 = 0.5;", { 0.125 }, "float \xc3\xa4 = 0.125;" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto code = juce::String::fromUTF8 (c.code);
        // Offsets count UTF-8 bytes and not characters: in the last case the two-byte letter
        // stands before the literal, so counting characters would replace the text one place too
        // early.
        const auto found = vfx::constscan::scan (code);
        EXPECT_EQ (vfx::constscan::applyValues (code, found, c.values), juce::String::fromUTF8 (c.result));
    }

    // Byte ranges outside the text are left alone.
    const juce::String code = "float x = 0.5;";
    auto found = vfx::constscan::scan (code);
    ASSERT_EQ (found.size(), 1u);
    // Two copies of the valid literal, moved to offsets 400 and -1. Both must be skipped without
    // keeping the valid one from being replaced.
    found.push_back (found[0]);
    found[1].offset = 400;
    auto negative = found[0];
    negative.offset = -1;
    found.push_back (negative);
    EXPECT_EQ (vfx::constscan::applyValues (code, found, { 0.75, 9.0, 9.0 }), "float x = 0.75;");
}

TEST_F (InspectorFixture, AudioPopupsSendRequestsAndSurviveRebuildsAndDeletion)
{
    inspector->addToDesktop (0);
    inspector->setVisible (true);
    inspector->setCodeConstants (
        vfx::constscan::scan ("void main() { float a = 0.5; float b = 1.5; float c = 2.5; }"));
    // Minimum and maximum are equal, so the range of this input is 0. The request must then carry
    // minAudioRange, or the reaction would have no room to move the value.
    inspector->setScript (
        header (R"({ "NAME": "amount", "TYPE": "float", "MIN": 2, "MAX": 2, "DEFAULT": 2 })"));
    // This reference holds until the rows are rebuilt further down and must not be used after
    // that.
    auto& row = *inspector->getRows()[0];
    ASSERT_NE (row.audioButton, nullptr);

    row.audioButton->triggerClick();
    // The click is delivered asynchronously, so the pop-up's controls can be fetched only after
    // this wait.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([] { return findInCallOut<juce::ToggleButton>() != nullptr; }, 5000));
    auto* toggle = findInCallOut<juce::ToggleButton>();
    auto* source = findInCallOut<juce::ComboBox>();
    auto* strength = findInCallOut<juce::Slider>();
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_EQ (source->getText(), "Bass");
    EXPECT_EQ (strength->getValue(), 0.5);

    const int before = audioCalls;
    toggle->setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (audioCalls, before + 1);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].name, "amount");
    EXPECT_FALSE (requests[0].isConstant);
    EXPECT_EQ (requests[0].constantIndex, -1);
    EXPECT_EQ (requests[0].range, VfxParameterInspector::minAudioRange);
    EXPECT_EQ (requests[0].value, 2.0);
    strength->setValue (0.6, juce::sendNotificationSync);
    strength->setValue (0.7, juce::sendNotificationSync);
    // Each change in the pop-up sends the list at once: one for the toggle and one for each of the
    // two strengths. Quick changes are not merged.
    EXPECT_EQ (audioCalls, before + 3);
    EXPECT_FLOAT_EQ (requests[0].strength, 0.7f);
    // Ids are the source index plus one, as 0 means nothing selected in a combo box: id 7 is
    // source 6.
    source->setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (requests[0].source, 6);
    EXPECT_EQ (row.audioButton->findColour (juce::TextButton::buttonColourId).getAlpha(), 140);
    closeCallOuts();

    // Constant 2 as well: parameters first, then the constant.
    auto& constantRow = *inspector->getConstantRows()[2];
    constantRow.audioButton->triggerClick();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([] { return findInCallOut<juce::ToggleButton>() != nullptr; }, 5000));
    findInCallOut<juce::ToggleButton>()->setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_TRUE (requests[1].isConstant);
    EXPECT_TRUE (requests[1].name.isEmpty());
    EXPECT_EQ (requests[1].constantIndex, 2);
    EXPECT_EQ (requests[1].range, 5.0);

    // A slider move sends no list.
    const int calls = audioCalls;
    row.slider->setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (audioCalls, calls);

    // Rows rebuilt under the open pop-up: its controls no longer reach anything.
    auto* openToggle = findInCallOut<juce::ToggleButton>();
    auto* openStrength = findInCallOut<juce::Slider>();
    inspector->setCodeConstants ({});
    inspector->setScript (header (R"({ "NAME": "other", "TYPE": "float" })"));
    const int afterRebuild = audioCalls;
    // The new rows start without reactions, so the list is empty. Had the old toggle still reached
    // a row, it would have sent another list after this.
    EXPECT_TRUE (requests.empty());
    openToggle->setToggleState (false, juce::sendNotificationSync);
    openStrength->setValue (0.1, juce::sendNotificationSync);
    EXPECT_EQ (audioCalls, afterRebuild);

    // And with the inspector deleted under a fresh pop-up, the only one open.
    closeCallOuts();
    inspector->getRows()[0]->audioButton->triggerClick();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([] { return findInCallOut<juce::ToggleButton>() != nullptr; }, 5000));
    auto* lastToggle = findInCallOut<juce::ToggleButton>();
    auto* lastStrength = findInCallOut<juce::Slider>();
    ASSERT_NE (lastStrength, nullptr);
    // From here on the test may not touch the inspector. The pop-up's controls are still alive and
    // have to notice by themselves that there is nothing left to notify.
    inspector.reset();
    lastToggle->setToggleState (true, juce::sendNotificationSync);
    lastStrength->setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (audioCalls, afterRebuild);
}

TEST_F (InspectorFixture, ColourCallOutSetsOpaqueColoursAndStopsAtRebuilds)
{
    inspector->addToDesktop (0);
    inspector->setVisible (true);
    inspector->setScript (header (allTypes));
    auto* row = inspector->getRows()[6].get();
    // The default alpha 0.5 is stored as 128. Just opening the selector must not change it,
    // although the colour is shown there as opaque.
    EXPECT_EQ (row->colour.getAlpha(), 128);
    row->colourButton->triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [] { return findInCallOut<juce::ColourSelector>() != nullptr; }, 5000));
    auto* selector = findInCallOut<juce::ColourSelector>();
    // The selector has no alpha slider and shows the colour opaque.
    EXPECT_EQ (selector->getCurrentColour(), row->colour.withAlpha ((juce::uint8)255));

    const int before = parameterCalls;
    // Half transparent on purpose: 0x80102030 must arrive as 0xff102030, so a picked colour drops
    // the alpha the input had, and the uniform's fourth component becomes 1.
    selector->setCurrentColour (juce::Colour (0x80102030));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return parameterCalls > before; }, 5000));
    EXPECT_EQ (row->colour, juce::Colour (0xff102030));
    EXPECT_EQ (uniforms[6].values[3], 1.0f);
    EXPECT_EQ (row->colourButton->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff102030));

    // After a rebuild the open selector's changes reach nothing.
    inspector->setScript (header (allTypes));
    const int afterRebuild = parameterCalls;
    selector->setCurrentColour (juce::Colour (0xff00ff00));
    // The selector reports its changes asynchronously. Without running the loop the count below
    // would be unchanged in any case and prove nothing.
    flushMessages();
    EXPECT_EQ (parameterCalls, afterRebuild);
    EXPECT_EQ (inspector->getRows()[6]->colour.getAlpha(), 128);

    closeCallOuts();
    inspector->getRows()[6]->colourButton->triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return findInCallOut<juce::ColourSelector>() != nullptr; }, 5000));
    selector = findInCallOut<juce::ColourSelector>();
    // The same with the whole inspector gone: the selector's message is delivered after the
    // deletion and must find no receiver.
    inspector.reset();
    selector->setCurrentColour (juce::Colour (0xff0000ff));
    flushMessages();
    EXPECT_EQ (parameterCalls, afterRebuild);
}

TEST_F (InspectorFixture, PresetBarReportsIdsAndTheSaveDialogOutlivesNobody)
{
    juce::StringArray loaded, deleted, savedNames;
    inspector->onLoadPreset = [&] (juce::String id) { loaded.add (id); };
    inspector->onDeletePreset = [&] (juce::String id) { deleted.add (id); };

    auto& box = inspector->getPresetBox();
    // The delete button is taken by its position among the bar's children; the name check that
    // follows fails if that order changes.
    auto* deleteButton = dynamic_cast<juce::Button*> (box.getParentComponent()->getChildComponent (3));
    ASSERT_NE (deleteButton, nullptr);
    EXPECT_EQ (deleteButton->getName(), juce::String::fromUTF8 ("Preset löschen"));
    // With no preset selected the button must not report an id, not even an empty one.
    deleteButton->triggerClick();
    flushMessages();
    EXPECT_TRUE (deleted.isEmpty());

    std::vector<vfx::PresetInfo> list (4);
    // The preset without a name gets no entry, which leaves three items, and the two "Twin" can be
    // told apart by id alone.
    const char* names[] = { "Warm", "", "Twin", "Twin" };
    for (size_t i = 0; i < list.size(); ++i)
    {
        list[i].id = "id" + juce::String ((int)i);
        list[i].name = names[i];
    }
    inspector->setPresets (list);
    EXPECT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getSelectedId(), 0);
    // Item ids are the list index plus one and the skipped preset leaves its gap: item 4 is "id3"
    // and item 3 is "id2". Numbering the shown items in sequence would load the wrong preset.
    box.setSelectedId (4, juce::sendNotificationSync);
    box.setSelectedId (4, juce::sendNotificationSync); // the same entry again: no reload
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (loaded.joinIntoString (","), "id3,id2");
    deleteButton->triggerClick();
    kelvotest::runMessageLoopUntil ([&] { return !deleted.isEmpty(); }, 2000);
    EXPECT_EQ (deleted.joinIntoString (","), "id2");

    inspector->setPresets ({});
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (box.getText(), "");

    // Saving: no callback, no dialog; with one, the typed name goes out untrimmed.
    inspector->showSavePresetDialog();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    inspector->onSavePreset = [&] (juce::String name) { savedNames.add (name); };
    // Opens the dialog and gives the window that is modal afterwards, or nullptr if none opened or
    // it is of another type.
    const auto dialog = [&]
    {
        inspector->showSavePresetDialog();
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    };
    auto* window = dialog();
    ASSERT_NE (window, nullptr);
    window->getTextEditor ("name")->setText ("  Night ");
    // Result 1 stands for the save button and 0 for cancelling. The dialog's callback runs later
    // from the message loop, hence the wait.
    window->exitModalState (1);
    kelvotest::runMessageLoopUntil ([&] { return !savedNames.isEmpty(); }, 2000);
    EXPECT_EQ (savedNames.joinIntoString ("|"), "  Night ");

    // Three dialogs that must not save: confirmed with an empty name, cancelled, and confirmed
    // after the inspector was deleted. Their answers are still pending when the last window is
    // closed.
    window = dialog();
    window->getTextEditor ("name")->setText ({});
    window->exitModalState (1);
    window = dialog();
    window->exitModalState (0);
    window = dialog();
    inspector.reset(); // the dialog's answer must not reach the deleted inspector
    window->exitModalState (1);
    // Waits until the alert windows are gone from the desktop, so the pending answers have been
    // dealt with. The name count afterwards would otherwise pass too early.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        []
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr)
                    return false;
            return true;
        },
        5000));
    EXPECT_EQ (savedNames.size(), 1);
}

TEST (MappingSourceNames, PopUpSourcesInIndexOrder)
{
    const auto names = vfx::mappingSourceNames();
    // Mappings and audio requests refer to a source by its index, so a name inserted in the middle
    // would shift the meaning of the values stored behind it. The checks at 0, 4 and 26 hold the
    // order in place.
    ASSERT_EQ (names.size(), 27);
    EXPECT_EQ (names[0], juce::String::fromUTF8 ("\xe2\x80\x94"));
    EXPECT_EQ (names[4], "Bass");
    EXPECT_EQ (names[26], "Smooth Random");
    EXPECT_EQ (vfx::mappingSourceName (4), "Bass");
}
} // namespace

TEST_F (InspectorFixture, FactoryLabelsAreShownInTheInterfaceLanguage)
{
    // The language is shared by the whole process. Restoring it in a destructor also covers an
    // ASSERT that leaves the test early; otherwise later tests that look for German names would
    // fail.
    struct English
    {
        English() { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); }
        ~English() { Localisation::instance().setLanguage (Localisation::germanId); }
    } english;
    const juce::String source = "/*{\"INPUTS\": ["
                                "{\"NAME\": \"segments\", \"LABEL\": \"Segmente\", \"TYPE\": \"float\"},"
                                "{\"NAME\": \"hueShift\", \"LABEL\": \"Farbdrehung\", \"TYPE\": \"float\"},"
                                "{\"NAME\": \"mine\", \"LABEL\": \"Mein Regler\", \"TYPE\": \"float\"},"
                                "{\"NAME\": \"bare\", \"TYPE\": \"float\"}]}*/\n"
                                "void main() { gl_FragColor = vec4(segments, hueShift, mine, bare); }\n";
    // Called after the language has been switched, as the labels get their text when the rows are
    // built. "Segmente" and "Farbdrehung" have a translation, "Mein Regler" has none and is shown
    // as written, and an input without LABEL shows its NAME.
    inspector->setScript (vfx::isf::parseMetadata (source));
    const auto& rows = inspector->getRows();
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0]->label.getText(), "Segments");
    EXPECT_EQ (rows[1]->label.getText(), "Hue shift");
    EXPECT_EQ (rows[2]->label.getText(), "Mein Regler") << "a label no table holds stays";
    EXPECT_EQ (rows[3]->label.getText(), "bare");
}
