// Painting must not allocate per frame: every painter paints into a graphics context that does
// nothing and never allocates, so any heap call seen during a second paint came from the
// painters or the framework's Graphics front end. Heap calls are counted through the
// sanitizer's allocation hooks, or by wrapping malloc in a build without AddressSanitizer, so
// this executable stands alone.

#include "ui/look/FlatKnobLookAndFeel.h"
#include "ui/look/Icons.h"
#include "ui/look/KelTitleBarButton.h"
#include "ui/look/KnobKind.h"
#include "ui/look/UiStyle.h"
#include "ui/look/tests/LookTestSupport.h"

#include <atomic>
#include <cstddef>

namespace
{
// Per thread, so heap calls of other threads do not disturb the measurement. It is true only
// around the second paint in steadyHeapCalls.
thread_local bool counting = false;
std::atomic<long> heapCalls{ 0 };

// Runs inside the allocation call itself, so it must not allocate: while counting is on, a heap
// call here would re-enter it without end.
void noteAllocation()
{
    if (counting)
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__; either
// one selects the hooks. The malloc wrappers below are for builds where the sanitizer does not
// already replace malloc.
#define KELVO_ASAN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELVO_ASAN_BUILD)
// From the sanitizer runtime's allocator interface (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
namespace
{
void onMalloc (const volatile void*, std::size_t)
{
    noteAllocation();
}
// The hooks are installed as a pair; frees are left out of the count.
void onFree (const volatile void*) {}
// Initialised for its side effect: the hooks go in during static initialisation, before a test
// runs, and count nothing until counting is set.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
} // namespace
#else
extern "C"
{
    // glibc's own entry points. Forwarding to them keeps the real allocator at work, so its free,
    // which is not wrapped, can take the pointers back. Calling malloc from the wrapper instead
    // would recurse.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t n)
    {
        noteAllocation();
        return __libc_malloc (n);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t n)
    {
        noteAllocation();
        return __libc_realloc (p, n);
    }
}
#endif

namespace
{
// Stands in for a renderer, so that heap calls seen during a paint cannot come from rasterising.
// It counts the shapes it receives, which lets the test tell a painter that allocates nothing from
// one that draws nothing.
class NullContext : public juce::LowLevelGraphicsContext
{
public:
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override {}
    void addTransform (const juce::AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    // Together with the large clip bounds and isClipEmpty below, this gives Graphics and the
    // painters no reason to skip drawing as out of sight.
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return { 0, 0, 1000, 1000 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override {}
    void restoreState() override {}
    void beginTransparencyLayer (float) override {}
    void endTransparencyLayer() override {}
    void setFill (const juce::FillType&) override { ++fills; }
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override { ++shapes; }
    void fillRect (const juce::Rectangle<float>&) override { ++shapes; }
    void fillRectList (const juce::RectangleList<float>&) override { ++shapes; }
    void fillPath (const juce::Path&, const juce::AffineTransform&) override { ++shapes; }
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override { ++shapes; }
    // A juce::Font shares its reference-counted state when copied, so keeping it takes no heap.
    void setFont (const juce::Font& f) override { font = f; }
    const juce::Font& getFont() override { return font; }
    void drawGlyph (int, const juce::AffineTransform&) override {}

    int fills = 0, shapes = 0;

private:
    juce::Font font;
};

// Heap calls of the second of two identical paints.
long steadyHeapCalls (const std::function<void (juce::Graphics&)>& painter, int& shapes)
{
    // One context and one Graphics serve both paints, so their own set-up is not counted.
    NullContext context;
    juce::Graphics g (context);
    // The warm-up: one-time costs such as static locals and filled caches fall into this paint,
    // which is not counted.
    painter (g);
    heapCalls = 0;
    counting = true;
    painter (g);
    // Off again before anything else runs, since the test's own messages and strings use the heap.
    counting = false;
    // The total of both paints, so it shows that something was drawn, not how much one paint
    // draws.
    shapes = context.shapes;
    return heapCalls.load();
}
} // namespace

class PaintAllocation : public looktest::LookTest
{
};

// Runs each painter in each render style and expects the second paint to make no heap call. A new
// painter joins by getting an entry in the table; whatever its lambda does counts as well, so its
// components and properties have to be ready beforehand.
TEST_F (PaintAllocation, PaintersAllocateNothingOnceWarm)
{
    FlatKnobLookAndFeel flatKnob;
    juce::TextButton button ("Play");
    button.setBounds (0, 0, 80, 30);
    juce::ComboBox box;
    box.setBounds (0, 0, 120, 24);
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    // Set here and not in the painter, because adding a property can allocate.
    fader.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::channelFader));
    juce::Slider slim (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slim.getProperties().set (uistyle::slimSliderProperty(), true);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (-1.0, 1.0);
    knob.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::panKnob));
    KelTitleBarButton close ("close", KelTitleBarButton::closeType);
    close.setSize (44, 30);
    // The look-and-feel belongs to the fixture and so outlives these local components, as JUCE
    // requires while it is set on them.
    for (auto* c : std::initializer_list<juce::Component*>{ &button, &box, &fader, &slim, &knob, &close })
        c->setLookAndFeel (lf.get());

    // The table is built before anything is measured, so storage taken by the std::function
    // objects is not counted. The lambdas hold the components by reference.
    const std::pair<const char*, std::function<void (juce::Graphics&)>> painters[] = {
        { "button off", [&] (juce::Graphics& g) { lf->drawButtonBackground (g, button, {}, true, false); } },
        { "button on",
          [&] (juce::Graphics& g)
          {
              // The toggling is inside the counted paint too. No notification is sent, which keeps
              // listeners out of it, and the state goes back to off so that both paints are
              // identical and the "button off" entry of the next style finds the button off.
              button.setToggleState (true, juce::dontSendNotification);
              lf->drawButtonBackground (g, button, {}, true, true);
              button.setToggleState (false, juce::dontSendNotification);
          } },
        { "combo box", [&] (juce::Graphics& g) { lf->drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); } },
        { "vertical fader", [&] (juce::Graphics& g)
          { lf->drawLinearSlider (g, 0, 0, 40, 200, 90.0f, 0, 0, juce::Slider::LinearVertical, fader); } },
        { "horizontal fader", [&] (juce::Graphics& g)
          { lf->drawLinearSlider (g, 0, 0, 200, 40, 90.0f, 0, 0, juce::Slider::LinearHorizontal, fader); } },
        { "slim slider", [&] (juce::Graphics& g)
          { lf->drawLinearSlider (g, 0, 0, 200, 30, 90.0f, 0, 0, juce::Slider::LinearHorizontal, slim); } },
        { "knob",
          [&] (juce::Graphics& g) { lf->drawRotarySlider (g, 0, 0, 80, 80, 0.7f, -2.4f, 2.4f, knob); } },
        { "flat knob",
          [&] (juce::Graphics& g) { flatKnob.drawRotarySlider (g, 0, 0, 80, 80, 0.7f, -2.4f, 2.4f, knob); } },
        { "panel",
          [] (juce::Graphics& g) {
              uistyle::drawPanelBackground (g, { 0, 0, 300, 200 });
          } },
        { "button faces",
          [] (juce::Graphics& g)
          {
              // The on face takes the branches with the glow, the highlighted off face those with
              // the brighter outline.
              uistyle::drawButtonFace (g, { 0, 0, 60, 30 }, looktest::red, juce::Colours::blue, 4.5f, true,
                                       false, juce::Colours::grey);
              uistyle::drawButtonFace (g, { 0, 0, 60, 30 }, looktest::red, juce::Colours::blue, 4.5f, false,
                                       true, juce::Colours::grey);
          } },
        { "title bar button", [&] (juce::Graphics& g) { close.paintButton (g, true, false); } },
        { "icons",
          [] (juce::Graphics& g)
          {
              // All icons make up one entry, so a failure names the style and "icons" but not the
              // id.
              for (int id = 0; id < icons::iconCount; ++id)
                  icons::drawIcon (g, id, { 0, 0, 24, 24 }, juce::Colours::white, 1.0f);
          } },
    };

    for (int style = 0; style < looktest::styleCount; ++style)
    {
        // The style is switched outside the measurement, and each pair of style and painter gets
        // its own warm-up, so caches that depend on the style are filled before counting.
        settings::renderStyle = style;
        for (const auto& [name, painter] : painters)
        {
            SCOPED_TRACE (juce::String (looktest::styleNames[style]) + " " + name);
            int shapes = 0;
            EXPECT_EQ (steadyHeapCalls (painter, shapes), 0);
            EXPECT_GT (shapes, 0); // it did paint
        }
    }
}

// The counter itself works: a framework helper that builds a path per call is caught.
TEST_F (PaintAllocation, CounterSeesTheFrameworksOwnPathBuilding)
{
    // Guards the zeros expected above: if the hooks or wrappers were not in effect, that test
    // would pass without measuring anything. The rounded rectangle's path needs heap storage on
    // each call, warm or not.
    int shapes = 0;
    EXPECT_GT (
        steadyHeapCalls ([] (juce::Graphics& g) { g.fillRoundedRectangle (0, 0, 50, 20, 4.0f); }, shapes), 0);
}
