// The separators end to end on tiny ONNX graphs written at build time and run by OpenCV.

#include "stems/neural/tests/NeuralTestSupport.h"
#include "testing/HostileFiles.h"
#include "testing/Watchdog.h"

#include <limits>

namespace
{
using neuraltest::NeuralTest;

// The folder with the generated graphs, passed in as a macro by the build.
const juce::File models (KELVO_NEURAL_TEST_MODELS);

class OpenCvSeparatorTest : public NeuralTest
{
protected:
    // Environment variables belong to the process. Clearing them here, not at the end of a test,
    // also covers a test that an ASSERT ends early; a leftover would steer the model lookup of the
    // next one.
    void TearDown() override
    {
        unsetenv ("KELVO_HTDEMUCS_MODEL");
        unsetenv ("KELVO_SPLEETER_MODEL_DIR");
        NeuralTest::TearDown();
    }

    juce::File source (int n, unsigned seed)
    {
        // The channels get different seeds, so swapped or merged channels show up as differences.
        const auto left = noise (n, seed);
        const auto right = noise (n, seed + 1);
        return kelvotest::writeWav (kelvotest::freshFolder ("src").getChildFile ("mix.wav"), left, 44100, 2,
                                    &right);
    }
};

// Checks the OpenCV session itself: names, shapes and types as declared, the refusal of
// acceleration, and one real run. The separators' contract checks rest on these declarations being
// reported unchanged.
TEST_F (OpenCvSeparatorTest, SessionReportsTheDeclaredGraph)
{
    const auto session =
        neural::openOpenCvSession (models.getChildFile ("htdemucs.onnx").getFullPathName(), {});
    ASSERT_EQ (session->inputs().size(), 2u);
    EXPECT_EQ (session->inputs()[0].name, "mix");
    EXPECT_EQ (session->inputs()[1].shape, (std::vector<std::int64_t>{ 1, 4, 2048, 336 }));
    EXPECT_EQ (session->outputs()[0].shape, (std::vector<std::int64_t>{ 1, 4, 4, 2048, 336 }));
    EXPECT_EQ (session->outputs()[1].type, neural::ElementType::float32);

    const auto beat =
        neural::openOpenCvSession (models.getChildFile ("beat_this_good.onnx").getFullPathName(), {});
    // An open dimension is reported as -1, not as 0 or some default length.
    EXPECT_EQ (beat->inputs()[0].shape, (std::vector<std::int64_t>{ 1, -1, 128 }));

    neural::SessionOptions accelerated;
    accelerated.accelerated = true;
    try
    {
        // The separators fall back to the CPU when an accelerated session is refused, so this has
        // to throw and not quietly return a CPU session.
        neural::openOpenCvSession (models.getChildFile ("htdemucs.onnx").getFullPathName(), accelerated);
        FAIL() << "an accelerated session was made";
    }
    catch (const neural::RuntimeError& e)
    {
        EXPECT_STREQ (e.what(), "DirectML unavailable");
    }

    // Names the graph does not declare are refused by the session, as the runtime would.
    std::vector<float> x ((size_t)2 * 512 * 1024, 1.0f);
    const auto spleeter = neural::openOpenCvSession (
        models.getChildFile ("spleeter").getChildFile ("drums.fp16.onnx").getFullPathName(), {});
    std::vector<neural::OutputTensor> out;
    spleeter->run ({ { "x", x.data(), { 2, 1, 512, 1024 } } }, { "y" }, out);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].shape, (std::vector<std::int64_t>{ 2, 1, 512, 1024 }));
    // The input is all ones and this drums graph doubles it, so an element picked from the middle
    // must be exactly 2.
    EXPECT_EQ (out[0].data[12345], 2.0f);
    EXPECT_THROW (spleeter->run ({ { "input", x.data(), { 2, 1, 512, 1024 } } }, { "y" }, out),
                  neural::RuntimeError);
}

