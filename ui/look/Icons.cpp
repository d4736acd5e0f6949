/*
 * Turns a fixed set of pictograms into vector paths and paints them, stroked, into a rectangle of
 * the caller's choice. One switch maps an id to its centre lines; the table of all paths is filled
 * once, on first use, and is only read afterwards. Drawing fits a path by its bounds, works out
 * the stroke width in design units, takes the stroked outline from a small cache or makes it, and
 * fills that outline through a transform. Drawing by name only resolves the name to an id and goes
 * on the same way.
 */
#include "ui/look/Icons.h"

#include <initializer_list>

namespace icons
{
namespace
{
// The position in this list is the icon id, so the order must match the cases of buildIconPath:
// "search" is 0, "plug" is 45. A list shorter than iconCount would still compile and end in null
// pointers, which iconIdForName would then compare against.
constexpr const char* names[iconCount] = {
    "search",  "folder",     "music",     "star",       "heart",   "flame",    "crate",    "newDocument",
    "import",  "save",       "editList",  "export",     "eye",     "add",      "addMusic", "undo",
    "redo",    "pointer",    "fitWidth",  "percent",    "curve",   "hand",     "zoomIn",   "fullScreen",
    "play",    "pause",      "stop",      "previous",   "refresh", "next",     "compare",  "rename",
    "disc",    "headphones", "metronome", "transition", "lock",    "keyboard", "delete",   "mute",
    "strands", "adjust",     "flag",      "lanes",      "mixer",   "plug",
};

// Builders for the geometry notation of the icon table.
struct Shape
{
    // Borrowed, so the path must outlive the Shape. Each builder appends to it, and several calls
    // add up to one icon.
    juce::Path& p;

    void E (float x, float y, float w, float h) { p.addEllipse (x, y, w, h); }
    // Takes the centre and turns it into the corner and size that addEllipse wants: O (12, 12, 8)
    // becomes a 16 x 16 box at 4, 4.
    void O (float cx, float cy, float r) { p.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r); }
    void L (float x1, float y1, float x2, float y2)
    {
        p.startNewSubPath (x1, y1);
        p.lineTo (x2, y2);
    }
    void P (std::initializer_list<float> xy, bool closed = false)
    {
        // The values are x, y pairs, the first pair being the start. The loop ends only when it
        // lands exactly on end(), so the list needs an even count and at least one pair.
        auto it = xy.begin();
        p.startNewSubPath (it[0], it[1]);
        for (it += 2; it != xy.end(); it += 2)
            p.lineTo (it[0], it[1]);
        if (closed)
            p.closeSubPath();
    }
    // Closing gives the last corner a joint instead of two loose line ends. Where a list repeats
    // its first point, as the folder's 2, 6 does, the closing segment simply has no length.
    void Z (std::initializer_list<float> xy) { P (xy, true); }
    void V (std::initializer_list<float> xy) { P (xy); }
    void R (float x, float y, float w, float h, float c) { p.addRoundedRectangle (x, y, w, h, c); }
    // Start point, then per segment two control points and the end point.
    void B (std::initializer_list<float> xy)
    {
        auto it = xy.begin();
        p.startNewSubPath (it[0], it[1]);
        // Each step consumes one segment of six values, so a list holds 2 + 6n of them. The
        // headphones' band has eight: start 4, 13, control points 4, 2 and 20, 2, end 20, 13.
        for (it += 2; it != xy.end(); it += 6)
            p.cubicTo (it[0], it[1], it[2], it[3], it[4], it[5]);
    }
    // The last argument is half the length of an arm: plus (12, 12, 4) runs from 8 to 16 both
    // ways.
    void plus (float x, float y, float a)
    {
        L (x - a, y, x + a, y);
        L (x, y - a, x, y + a);
    }
};

// A stroked outline in design grid units, together with the keys it was made for.
struct StrokeSlot
{
    // Minus one marks an unused slot. An accuracy key is at least 1 when looked up, so an unused
    // slot can't match.
    int thicknessKey = -1, accuracyKey = -1;
    juce::Path stroked;
};

// Each icon keeps this many combinations of thickness and accuracy; a fifth one replaces the
// oldest.
constexpr int slotsPerIcon = 4;
// Thickness is compared as a whole number of 1/1024 design units (1.5 becomes 1536), so tiny
// rounding differences between two areas of the same size still find the same outline.
constexpr float thicknessKeyScale = 1024.0f;

struct StrokeCache
{
    std::array<std::array<StrokeSlot, slotsPerIcon>, iconCount> slots;
    // The slot each icon overwrites next. Starting at zero, it goes through the unused slots
    // before it replaces a filled one.
    std::array<int, iconCount> nextSlot{};
};
} // namespace

