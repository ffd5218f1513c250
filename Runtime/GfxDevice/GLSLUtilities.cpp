/*
 * Works on GLSL source and uniform names by plain text search, without a preprocessor or parser.
 * ExtractGLSLStageBlock splits a combined source into one stage's blocks and the rest, while the
 * two name functions recognize struct members and arrays from the spelling of a name. The
 * functions keep no state between calls.
 */
#include "Runtime/GfxDevice/GLSLUtilities.h"

#include <cstdio>
#include <cstdlib>

namespace
{
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Formatted(const char* format, const std::string& name)
{
    // A longer message is cut to 511 characters and still terminated.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), format, name.c_str());
    return buffer;
}
}

// For stage VERTEX, the source "#ifdef VERTEX", "A", "#endif", "B" on separate lines gives "A"
// with the line breaks around it as the result and "B" as the remainder. Several blocks are joined
// in source order.
std::string ExtractGLSLStageBlock(const char* stage, const std::string& source, std::string* remainder)
{
    const std::string marker = std::string("#ifdef ") + stage;
    std::string result;
    if (remainder)
        remainder->clear();
    size_t position = 0;
    size_t tailStart = 0;  // where the text after the previous block starts
    bool foundBlock = false;
    for (;;)
    {
        size_t at = source.find(marker, position);
        // White space must follow the stage name, so VERTEX does not match a block for VERTEX_LIT.
        while (at != std::string::npos && (at + marker.size() >= source.size() || !IsSpace(source[at + marker.size()])))
            at = source.find(marker, at + 1);
        if (at == std::string::npos)
            break;
        const size_t bodyStart = at + marker.size();
        int depth = 1;
        size_t cursor = bodyStart;
        size_t blockEnd = std::string::npos;
        for (;;)
        {
            const size_t endif = source.find("#endif", cursor);
            if (endif == std::string::npos)
                break;
            // Also finds #ifdef and #ifndef, which start with the same three characters, so each
            // nested conditional raises the depth and its #endif does not end the block.
            const size_t nestedIf = source.find("#if", cursor);
            if (nestedIf != std::string::npos && nestedIf < endif)
            {
                ++depth;
                cursor = nestedIf + 3;
                continue;
            }
            if (--depth == 0)
            {
                blockEnd = endif;
                break;
            }
            cursor = endif + 6;
        }
        // A block that is never closed is not extracted; its text stays in the remainder.
        if (blockEnd == std::string::npos)
            break;
        result.append(source, bodyStart, blockEnd - bodyStart);
        if (remainder && at > tailStart)
            remainder->append(source, tailStart, at - tailStart);
        foundBlock = true;
        tailStart = blockEnd + 7;  // the "#endif" and the line break after it
        position = blockEnd + 6;
    }
    if (remainder)
    {
        if (!foundBlock)
            *remainder = source;
        else if (tailStart < source.size())
            remainder->append(source, tailStart, std::string::npos);
    }
    return result;
}

bool ParseStructParameterName(const std::string& name, std::string& structName, std::string& memberName, int& index,
    std::string& error)
{
    const size_t close = name.find("].");
    if (close != std::string::npos)
    {
        // Only one indexed level is handled: "a[0].b[1].c" sets the error, while "a[0].b[1]"
        // passes with the member name "b[1]".
        if (name.find("].", close + 2) != std::string::npos)
        {
            error = Formatted("struct parameter '%s' has nested arrays", name);
            return true;
        }
        const size_t open = name.find('[');
        const std::string inside = open != std::string::npos && open < close ? name.substr(open + 1, close - open - 1) : std::string();
        const long value = std::strtol(inside.c_str(), nullptr, 10);
        // strtol also returns 0 for text that is no number, so a real zero is recognized by its
        // spelling. "lights[2].color" gives "lights", "color" and 2; "lights[x].color" sets the
        // error and leaves the other outputs untouched.
        if (inside == "0" || value != 0)
        {
            structName = name.substr(0, open);
            memberName = name.substr(close + 2);
            index = int(value);
        }
        else
            error = Formatted("array index of struct parameter '%s' cannot be recognized", name);
        return true;
    }
    const size_t array = name.find("Array.");
    if (array != std::string::npos)
    {
        // The word Array stays in the struct name: "LightsArray.color" gives "LightsArray",
        // "color" and index 0.
        structName = name.substr(0, array + 5);
        memberName = name.substr(array + 6);
        index = 0;
        return true;
    }
    return false;
}

bool IsArrayParameterName(const std::string& name, int arraySize, bool* endsWithIndexZero)
{
    // At least one character must precede the suffix. "bones[0]" counts as an array even when
    // arraySize is 1.
    const bool endsWithZero = name.size() >= 4 && name.compare(name.size() - 3, 3, "[0]") == 0;
    if (endsWithIndexZero)
        *endsWithIndexZero = endsWithZero;
    return endsWithZero || arraySize > 1;
}