// Runs HTDemucs on a graph that scales each source by its own gain. As the four gains differ, a
// stem in the wrong place misses its expected value: graph order 0.1, 0.2, 0.3, 0.4 has to come
// back as 0.4, 0.1, 0.2, 0.3.
TEST_F (OpenCvSeparatorTest, HtDemucsTimeBranchGainsLandInStemOrder)
{
    setenv ("KELVO_HTDEMUCS_MODEL", models.getChildFile ("htdemucs.onnx").getFullPathName().toRawUTF8(), 1);
    // drums, bass, melody, vocals in the graph; vocals, drums, bass, melody in the result.
    const float gains[4] = { 0.4f, 0.1f, 0.2f, 0.3f };
    for (const int n : { 30000, 250000 }) // below one segment; two segments and their cross-fade
    {
        SCOPED_TRACE (n);
        const auto file = source (n, (unsigned)n);
        // The text is a marker: a successful run must leave the caller's error string alone.
        juce::String error = "unchanged", provider;
        std::vector<float> progress;
        // Target length 0 leaves the length to be derived from the source. cpuOnly is false, so
        // the run may ask for acceleration first, yet it must end up reporting the CPU.
        const auto stems = HtDemucsSeparator::separate (
            file, 44100, 0, true, false, [&] (float p) { progress.push_back (p); }, {}, error, &provider);
        ASSERT_NE (stems, nullptr) << error;
        EXPECT_EQ (error, "unchanged");
        EXPECT_EQ (provider, "CPU");
        ASSERT_EQ (stems->getNumSamples(), n);
        const auto input = read (file);
        // The mean is removed and restored around the model: gain x (x - mean) + mean.
        const auto mean = meanOf (input);
        // Multiplied out, gain * (x - mean) + mean is gain * x + mean * (1 - gain), which is the
        // gain and offset passed here. With gain 0.4 the offset is 0.6 of the mean.
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c)
                EXPECT_LT (maxDifference (stems->getReadPointer (2 * k + c), input.getReadPointer (c), n,
                                          gains[k], (float)(mean * (1.0 - gains[k]))),
                           2e-5f)
                    << "stem " << k << " channel " << c;
        // Division rounded up: the shifted track, n + shift samples long, needs one segment per
        // started stride.
        const auto segments =
            (n + HtDemucsSeparator::shift + HtDemucsSeparator::stride - 1) / HtDemucsSeparator::stride;
        // Counts the reports strictly between 0.04 and 0.95, one per segment. The marks for the
        // other stages fall outside that range.
        EXPECT_EQ (
            std::count_if (progress.begin(), progress.end(), [] (float p) { return p > 0.04f && p < 0.95f; }),
            segments);
    }
}

// Each Spleeter model returns its gain times the mixture's magnitude, and the masks are built from
// squared estimates. The shares are therefore 1, 4, 9 and 16 parts of 30, and together they must
// give back the mixture.
TEST_F (OpenCvSeparatorTest, SpleeterMasksSplitTheMixByGainSquares)
{
    setenv ("KELVO_SPLEETER_MODEL_DIR", models.getChildFile ("spleeter").getFullPathName().toRawUTF8(), 1);
    const float gains[4] = { 1.0f, 2.0f, 3.0f, 4.0f }; // vocals, drums, bass, other
    const float total = 1.0f + 4.0f + 9.0f + 16.0f;
    for (const int n : { 1, 20000, 600000 }) // one sample; one segment; two segments
    {
        SCOPED_TRACE (n);
        const auto file = source (n, 5);
        juce::String error = "unchanged";
        const auto stems = SpleeterSeparator::separate (file, 44100, 0, false, {}, {}, error);
        ASSERT_NE (stems, nullptr) << error;
        ASSERT_EQ (stems->getNumSamples(), n);
        const auto input = read (file);
        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> sum ((size_t)n, 0.0f);
            for (int k = 0; k < 4; ++k)
            {
                // Drums, for example, have gain 2 and must come out as 4/30 of the input, in both
                // channels.
                EXPECT_LT (maxDifference (stems->getReadPointer (2 * k + c), input.getReadPointer (c), n,
                                          gains[k] * gains[k] / total),
                           1e-5f)
                    << "stem " << k;
                for (int i = 0; i < n; ++i)
                    sum[(size_t)i] += stems->getSample (2 * k + c, i);
            }
            // The masks add up to one, so the four stems summed sample by sample must match the
            // input within rounding.
            EXPECT_LT (maxDifference (sum.data(), input.getReadPointer (c), n), 1e-5f);
        }
    }
}