// Returns centre lines, not outlines: nothing here has a thickness yet, and closed shapes are
// meant to be stroked, not filled. An id without a case gives an empty path, which drawIcon skips
// because its bounds have no size.
juce::Path buildIconPath (int id)
{
    juce::Path path;
    Shape s{ path };
    switch (id)
    {
    case 0:
        s.E (3, 3, 15, 15);
        // The circle has its centre at 10.5 and a radius of 7.5, so its rim crosses the diagonal
        // at about 15.8; the handle starts just there.
        s.L (16, 16, 21, 21);
        break;
    case 1:
        s.Z ({ 2, 6, 2, 19, 22, 19, 22, 7, 12, 7, 9, 4, 4, 4, 2, 6 });
        break;
    case 2:
        s.E (4, 15, 6, 6);
        s.E (15, 12, 6, 6);
        // Each stem starts at the right edge of its note head, at half height: 4 + 6 = 10 and 15 +
        // 3 = 18 for the first one.
        s.L (10, 18, 10, 5);
        s.L (21, 15, 21, 2);
        s.L (10, 5, 21, 2);
        break;
    case 3:
        s.Z ({ 12, 2, 15, 8, 22, 9, 17, 14, 18, 21, 12, 18, 6, 21, 7, 14, 2, 9, 9, 8 });
        break;
    case 4:
        s.B ({ 12, 21, 9, 18, 3,    14, 3,    8.5f, 3,  3.5f, 9,  2,  12,
               6,  15, 2, 21, 3.5f, 21, 8.5f, 21,   14, 15,   18, 12, 21 });
        break;
    case 5:
        s.B ({ 12, 2, 12.5f, 7,    19, 8, 19, 15, 19, 19, 16, 22, 12, 22, 8,  22, 5,  19, 5,
               15, 5, 12,    6.5f, 10, 8, 8,  8,  12, 10, 14, 12, 14, 15, 14, 16, 10, 12, 2 });
        break;
    case 6:
        s.R (3, 6, 18, 15, 1.5f);
        s.R (2, 3, 20, 5, 1);
        s.L (9, 12, 15, 12);
        break;
    case 7:
        s.Z ({ 5, 2, 14, 2, 19, 7, 19, 22, 5, 22, 5, 2 });
        s.P ({ 14, 2, 14, 7, 19, 7 });
        s.plus (11, 14, 3);
        break;
    case 8:
        s.Z ({ 2, 7, 2, 19, 20, 19, 22, 9, 11, 9, 8, 5, 4, 5, 2, 7 });
        s.L (8, 15, 16, 15);
        s.V ({ 13, 12, 16, 15, 13, 18 });
        break;
    case 9:
        s.R (3, 2, 18, 20, 1.5f);
        s.R (7, 3, 9, 6, 0.8f);
        s.R (7, 14, 10, 8, 0.8f);
        break;
    case 10:
        s.R (3, 2, 16, 19, 1.5f);
        s.R (6, 3, 8, 5, 0.8f);
        s.Z ({ 11, 19, 17.5f, 12.5f, 20.5f, 15.5f, 14, 22, 10.5f, 22 });
        break;
    case 11:
        s.R (3, 8, 18, 13, 1.5f);
        s.L (12, 16, 12, 2);
        s.V ({ 7, 7, 12, 2, 17, 7 });
        break;
    case 12:
        s.B ({ 2, 12, 5, 6, 8, 4, 12, 4, 16, 4, 19, 6, 22, 12, 19, 18, 16, 20, 12, 20, 8, 20, 5, 18, 2, 12 });
        s.E (9, 9, 6, 6);
        break;
    case 13:
        s.E (3, 3, 18, 18);
        s.plus (12, 12, 4);
        break;
    case 14:
        s.E (4.5f, 14.5f, 5, 5);
        s.L (9.5f, 17, 9.5f, 6);
        s.P ({ 9.5f, 6, 16, 4, 16, 14 });
        s.E (11, 11.5f, 5, 5);
        s.plus (19, 7, 2);
        break;
    case 15:
        s.B ({ 4, 8, 10, 5, 19, 7, 20, 17 });
        s.V ({ 9, 3, 4, 8, 9, 13 });
        break;
    case 16:
        s.B ({ 20, 8, 14, 5, 5, 7, 4, 17 });
        s.V ({ 15, 3, 20, 8, 15, 13 });
        break;
    case 17:
        s.Z ({ 5, 2, 19, 14, 12.5f, 15, 10, 22, 5, 2 });
        break;
    case 18:
        s.P ({ 7, 4, 3, 4, 3, 20, 7, 20 });
        s.P ({ 17, 4, 21, 4, 21, 20, 17, 20 });
        s.L (7, 12, 17, 12);
        s.V ({ 10, 9, 7, 12, 10, 15 });
        s.V ({ 14, 9, 17, 12, 14, 15 });
        break;
    case 19:
        s.R (3, 5, 18, 14, 2);
        s.L (7, 17, 17, 7);
        s.E (6, 8, 2, 2);
        s.E (16, 14, 2, 2);
        break;
    case 20:
        s.B ({ 2, 18, 6, 18, 7, 7, 12, 7, 17, 7, 18, 15, 22, 4 });
        s.E (0.5f, 16.5f, 3, 3);
        s.E (10.5f, 5.5f, 3, 3);
        s.E (20.5f, 2.5f, 3, 3);
        break;
    case 21:
        // Built on the path directly because lines and curves alternate in one contour. The Shape
        // builders start a new subpath on each call, which would turn every joint into two line
        // ends.
        path.startNewSubPath (7, 12);
        path.lineTo (7, 7);
        path.cubicTo (7, 5, 10, 5, 10, 7);
        path.lineTo (10, 4);
        path.cubicTo (10, 2, 13, 2, 13, 4);
        path.lineTo (13, 6);
        path.cubicTo (13, 4, 16, 4, 16, 6);
        path.lineTo (16, 8);
        path.cubicTo (16, 6, 19, 6, 19, 8);
        path.lineTo (19, 14);
        path.cubicTo (19, 19, 16, 22, 12, 22);
        path.cubicTo (8, 22, 6, 19, 3, 15);
        path.cubicTo (2, 13, 5, 11, 7, 12);
        break;
    case 22:
        s.E (3, 3, 15, 15);
        s.L (16, 16, 21, 21);
        s.plus (10.5f, 10.5f, 3);
        break;
    case 23:
        s.P ({ 9, 3, 3, 3, 3, 9 });
        s.P ({ 15, 3, 21, 3, 21, 9 });
        s.P ({ 3, 15, 3, 21, 9, 21 });
        s.P ({ 21, 15, 21, 21, 15, 21 });
        break;
    case 24:
        s.Z ({ 7, 3, 21, 12, 7, 21 });
        break;
    case 25:
        s.R (6, 3, 4, 18, 0.8f);
        s.R (14, 3, 4, 18, 0.8f);
        break;
    case 26:
        s.R (5, 5, 14, 14, 1);
        break;
    case 27:
        s.L (5, 4, 5, 20);
        s.Z ({ 19, 4, 7, 12, 19, 20 });
        break;
    case 28:
        s.B ({ 5, 8, 8, 3, 16, 2, 20, 8, 24, 15, 17, 22, 10, 20, 7, 19, 5, 17, 4, 14 });
        s.V ({ 5, 3, 5, 8, 10, 8 });
        break;
    case 29:
        s.L (19, 4, 19, 20);
        s.Z ({ 5, 4, 17, 12, 5, 20 });
        break;
    case 30:
        s.L (12, 2, 12, 7);
        s.L (12, 10, 12, 14);
        s.L (12, 17, 12, 22);
        s.P ({ 9, 5, 4, 5, 4, 19, 9, 19 });
        s.P ({ 15, 5, 20, 5, 20, 19, 15, 19 });
        break;
    case 31:
        s.Z ({ 4, 20, 5, 15, 16, 4, 20, 8, 9, 19, 4, 20 });
        s.L (14, 6, 18, 10);
        break;
    case 32:
        s.O (12, 12, 8);
        s.O (12, 12, 4.5f);
        break;
    case 33:
        s.B ({ 4, 13, 4, 2, 20, 2, 20, 13 });
        s.L (4, 13, 4, 19);
        s.R (3, 13, 4, 7, 1);
        s.R (17, 13, 4, 7, 1);
        break;
    case 34:
        s.Z ({ 8, 3, 16, 3, 20, 21, 4, 21, 8, 3 });
        s.L (12, 6, 15, 16);
        s.O (12, 17, 1.2f);
        break;
    case 35:
        path.startNewSubPath (7, 6);
        path.cubicTo (3, 6, 3, 12, 7, 12);
        path.lineTo (17, 12);
        path.cubicTo (21, 12, 21, 18, 17, 18);
        s.L (7, 18, 5, 18);
        s.V ({ 10, 3, 7, 6, 10, 9 });
        s.V ({ 14, 15, 17, 18, 14, 21 });
        break;
    case 36:
        s.R (4, 10, 16, 12, 1.5f);
        s.B ({ 7, 10, 7, 1, 17, 1, 17, 10 });
        s.O (12, 16, 1.2f);
        break;
    case 37:
        s.R (2, 5, 20, 14, 1.5f);
        // The loop value is the centre of a key, hence the shift by half its size: 5 gives a dot
        // from 4.55 to 5.45. The row below stops after two keys to leave room for the bar that
        // starts at 10.
        for (float k : { 5.0f, 8.0f, 11.0f, 14.0f, 17.0f })
            s.E (k - 0.45f, 8.55f, 0.9f, 0.9f);
        for (float k : { 5.0f, 8.0f })
            s.E (k - 0.45f, 12.55f, 0.9f, 0.9f);
        s.R (10, 12, 9, 3, 0.5f);
        break;
    case 38:
        s.R (6, 7, 12, 14, 1.2f);
        s.L (4, 7, 20, 7);
        s.L (9, 3, 15, 3);
        s.L (10, 11, 10, 17);
        s.L (14, 11, 14, 17);
        break;
    case 39:
        s.Z ({ 3, 9, 8, 9, 13, 4, 13, 20, 8, 15, 3, 15 });
        s.L (17, 9, 22, 14);
        s.L (22, 9, 17, 14);
        break;
    case 40:
        // The same two-segment curve five times, 4 units apart; all points are relative to x, so
        // the strands stay parallel.
        for (float x : { 4.0f, 8.0f, 12.0f, 16.0f, 20.0f })
            s.B ({ x, 4, x - 2, 8, x + 2, 12, x, 16, x - 1, 18, x, 20, x, 21 });
        break;
    case 41:
        s.L (4, 5, 20, 5);
        s.L (4, 12, 20, 12);
        s.L (4, 19, 20, 19);
        s.O (9, 5, 2);
        s.O (16, 12, 2);
        s.O (11, 19, 2);
        break;
    case 42:
        s.L (5, 3, 5, 22);
        s.Z ({ 5, 4, 20, 8, 5, 13 });
        break;
    case 43:
        s.R (3, 4, 18, 5, 0.8f);
        s.R (3, 10, 18, 5, 0.8f);
        s.R (3, 16, 18, 5, 0.8f);
        s.L (7, 4, 7, 9);
        s.L (12, 10, 12, 15);
        s.L (17, 16, 17, 21);
        break;
    case 44:
        s.L (6, 3, 6, 21);
        s.L (12, 3, 12, 21);
        s.L (18, 3, 18, 21);
        s.R (4, 7, 4, 5, 0.8f);
        s.R (10, 13, 4, 5, 0.8f);
        s.R (16, 5, 4, 5, 0.8f);
        break;
    case 45:
        s.R (5, 8, 14, 11, 2);
        s.L (9, 8, 9, 3);
        s.L (15, 8, 15, 3);
        s.L (12, 19, 12, 22);
        s.L (8, 22, 16, 22);
        break;
    default:
        break;
    }
    return path;
}

