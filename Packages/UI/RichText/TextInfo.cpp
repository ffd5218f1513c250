/*
 * Handles the housekeeping around a layout pass: it allocates the record arrays, resets them,
 * copies vertex data aside and turns word and link records back into strings. The resets put
 * counts and accumulators back to starting values but keep the arrays, so entries past the counts
 * still hold old data. Word and link records store indices, and their text is read from whatever
 * text info the owning component has at the time of the call. The registration at the end
 * describes the record types to the script runtime field by field, so it has to be extended by
 * hand when a struct changes.
 */
#include "Packages/UI/RichText/TextInfo.h"

#include <string>

#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/SpriteAsset.h"

namespace RichText
{
namespace
{
// Copies into a separate array, so later edits of one side do not show in the other. The
// destination is reused when its length matches; otherwise a new array is allocated, so the caller
// must store the returned pointer. A null source gives null, which also drops a buffer kept from
// an earlier copy.
template<class T>
sr::Array<T>* CopyOf(sr::Array<T>* source, sr::Array<T>* into)
{
    if (source == nullptr)
        return nullptr;
    if (into == nullptr || into->get_Length() != source->get_Length())
        into = sr::Array<T>::New(source->get_Length());
    std::copy(source->data(), source->data() + source->get_Length(), into->data());
    return into;
}

// Units of the owner's characters [start, start + count), within the valid records.
System::String* CharactersOf(Weft_Text* owner, int32_t start, int32_t count)
{
    if (owner == nullptr)
        sr::RaiseNullReference();
    Weft_TextInfo* info = owner->textInfo();
    std::u16string text;
    // A count of zero or less skips the loop and gives an empty string.
    for (int32_t i = start; i < start + count; ++i)
        text.push_back((*info->characterInfo)[i].character);
    return sr::NewString(text.data(), int32_t(text.size()));
}
}  // namespace

System::String* Weft_WordInfo::wordText() const
{
    // Both indices are inclusive, hence the + 1: first 4 and last 6 give the three characters 4, 5
    // and 6.
    return CharactersOf(textComponent, firstCharacterIndex, lastCharacterIndex - firstCharacterIndex + 1);
}

// Copies the id out of the source text, so the record no longer depends on that buffer. The range
// must lie within text, and idLength is not touched here: the caller sets it.
void Weft_LinkInfo::storeLinkId(sr::Array<char16_t>* text, int32_t start, int32_t length)
{
    if (text == nullptr)
        sr::RaiseNullReference();
    // An array that is long enough is kept, so it can be longer than the id. Storing xy over
    // abcdef leaves xycdef, and an idLength of 2 then picks out xy.
    if (idUnits == nullptr || idUnits->get_Length() < length)
        idUnits = sr::Array<char16_t>::New(length);
    for (int32_t i = 0; i < length; ++i)
        (*idUnits)[i] = (*text)[start + i];
}

System::String* Weft_LinkInfo::linkText() const { return CharactersOf(textComponent, textStart, textLength); }

System::String* Weft_LinkInfo::linkIdText() const
{
    if (textComponent == nullptr || idUnits == nullptr)
        return sr::EmptyString();
    // idLength is set separately from the array, so it is cut to the units that exist; a negative
    // length becomes an empty string.
    const int32_t length = std::min(idLength, idUnits->get_Length());
    return sr::NewString(idUnits->data(), std::max(length, 0));
}

Weft_TextInfo::Weft_TextInfo()
{
    // These lengths are starting capacities, not counts. The link array starts empty rather than
    // null, so its length can be read before any link is stored.
    characterInfo = sr::Array<Weft_CharacterInfo>::New(8);
    wordInfo = sr::Array<Weft_WordInfo>::New(16);
    linkInfo = sr::Array<Weft_LinkInfo>::New(0);
    lineInfo = sr::Array<Weft_LineInfo>::New(2);
    pageInfo = sr::Array<Weft_PageInfo>::New(4);
    meshInfo = sr::Array<Weft_MeshInfo>::New(1);
}

// Delegates first so that every array exists, then swaps the word array of 16 for one of 4. The
// owner's mesh goes into slot 0, and materialCount starts at 1 to match that entry.
Weft_TextInfo::Weft_TextInfo(Weft_Text* owner) : Weft_TextInfo()
{
    textComponent = owner;
    wordInfo = sr::Array<Weft_WordInfo>::New(4);
    if (owner != nullptr)
        (*meshInfo)[0].mesh = owner->mesh();
    materialCount = 1;
}

// Resets counts only. Records keep their contents until overwritten, so readers must stop at the
// counts; materialCount and the mesh buffers also stay.
void Weft_TextInfo::clear()
{
    characterCount = spriteCount = spaceCount = wordCount = linkCount = lineCount = pageCount = 0;
    for (Weft_MeshInfo& m : *meshInfo)
        m.usedVertexCount = 0;
}

void Weft_TextInfo::clearMeshes(bool updateMesh)
{
    for (Weft_MeshInfo& m : *meshInfo)
        m.clear(updateMesh);
}

void Weft_TextInfo::relayVertices(bool isVolumetric)
{
    // Entries without positions have no vertex buffers yet and are skipped. The loop variable is a
    // reference because resize works on the stored entry, not on a copy.
    for (Weft_MeshInfo& m : *meshInfo)
        if (m.positions != nullptr)
            m.resize(0, isVolumetric);
}

// Depends on usedVertexCount being final: everything from that index on counts as tail. Right
// after clear() the count is 0, so the whole buffer would be treated as unused.
void Weft_TextInfo::zeroUnusedVertices()
{
    for (Weft_MeshInfo& m : *meshInfo)
        if (m.positions != nullptr)
            m.clearUnusedTail(m.usedVertexCount);
}

// Prepares all allocated line records, not just the first lineCount, since the next layout may use
// more lines. Visible count, character indices, length, height, baseline, margins and alignment
// are not reset, so they must be written before they are read.
void Weft_TextInfo::resetLines()
{
    if (lineInfo == nullptr)
        lineInfo = sr::Array<Weft_LineInfo>::New(2);
    for (Weft_LineInfo& line : *lineInfo)
    {
        line.characterCount = line.spaceCount = line.wordCount = line.controlCount = 0;
        line.width = line.largestAdvance = 0;
        // The starting values are reversed extremes, so a running maximum or minimum takes the
        // first real value: max(-32767, 12) is 12 and min(32767, -4) is -4. The bounds below start
        // inverted for the same reason.
        line.ascender = -32767;
        line.descender = 32767;
        line.bounds.min = largePositiveVector;
        line.bounds.max = largeNegativeVector;
    }
}

// Keeps a private copy of positions, both texture coordinate sets and colours for each mesh entry.
// Other members of the entry, such as the mesh and the used vertex count, are not copied.
void Weft_TextInfo::snapshotVertices()
{
    // A different number of meshes replaces the whole copy array; its entries then start without
    // buffers, and CopyOf allocates them afresh.
    if (meshInfoCopy == nullptr || meshInfoCopy->get_Length() != meshInfo->get_Length())
        meshInfoCopy = sr::Array<Weft_MeshInfo>::New(meshInfo->get_Length());
    for (int32_t i = 0; i < meshInfo->get_Length(); ++i)
    {
        const Weft_MeshInfo& from = (*meshInfo)[i];
        Weft_MeshInfo& to = (*meshInfoCopy)[i];
        to.positions = CopyOf(from.positions, to.positions);
        to.texCoords0 = CopyOf(from.texCoords0, to.texCoords0);
        to.texCoords1 = CopyOf(from.texCoords1, to.texCoords1);
        to.vertexColors = CopyOf(from.vertexColors, to.vertexColors);
    }
}

// Runs its body once per process: a later call returns at once, even when it passes another image.
void RegisterTextInfo(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using V = Weft_Vertex;
    // Each entry pairs a runtime name with a member pointer. Renaming the C++ member does not
    // change the string, so the two have to be kept in step by hand.
    sr::DefineValueType<V>(image, kNamespace, "Weft_Vertex")
        .Field("position", &V::position)
        .Field("uv", &V::uv)
        .Field("uv2", &V::uv2)
        .Field("uv4", &V::uv4)
        .Field("color", &V::color);
    using C = Weft_CharacterInfo;
    sr::DefineValueType<C>(image, kNamespace, "Weft_CharacterInfo")
        .Field("character", &C::character)
        .Field("sourceIndex", &C::sourceIndex)
        .Field("sourceLength", &C::sourceLength)
        .Field("elementKind", &C::elementKind)
        .Field("textElement", &C::textElement)
        .Field("fontAsset", &C::fontAsset)
        .Field("spriteAsset", &C::spriteAsset)
        .Field("spriteIndex", &C::spriteIndex)
        .Field("material", &C::material)
        .Field("materialIndex", &C::materialIndex)
        .Field("usesAlternativeTypeface", &C::usesAlternativeTypeface)
        .Field("pointSize", &C::pointSize)
        .Field("lineIndex", &C::lineIndex)
        .Field("pageIndex", &C::pageIndex)
        .Field("firstVertex", &C::firstVertex)
        .Field("vertexBottomLeft", &C::vertexBottomLeft)
        .Field("vertexTopLeft", &C::vertexTopLeft)
        .Field("vertexTopRight", &C::vertexTopRight)
        .Field("vertexBottomRight", &C::vertexBottomRight)
        .Field("topLeft", &C::topLeft)
        .Field("bottomLeft", &C::bottomLeft)
        .Field("topRight", &C::topRight)
        .Field("bottomRight", &C::bottomRight)
        .Field("origin", &C::origin)
        .Field("ascender", &C::ascender)
        .Field("baseline", &C::baseline)
        .Field("descender", &C::descender)
        .Field("nextPenX", &C::nextPenX)
        .Field("aspectRatio", &C::aspectRatio)
        .Field("scale", &C::scale)
        .Field("color", &C::color)
        .Field("underlineColor", &C::underlineColor)
        .Field("strikethroughColor", &C::strikethroughColor)
        .Field("highlightColor", &C::highlightColor)
        .Field("style", &C::style)
        .Field("isVisible", &C::isVisible);
    using W = Weft_WordInfo;
    sr::DefineValueType<W>(image, kNamespace, "Weft_WordInfo")
        .Field("textComponent", &W::textComponent)
        .Field("firstCharacterIndex", &W::firstCharacterIndex)
        .Field("lastCharacterIndex", &W::lastCharacterIndex)
        .Field("characterCount", &W::characterCount);
    using L = Weft_LinkInfo;
    sr::DefineValueType<L>(image, kNamespace, "Weft_LinkInfo")
        .Field("textComponent", &L::textComponent)
        .Field("idHash", &L::idHash)
        .Field("idStart", &L::idStart)
        .Field("idLength", &L::idLength)
        .Field("textStart", &L::textStart)
        .Field("textLength", &L::textLength)
        .Field("idUnits", &L::idUnits);
    using E = Weft_Extents;
    // Registered ahead of the line record, which embeds this type in its bounds field.
    sr::DefineValueType<E>(image, kNamespace, "Weft_Extents").Field("min", &E::min).Field("max", &E::max);
    using LI = Weft_LineInfo;
    sr::DefineValueType<LI>(image, kNamespace, "Weft_LineInfo")
        .Field("controlCount", &LI::controlCount)
        .Field("characterCount", &LI::characterCount)
        .Field("visibleCount", &LI::visibleCount)
        .Field("spaceCount", &LI::spaceCount)
        .Field("wordCount", &LI::wordCount)
        .Field("firstCharacterIndex", &LI::firstCharacterIndex)
        .Field("firstVisibleIndex", &LI::firstVisibleIndex)
        .Field("lastCharacterIndex", &LI::lastCharacterIndex)
        .Field("lastVisibleIndex", &LI::lastVisibleIndex)
        .Field("length", &LI::length)
        .Field("height", &LI::height)
        .Field("ascender", &LI::ascender)
        .Field("baseline", &LI::baseline)
        .Field("descender", &LI::descender)
        .Field("largestAdvance", &LI::largestAdvance)
        .Field("width", &LI::width)
        .Field("leftMargin", &LI::leftMargin)
        .Field("rightMargin", &LI::rightMargin)
        .Field("alignment", &LI::alignment)
        .Field("bounds", &LI::bounds);
    using P = Weft_PageInfo;
    sr::DefineValueType<P>(image, kNamespace, "Weft_PageInfo")
        .Field("firstCharacterIndex", &P::firstCharacterIndex)
        .Field("lastCharacterIndex", &P::lastCharacterIndex)
        .Field("ascender", &P::ascender)
        .Field("baseline", &P::baseline)
        .Field("descender", &P::descender);
    using T = Weft_TextInfo;
    // Comes last, after the record types that its arrays hold.
    sr::DefineClass<T, System::Object>(image, kNamespace, "Weft_TextInfo")
        .Field("textComponent", &T::textComponent)
        .Field("characterCount", &T::characterCount)
        .Field("spriteCount", &T::spriteCount)
        .Field("spaceCount", &T::spaceCount)
        .Field("wordCount", &T::wordCount)
        .Field("linkCount", &T::linkCount)
        .Field("lineCount", &T::lineCount)
        .Field("pageCount", &T::pageCount)
        .Field("materialCount", &T::materialCount)
        .Field("characterInfo", &T::characterInfo)
        .Field("wordInfo", &T::wordInfo)
        .Field("linkInfo", &T::linkInfo)
        .Field("lineInfo", &T::lineInfo)
        .Field("pageInfo", &T::pageInfo)
        .Field("meshInfo", &T::meshInfo)
        .Field("meshInfoCopy", &T::meshInfoCopy);
}
}  // namespace RichText