// Puts unusable models in place one after another and checks the text the caller gets. A model
// that opens but computes NaN gives a validation text; a file that yields no usable session gives
// the text naming the file and its folder. The last part checks Spleeter's graph contract
// directly.
TEST_F (OpenCvSeparatorTest, BrokenModelsGiveTheFamilyTexts)
{
    const auto file = source (20000, 9);
    struct Case
    {
        const char* what;
        std::function<void()> install;
        bool spleeter;
        juce::String expectedStart;
    };
    const auto user = neural::userModelFolder();
    // A model file that gives no session is named with the folder it lies in; the runtime's
    // words go to the log.
    const juce::String unusable =
        juce::String::fromUTF8 ("Die Modelldatei 'htdemucs.onnx' ist beschädigt oder kein "
                                "passendes Modell. Eine intakte Datei gehört in den "
                                "Ordner '") +
        user.getFullPathName() + "'.";
    // The Spleeter case points the environment variable at a whole folder of models, while the
    // HTDemucs cases put their file in the user's model folder, where the lookup searches first.
    const Case cases[] = {
        { "NaN from one Spleeter model",
          [&]
          {
              setenv ("KELVO_SPLEETER_MODEL_DIR",
                      models.getChildFile ("spleeter_nan").getFullPathName().toRawUTF8(), 1);
          },
          true, "Spleeter: execution provider failed Spleeter numerical validation" },
        { "rank-4 spectral output",
          [&] {
              // touch() creates the parent folder and a placeholder, since the folder is gone
              // after reset(); the copy then takes the placeholder's place.
              models.getChildFile ("demucs_rank4.onnx")
                  .copyFileTo (touch (user.getChildFile ("htdemucs.onnx")));
          },
          false, unusable },
        { "three inputs",
          [&]
          {
              models.getChildFile ("demucs_three_inputs.onnx")
                  .copyFileTo (touch (user.getChildFile ("htdemucs.onnx")));
          },
          false, unusable },
        { "output declared with 2^66 elements",
          [&] {
              // 2^66 does not fit in 64 bits, so a plain product of the dimensions would wrap. The
              // declaration has to be refused before a buffer of that size is asked for.
              models.getChildFile ("demucs_huge_shape.onnx")
                  .copyFileTo (touch (user.getChildFile ("htdemucs.onnx")));
          },
          false, unusable },
        { "not a model", [&] { touch (user.getChildFile ("htdemucs.onnx")); }, false, unusable },
        // Neither may block the separation thread or be read without end.
        { "FIFO as the model",
          [&]
          {
              ASSERT_TRUE (kelvotest::plantHostileFile (user.getChildFile ("htdemucs.onnx"),
                                                        kelvotest::HostileFile::fifo, 0));
          },
          false, unusable },
        { "link to /dev/zero as the model",
          [&]
          {
              ASSERT_TRUE (kelvotest::plantHostileFile (user.getChildFile ("htdemucs.onnx"),
                                                        kelvotest::HostileFile::linkToDevZero, 0));
          },
          false, unusable },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Deletes the user's model folder, so the file from the case before cannot be found by
        // this one.
        reset();
        c.install();
        juce::String error;
        // Declared before the separation and alive to the end of the iteration, so it covers a run
        // that blocks on the FIFO or reads on without end.
        const kelvotest::Watchdog watchdog (c.what, 120000);
        const auto stems = c.spleeter
                               ? SpleeterSeparator::separate (file, 44100, 0, false, {}, {}, error)
                               : HtDemucsSeparator::separate (file, 44100, 0, true, false, {}, {}, error);
        EXPECT_EQ (stems, nullptr);
        EXPECT_TRUE (error.startsWith (c.expectedStart)) << error;
        EXPECT_GT (error.length(), c.expectedStart.length() - 1);
        // reset() does not touch the environment, so the variable has to go before the next case.
        unsetenv ("KELVO_SPLEETER_MODEL_DIR");
    }

    // Spleeter's contract on real graphs.
    const auto check = [&] (const char* name)
    {
        // Turns the outcome into a string, so acceptance and each refusal can be compared alike.
        // The temporary session lives until the end of the full expression, long enough for
        // checkGraph().
        try
        {
            SpleeterSeparator::checkGraph (
                *neural::openOpenCvSession (models.getChildFile (name).getFullPathName(), {}));
            return juce::String ("accepted");
        }
        catch (const std::exception& e)
        {
            return juce::String (e.what());
        }
    };
    EXPECT_EQ (check ("spleeter_dim2.onnx"), "Spleeter graph has unexpected tensor contract");
    EXPECT_EQ (check ("spleeter_two_outputs.onnx"), "Spleeter graph has unexpected input/output count");
    EXPECT_EQ (check ("spleeter/other.fp16.onnx"), "accepted");
}
} // namespace

// elementCount() multiplies dimensions that come from a model file, so the product may exceed the
// cap or even 64 bits. Such shapes must give the refusal value and not a wrapped number that looks
// small.
TEST (InferenceSession, ElementCountIsCheckedAndCapped)
{
    constexpr auto cap = neural::maxTensorElements;
    constexpr auto refused = neural::refusedElementCount;
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        std::vector<std::int64_t> shape;
        std::int64_t count;
    };
    // An empty shape is a scalar with one element: the empty product. A zero or open dimension
    // makes the count 0, even next to dimensions that would overflow, so a refusal must not be
    // settled before all dimensions have been seen. The cap itself is allowed and one more is
    // refused; 1 * 4 * 4 * 2048 * 336 = 11010048 lies below it.
    const Case cases[] = {
        { {}, 1 },
        { { 1, 4, 4, 2048, 336 }, 11010048 },
        { { 2, -1, 512 }, 0 },
        { { big, 0 }, 0 },       // an empty dimension anywhere
        { { big, big, -1 }, 0 }, // an open one after dimensions that overflow
        { { cap }, cap },
        { { cap + 1 }, refused },
        { { 2, cap / 2 }, cap },
        { { 2, cap / 2 + 1 }, refused },
        { { 1, 4, 4, 1LL << 31, 1LL << 31 }, refused }, // 2^66
        { { 1LL << 32, 1LL << 32 }, refused },          // 2^64 wraps to 0
        { { big }, refused },
        { { big, big }, refused },
        { { 3, big / 2 }, refused },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.shape));
        EXPECT_EQ (neural::elementCount (c.shape), c.count);
    }
}