const std::array<juce::Path, iconCount>& iconPaths()
{
    // The language runs this initialiser once, even when several threads arrive together, and the
    // reference handed out stays valid until the program ends.
    static const auto table = []
    {
        std::array<juce::Path, iconCount> paths;
        for (int i = 0; i < iconCount; ++i)
            paths[static_cast<size_t> (i)] = buildIconPath (i);
        return paths;
    }();
    return table;
}

void drawIcon (juce::Graphics& g, int iconId, juce::Rectangle<float> area, juce::Colour colour,
               float strokeScale)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    const int id = iconId >= 0 && iconId < iconCount ? iconId : fallbackIcon;
    const auto& path = iconPaths()[static_cast<size_t> (id)];
    const auto bounds = path.getBounds();
    // Both sizes are divisors below, so a path that is flat in either direction has to stop here.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;
    // The bounds cover the centre line only, and the stroke reaches half its thickness beyond it.
    // Half a pixel kept free on each side is just enough for the thinnest stroke of 1 px.
    const float aw = std::max (area.getWidth() - 1.0f, 0.0f);
    const float ah = std::max (area.getHeight() - 1.0f, 0.0f);
    if (aw <= 0.0f || ah <= 0.0f)
        return;

    // The smaller ratio keeps the proportions and fits both ways. The search icon spans 18 x 18
    // units, so an area of 19 x 31 leaves 18 x 30 and gives a scale of 1.
    const float k = std::min (aw / bounds.getWidth(), ah / bounds.getHeight());
    const juce::Rectangle<float> target (area.getX() + 0.5f, area.getY() + 0.5f, aw, ah);
    // The order matters: the centre of the bounds goes to the origin, is scaled there, then moves
    // to the centre of the target, so spare room is split evenly.
    const auto transform = juce::AffineTransform::translation (-bounds.getCentreX(), -bounds.getCentreY())
                               .scaled (k)
                               .translated (target.getCentreX(), target.getCentreY());
    // In pixels of the destination: a twelfth of the shorter side, so 24 px at a stroke scale of 1
    // gives 2 px, while 10 px would give 0.83 and is raised to 1.
    const float thickness =
        std::max (1.0f, std::min (area.getWidth(), area.getHeight()) / 12.0f * strokeScale);

    // The outline is stroked once on the design grid per thickness and reused: stroking is the
    // costly part of an icon and its result does not depend on where the icon goes.
    thread_local StrokeCache cache;
    // The transform enlarges the stroke along with the shape, so the scale is divided out first: 2
    // px at a scale of 2 is 1 design unit.
    const float designThickness = thickness / k;
    const int thicknessKey = juce::roundToInt (designThickness * thicknessKeyScale);
    // Rounded up so that curves are flattened finely enough for the size they are shown at: 1.3
    // becomes 2, and anything below 1 counts as 1.
    const int accuracyKey = std::max (1, static_cast<int> (std::ceil (k)));
    auto& slots = cache.slots[static_cast<size_t> (id)];
    StrokeSlot* slot = nullptr;
    for (auto& candidate : slots)
        if (candidate.thicknessKey == thicknessKey && candidate.accuracyKey == accuracyKey)
            slot = &candidate;
    if (slot == nullptr)
    {
        // A miss overwrites the oldest slot. Keys and outline must change together, or a later
        // lookup would draw the wrong thickness.
        auto& next = cache.nextSlot[static_cast<size_t> (id)];
        slot = &slots[static_cast<size_t> (next)];
        next = (next + 1) % slotsPerIcon;
        slot->thicknessKey = thicknessKey;
        slot->accuracyKey = accuracyKey;
        juce::PathStrokeType (designThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (slot->stroked, path, {}, static_cast<float> (accuracyKey));
    }
    g.setColour (colour);
    // Filled, not stroked, since the slot already holds the outline of the stroke; scale and
    // position come from the transform alone.
    g.fillPath (slot->stroked, transform);
}

juce::String iconName (int iconId)
{
    // Unlike drawing, an id out of range has no fallback here and gives an empty string.
    return iconId >= 0 && iconId < iconCount ? juce::String (names[iconId]) : juce::String();
}

int iconIdForName (juce::StringRef name)
{
    for (int i = 0; i < iconCount; ++i)
        if (name == juce::StringRef (names[i]))
            return i;
    return -1;
}

void drawIcon (juce::Graphics& g, juce::StringRef name, juce::Rectangle<float> area, juce::Colour colour,
               float strokeScale)
{
    const int id = iconIdForName (name);
    // An unknown name has to stop here: passing -1 on would draw the fallback icon.
    if (id >= 0)
        drawIcon (g, id, area, colour, strokeScale);
}
} // namespace icons
