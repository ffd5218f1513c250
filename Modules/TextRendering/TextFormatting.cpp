/*
 * Scans 16-bit text for tags and turns them into an ordered list of opening and closing changes
 * plus a list of link ranges. ParseFormatTags drives the work: it tries MatchTagName at a
 * position, hands what follows the name to the number, colour or quad parsers, and records how
 * many characters the tag covers. The value and attribute parsers share one moving position, left
 * on the character that stopped them. The finished list must pass ValidateFormatChanges, or both
 * lists are emptied.
 */
#include "Modules/TextRendering/TextFormatting.h"

#include <cstdio>
#include <limits>

#include "Runtime/Math/ColorUtility.h"

namespace TextRendering
{
namespace
{
// The order must match the enum and kTagFlags below, since one index serves all three.
const char* const kTagNames[] = {"b", "i", "color", "size", "material", "quad", "x", "y", "width", "height", "a"};
constexpr int kTagCount = 11;
enum
{
    kTagBold = 0,
    kTagItalic,
    kTagColor,
    kTagSize,
    kTagMaterial,
    kTagQuad,
    kTagX,
    kTagY,
    kTagWidth,
    kTagHeight,
    kTagLink,
};
// The four quad attribute names carry the closing flag and no format bit. Written as a tag of its
// own, such a name matches no opening change, so ValidateFormatChanges rejects the markup.
const int32_t kTagFlags[] = {kFormatBold, kFormatItalic, kFormatColor, kFormatSize, kFormatMaterial, kFormatImage,
    kFormatClosing, kFormatClosing, kFormatClosing, kFormatClosing, kFormatColor};

char Folded(uint16_t unit)
{
    char c = char(unit & 0xFF);
    if (c >= 'A' && c <= 'Z')
        c = char(c + ('a' - 'A'));
    return c;
}

// Compares the name at position; on a match returns the position after it.
bool NameAt(MarkupText text, size_t position, const char* name, size_t& after)
{
    // Compares a prefix only, so callers must check the character that follows the name.
    size_t p = position;
    for (const char* n = name; *n != 0; ++n, ++p)
    {
        if (p >= text.length || Folded(text.chars[p]) != *n)
            return false;
    }
    after = p;
    return true;
}

// Skips leading blanks, takes one sign and stops at the first non-digit: "12px" gives 12 and an
// empty value gives 0.
int32_t ParseInteger(const core::string& value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n' || value[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    int64_t v = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    {
        v = v * 10 + (value[i] - '0');
        // Capping at 2147483648 on each digit keeps the 64-bit product from overflowing, yet still
        // lets a negative value reach the int32 minimum.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            v = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max())
        v = std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// A colour that can't be parsed becomes opaque white.
ColorRGBA32 ParseColor(const core::string& value)
{
    ColorRGBA32 c;
    if (!ParseHtmlColor(value, c))
        c = ColorRGBA32(255, 255, 255, 255);
    return c;
}

// Leaves out as it was when no number can be read, so a quad keeps its default for that attribute.
void ParseFloat(const core::string& value, float& out)
{
    float v = 0.0f;
    if (std::sscanf(value.c_str(), "%f", &v) == 1)
        out = v;
}
} // namespace

// Returns the tag's index, or -1. On a match, position moves to the character right after the
// name; otherwise it stays put, though closing may already be set.
int MatchTagName(MarkupText text, size_t& position, bool& closing)
{
    closing = false;
    if (position >= text.length || text.chars[position] != '<' || position + 1 >= text.length)
        return -1;
    size_t nameStart = position + 1;
    if (text.chars[nameStart] == '/')
    {
        closing = true;
        ++nameStart;
    }
    for (int tag = 0; tag < kTagCount; ++tag)
    {
        size_t after = 0;
        if (!NameAt(text, nameStart, kTagNames[tag], after) || after >= text.length)
            continue;
        const uint16_t next = text.chars[after];
        // The next character tells a whole name from a prefix: "b" doesn't match the start of
        // "bold". A closing tag takes no value, and a space may follow just a quad or link name.
        const bool fits = (next == '=' && !closing) || (next == ' ' && (tag == kTagQuad || tag == kTagLink)) ||
            next == '>';
        if (fits)
        {
            position = after;
            return tag;
        }
    }
    return -1;
}

// Succeeds only with "=" right after the name, and leaves position on it, where ParseTagValue
// expects to start.
int MatchAttributeName(MarkupText text, size_t& position)
{
    for (int tag = 0; tag < kTagCount; ++tag)
    {
        size_t after = 0;
        if (NameAt(text, position, kTagNames[tag], after) && after < text.length && text.chars[after] == '=')
        {
            position = after;
            return tag;
        }
    }
    return -1;
}

// Leaves position on the ">" or space that ended the value, or at the text's end. With
// stopAtSpace, a space ends the value even inside quotes.
core::string ParseTagValue(MarkupText text, size_t& position, bool stopAtSpace)
{
    core::string value;
    if (position >= text.length || text.chars[position] != '=')
        return value;
    ++position;
    while (position < text.length && text.chars[position] != '>' && !(stopAtSpace && text.chars[position] == ' '))
        value.push_back(char(text.chars[position++] & 0xFF));
    // Matching quotes are stripped if at least one character lies between them.
    if (value.size() > 2 && value.front() == value.back() && (value.front() == '\'' || value.front() == '"'))
        value = value.substr(1, value.size() - 2);
    return value;
}

// Every branch moves position forward, so the loop ends at ">" or at the end of the text.
void ParseQuadAttributes(MarkupText text, size_t& position, FormatChange& change)
{
    while (position < text.length && text.chars[position] != '>')
    {
        const int attribute = MatchAttributeName(text, position);
        switch (attribute)
        {
            case -1:
                ++position;
                break;
            case kTagColor:
                change.flags |= kFormatColor;
                change.color = ParseColor(ParseTagValue(text, position, true));
                break;
            case kTagSize:
                change.flags |= kFormatSize;
                change.size = ParseInteger(ParseTagValue(text, position, true));
                break;
            case kTagMaterial:
                change.flags |= kFormatMaterial;
                change.material = ParseInteger(ParseTagValue(text, position, true));
                break;
            case kTagX: ParseFloat(ParseTagValue(text, position, true), change.quad.x); break;
            case kTagY: ParseFloat(ParseTagValue(text, position, true), change.quad.y); break;
            case kTagWidth: ParseFloat(ParseTagValue(text, position, true), change.quad.width); break;
            case kTagHeight: ParseFloat(ParseTagValue(text, position, true), change.quad.height); break;
            default:
                // A known name that carries nothing here: step past its "=".
                ++position;
                break;
        }
    }
}

// The tags must nest exactly: a closing change has to carry the same format bits as the latest one
// still open, and none may stay open at the end.
bool ValidateFormatChanges(const dynamic_array<FormatChange>& changes)
{
    std::vector<int32_t> stack;
    for (const FormatChange& c : changes)
    {
        if ((c.flags & kFormatClosing) == 0)
            stack.push_back(c.flags);
        else
        {
            if (stack.empty() || stack.back() != (c.flags & ~kFormatClosing))
                return false;
            stack.pop_back();
        }
    }
    return stack.empty();
}

// Unknown tags are passed over as ordinary text.
void ParseFormatTags(MarkupText text, dynamic_array<FormatChange>& changes, dynamic_array<LinkRange>& links)
{
    changes.clear();
    links.clear();
    for (size_t p = 0; p < text.length; ++p)
    {
        size_t position = p;
        bool closing = false;
        const int tag = MatchTagName(text, position, closing);
        if (tag < 0)
            continue;
        FormatChange change;
        change.start = int32_t(p);
        change.flags = kTagFlags[tag];
        if (closing)
        {
            change.flags |= kFormatClosing;
            // A closing link with no link open has nothing to end.
            if (tag == kTagLink && !links.empty())
                links.back().last = int32_t(position);
        }
        else
        {
            switch (tag)
            {
                case kTagColor: change.color = ParseColor(ParseTagValue(text, position, false)); break;
                case kTagSize: change.size = ParseInteger(ParseTagValue(text, position, false)); break;
                case kTagMaterial: change.material = ParseInteger(ParseTagValue(text, position, false)); break;
                case kTagQuad: ParseQuadAttributes(text, position, change); break;
                case kTagLink:
                    // The range starts empty at the tag's first character; a closing link tag
                    // stretches it to that tag's last character.
                    links.push_back(LinkRange{int32_t(p), int32_t(p)});
                    while (position < text.length && text.chars[position] != '>')
                        ++position;
                    change.color = ColorRGBA32(0, 0, 255, 255);
                    break;
                default: break;
            }
        }
        // Counts from "<" through the stopping character: for a size tag with value 20 at p = 0,
        // position ends at 8 and the length is 9. An unterminated value reaches one past the text,
        // which the layout clamps.
        change.length = int32_t(position - p + 1);
        changes.push_back(change);
        if (tag == kTagQuad && !closing)
        {
            // A quad closes itself. The copy keeps the attribute bits, so that it matches its
            // opening change in validation, and has zero length because the opening change already
            // covers the tag.
            FormatChange end = change;
            end.flags |= kFormatClosing;
            end.length = 0;
            changes.push_back(end);
        }
        p = position;
    }
    if (!ValidateFormatChanges(changes))
    {
        // One nesting error anywhere drops every change and link, not just the faulty pair.
        changes.clear();
        links.clear();
    }
}
} // namespace TextRendering
