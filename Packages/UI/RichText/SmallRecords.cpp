/*
 * Formats a bounds record as text and registers the progress arguments class with the script
 * runtime, once per process.
 */
#include "Packages/UI/RichText/SmallRecords.h"

#include <cstdio>

#include "Packages/UI/RichText/RichTextComponent.h"

namespace RichText
{
std::string Weft_Bounds2D::toString() const
{
    // Very large coordinates can need more than 96 characters; snprintf then cuts the text and
    // still terminates it.
    char text[96];
    std::snprintf(text, sizeof(text), "Min (%.2f, %.2f)  Max (%.2f, %.2f)", lowerLeft.x, lowerLeft.y, upperRight.x, upperRight.y);
    return text;
}

void RegisterSmallRecords(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using P = Weft_ProgressEventArgs;
    sr::DefineClass<P, System::Object>(image, kNamespace, "Weft_ProgressEventArgs")
        .Field("eventKind", &P::eventKind)
        .Field("progress", &P::progress)
        .Field("colors", &P::colors);
}
}  // namespace RichText
