/*
 * Turns a tab-separated layout dump into elements, then tests them by geometry, drawing order and
 * pixel contrast. ParseLayout has to succeed first; Check takes its Layout, works out for all
 * elements whether they are visible, hidden or dimmed, and only then judges each text and image.
 * Contrast alone reads the image, and it uses layout coordinates directly as pixel indices, so
 * both must be at the same scale. Nothing is kept between calls: faults come back as strings in
 * element order, and a parse failure as false with a message.
 */
#include "Tools/Screenshots/ScreenCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace ScreenCheck
{
namespace
{
// Below this alpha an element is not seen.
constexpr float kSeen = 0.05f;
// A solid fill drawn later over the whole of an element at this alpha hides it ...
constexpr float kHides = 0.99f;
// ... and at this alpha dims it: it is behind a panel or dialog, no longer read.
constexpr float kDims = 0.3f;
// Rectangles touching by less than this (pixels) do not overlap.
constexpr float kTouch = 2.0f;
// A light fill of this size or more with no picture is a picture that is missing.
constexpr float kBlankChannel = 0.75f;
constexpr float kBlankArea = 64.0f;

// Empty fields are kept, so n separators give n + 1 parts and "a\t\tb" gives "a", "", "b". The
// result has at least one part, which lets ParseLayout read parts[0] unchecked, and an image line
// ending in a tab still counts its empty text as a field.
std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The whole field must be one finite number: "12px", "nan" and an overflowing "1e99" are refused.
// `value` is written even on failure, so use it only after true.
bool Number(const std::string& text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

double Linear(uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const uint8_t* p)
{
    return 0.2126 * Linear(p[0]) + 0.7152 * Linear(p[1]) + 0.0722 * Linear(p[2]);
}

// Allows a pixel of slack on each side, so a panel whose edge is rounded slightly inside the
// element's still covers it.
bool Contains(const Element& outer, const Element& inner)
{
    return outer.x0 <= inner.x0 + 1.0f && outer.y0 <= inner.y0 + 1.0f && outer.x1 >= inner.x1 - 1.0f && outer.y1 >= inner.y1 - 1.0f;
}

// Both axes must share more than kTouch. Spans 10-40 and 30-90 share 10; for separate spans the
// difference is negative and fails too.
bool Overlap(const Element& a, const Element& b)
{
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kTouch && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kTouch;
}

// An ancestor's ids are a prefix of its descendants': {1, 2, 3} is within {1, 2}, and equal lists
// are within each other. The size test comes first because std::equal would otherwise read past
// the end of `inner`.
bool Within(const std::vector<int64_t>& inner, const std::vector<int64_t>& outer)
{
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::string Name(const Element& e)
{
    std::string name = e.path;
    if (e.kind == "text")
        name += " \"" + e.text + "\"";
    return name;
}

std::string Rect(const Element& e)
{
    char text[96];
    std::snprintf(text, sizeof(text), "(%.0f, %.0f)-(%.0f, %.0f)", e.x0, e.y0, e.x1, e.y1);
    return text;
}

struct Seen
{
    bool visible = false; // drawn, at least partly inside the window
    bool hidden = false;  // wholly under a solid fill drawn later
    bool dimmed = false;  // under a dimming fill drawn later
};

// Each cover must contain the element by itself and have a strictly higher rank; alphas of stacked
// fills are not added up. A fill at 0.96 dims without hiding, while one at 1 sets both flags.
// Pictures never count as covers, whatever their alpha.
Seen Visibility(const Layout& layout, const Element& e)
{
    Seen seen;
    seen.visible = e.a >= kSeen && e.x1 > 0.0f && e.y1 > 0.0f && e.x0 < float(layout.width) && e.y0 < float(layout.height) &&
        e.x1 - e.x0 >= 1.0f && e.y1 - e.y0 >= 1.0f;
    for (const Element& cover : layout.elements)
        if (cover.kind == "image" && !cover.picture && cover.rank > e.rank && Contains(cover, e))
        {
            seen.hidden = seen.hidden || cover.a >= kHides;
            seen.dimmed = seen.dimmed || cover.a >= kDims;
        }
    return seen;
}
}

bool ParseLayout(const std::string& text, Layout& layout, std::string& error)
{
    // Clears what a reused layout held. After a failure it still contains the elements read before
    // the bad line.
    layout = Layout();
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++number;
        if (line.empty())
            continue;
        const std::vector<std::string> parts = Split(line, '\t');
        if (parts[0] == "window")
        {
            float w = 0, h = 0;
            // The lower bound of 1 keeps the truncated width above zero, so a width of 0 at the
            // end can only mean that no window line was read.
            if (parts.size() != 3 || !Number(parts[1], w) || !Number(parts[2], h) || w < 1 || h < 1 || w > 1e6f || h > 1e6f)
                return error = "line " + std::to_string(number) + ": window takes a width and a height of 1 to 1000000", false;
            layout.width = int(w);
            layout.height = int(h);
            continue;
        }
        // Field order: kind, rank, four edges, four colour channels, flags, ids, path, text. A tab
        // inside a path or text would change the count and reject the line.
        if (parts.size() != 14 || (parts[0] != "text" && parts[0] != "image" && parts[0] != "control"))
            return error = "line " + std::to_string(number) + ": not a text, image or control of 14 fields", false;
        Element e;
        e.kind = parts[0];
        float values[9];
        for (int i = 0; i < 9; ++i)
            if (!Number(parts[size_t(i) + 1], values[i]))
                return error = "line " + std::to_string(number) + ": field " + std::to_string(i + 2) + " is not a number", false;
        // Converting a float beyond int's range is undefined, so the rank is bounded before the
        // cast.
        if (std::fabs(values[0]) > 1e9f)
            return error = "line " + std::to_string(number) + ": the rank is out of range", false;
        e.rank = int(values[0]);
        e.x0 = values[1], e.y0 = values[2], e.x1 = values[3], e.y1 = values[4];
        e.r = values[5], e.g = values[6], e.b = values[7], e.a = values[8];
        e.picture = parts[10].find('p') != std::string::npos;
        e.inputField = parts[10].find('i') != std::string::npos;
        for (const std::string& id : Split(parts[11], '/'))
        {
            char* end = nullptr;
            const long long value = std::strtoll(id.c_str(), &end, 10);
            if (id.empty() || end == nullptr || *end != '\0')
                return error = "line " + std::to_string(number) + ": the ids are not numbers", false;
            e.ids.push_back(value);
        }
        e.path = parts[12];
        e.text = parts[13];
        layout.elements.push_back(std::move(e));
    }
    if (layout.width == 0)
        return error = "no window line", false;
    return true;
}

double ContrastRatio(const uint8_t* first, const uint8_t* second)
{
    const double a = Luminance(first), b = Luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A rectangle's edge as a pixel column or row in [0, limit]: a layout's numbers
// may lie far outside the image (or be no number), past what an int holds.
static int PixelEdge(double edge, uint32_t limit)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    if (!(edge > 0.0))
        return 0;
    return edge >= double(limit) ? int(limit) : int(edge);
}

double MeasuredContrast(const Image& image, float fx0, float fy0, float fx1, float fy1)
{
    // Edges round inwards so that only pixels wholly inside the rectangle are measured: 10.4 to
    // 20.6 gives columns 11 to 19, x1 being exclusive.
    const int x0 = PixelEdge(std::ceil(fx0), image.width), y0 = PixelEdge(std::ceil(fy0), image.height);
    const int x1 = PixelEdge(std::floor(fx1), image.width), y1 = PixelEdge(std::floor(fy1), image.height);
    // Past this point there is at least one pixel, which the dereference of `commonest` and
    // `ratios.size() - 1` below rely on.
    if (x1 <= x0 || y1 <= y0)
        return 21.0;
    // The background: the commonest colour, 5 bits a channel, as the mean of its pixels.
    std::map<uint32_t, std::pair<int, std::array<long, 3>>> bins;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
            // Dropping the low 3 bits groups near-equal shades: (26, 36, 51) becomes (3, 4, 6),
            // key 3206. The full channel values are summed, so the mean is not limited to 5 bits.
            auto& bin = bins[uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3)];
            ++bin.first;
            for (int c = 0; c < 3; ++c)
                bin.second[size_t(c)] += p[c];
        }
    const auto commonest = std::max_element(bins.begin(), bins.end(), [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
    uint8_t background[3];
    for (int c = 0; c < 3; ++c)
        background[c] = uint8_t(commonest->second.second[size_t(c)] / commonest->second.first);
    // The text: the third most contrasting pixel, so that a stray pixel or two does not count.
    std::vector<double> ratios;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ratios.push_back(ContrastRatio(&image.rgba[(size_t(y) * image.width + size_t(x)) * 4], background));
    // Index 2 in descending order is the third highest; with one or two pixels it falls back to
    // the last, the lowest ratio.
    const size_t k = std::min<size_t>(2, ratios.size() - 1);
    std::nth_element(ratios.begin(), ratios.begin() + long(k), ratios.end(), std::greater<double>());
    return ratios[k];
}

std::vector<std::string> Check(const Layout& layout, const Image& image)
{
    std::vector<std::string> faults;
    // Filled for all elements beforehand, with matching indices, because the loop below also needs
    // the state of controls that come later in the list.
    std::vector<Seen> seen;
    for (const Element& e : layout.elements)
        seen.push_back(Visibility(layout, e));
    for (size_t i = 0; i < layout.elements.size(); ++i)
    {
        const Element& e = layout.elements[i];
        const Seen& s = seen[i];
        const bool isText = e.kind == "text" && !e.text.empty();
        const bool isPicture = e.kind == "image" && e.picture;
        // All three channels must be light, so a saturated colour such as (1, 1, 0) is not blank.
        // The area limit equals an 8 x 8 box.
        const bool isBlank = e.kind == "image" && !e.picture && !e.inputField && e.a >= 0.5f && std::min({e.r, e.g, e.b}) >= kBlankChannel &&
            (e.x1 - e.x0) * (e.y1 - e.y0) >= kBlankArea;
        // Controls are never judged themselves; they matter only as things lying over a text or
        // picture.
        if (!s.visible || s.hidden || s.dimmed || !(isText || isPicture || isBlank))
            continue;
        if (isBlank)
        {
            faults.push_back(Name(e) + ": a blank light box " + Rect(e) + " where a picture belongs");
            continue;
        }
        // A pixel and a half of overhang is tolerated: in a window 100 wide, a right edge of 101.5
        // passes and 102 is reported.
        if (e.x0 < -1.5f || e.y0 < -1.5f || e.x1 > float(layout.width) + 1.5f || e.y1 > float(layout.height) + 1.5f)
            faults.push_back(Name(e) + ": cut by the window's edge at " + Rect(e));
        for (size_t j = 0; j < layout.elements.size(); ++j)
        {
            const Element& c = layout.elements[j];
            // Controls that are merely dimmed still count, since they show through. An element's
            // own control, its ancestors and its descendants are skipped, so a label may lie on
            // its button.
            if (c.kind != "control" || !seen[j].visible || seen[j].hidden || Within(e.ids, c.ids) || Within(c.ids, e.ids) || !Overlap(e, c))
                continue;
            // A picture drawn first with the control wholly on it is the control's background.
            if (isPicture && c.rank > e.rank && Contains(e, c))
                continue;
            faults.push_back(Name(e) + " " + Rect(e) + ": overlapped by the control " + c.path + " " + Rect(c));
        }
        if (isText)
        {
            // Measured from the rendered pixels rather than e.r, e.g and e.b, so whatever is drawn
            // behind the text is taken into account.
            const double contrast = MeasuredContrast(image, e.x0, e.y0, e.x1, e.y1);
            if (contrast < kMinimumContrast)
            {
                char text[64];
                std::snprintf(text, sizeof(text), "%.2f:1", contrast);
                faults.push_back(Name(e) + ": contrast " + text + " against its background, below 4.5:1");
            }
        }
    }
    return faults;
}
}
