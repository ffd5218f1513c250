/*
 * Defines the records that layout fills and that hit tests and string helpers read afterwards.
 * Words, links, lines and pages do not hold characters: they point into characterInfo by index, so
 * they are meaningful only together with the character records of the same pass. kPointerFree is
 * false on the records that hold object pointers and true on the plain value records, and must
 * follow any change to their fields.
 */
#pragma once
// The result of one layout pass of one text component: counts of characters,
// sprites, spaces, words, links, lines and pages, one record per each, and one
// mesh buffer per material. The arrays are reused between passes and only
// grow; the counts say which entries are valid.
#include <cstdint>

#include "Packages/UI/RichText/MeshInfo.h"
#include "ScriptAPI/CoreModule/Material.h"

namespace RichText
{
struct Weft_Text;
struct Weft_FontAsset;
struct Weft_SpriteAsset;
struct Weft_TextElement;

struct Weft_Vertex
{
    SedgeEngine::Vector3 position;
    SedgeEngine::Vector2 uv;
    SedgeEngine::Vector2 uv2;
    SedgeEngine::Vector2 uv4;
    SedgeEngine::Color32 color;

    static constexpr bool kPointerFree = true;
};

struct Weft_CharacterInfo
{
    // One UTF-16 unit; wordText() and linkText() build their strings from this field.
    char16_t character;
    int32_t sourceIndex;
    int32_t sourceLength;
    int32_t elementKind;
    Weft_TextElement* textElement;
    Weft_FontAsset* fontAsset;
    Weft_SpriteAsset* spriteAsset;
    int32_t spriteIndex;
    SedgeEngine::Material* material;
    int32_t materialIndex;
    bool usesAlternativeTypeface;
    float pointSize;
    int32_t lineIndex;
    int32_t pageIndex;
    int32_t firstVertex;
    Weft_Vertex vertexBottomLeft, vertexTopLeft, vertexTopRight, vertexBottomRight;
    SedgeEngine::Vector3 topLeft, bottomLeft, topRight, bottomRight;
    float origin;
    float ascender;
    float baseline;
    float descender;
    float nextPenX;
    float aspectRatio;
    float scale;
    SedgeEngine::Color32 color, underlineColor, strikethroughColor, highlightColor;
    int32_t style;
    bool isVisible;

    static constexpr bool kPointerFree = false;
};

// A run of characters given by two inclusive indices; the owner is needed to get back to the
// character records.
struct Weft_WordInfo
{
    Weft_Text* textComponent;
    int32_t firstCharacterIndex;
    int32_t lastCharacterIndex;
    int32_t characterCount;

    static constexpr bool kPointerFree = false;
    System::String* wordText() const;
};

// Keeps two ranges apart: the id, whose units are copied into idUnits, and the displayed text,
// which is a start and a length in characterInfo.
struct Weft_LinkInfo
{
    Weft_Text* textComponent;
    int32_t idHash;
    int32_t idStart;
    int32_t idLength;
    int32_t textStart;
    int32_t textLength;
    // Reused from link to link, so it may be longer than the id; only the first idLength units
    // count.
    sr::Array<char16_t>* idUnits;

    static constexpr bool kPointerFree = false;
    void storeLinkId(sr::Array<char16_t>* text, int32_t start, int32_t length);
    System::String* linkText() const;
    System::String* linkIdText() const;
};

// Minimum and maximum corner of a box. After resetLines() the minimum lies above the maximum,
// which means that nothing has been added yet.
struct Weft_Extents
{
    SedgeEngine::Vector2 min;
    SedgeEngine::Vector2 max;

    static constexpr bool kPointerFree = true;
};

struct Weft_LineInfo
{
    int32_t controlCount, characterCount, visibleCount, spaceCount, wordCount, firstCharacterIndex, firstVisibleIndex,
        lastCharacterIndex, lastVisibleIndex;
    // Ascender and descender restart at -32767 and 32767, so a line that received no character
    // still shows these extremes.
    float length, height, ascender, baseline, descender, largestAdvance, width, leftMargin, rightMargin;
    int32_t alignment;
    Weft_Extents bounds;

    static constexpr bool kPointerFree = true;
};

struct Weft_PageInfo
{
    int32_t firstCharacterIndex, lastCharacterIndex;
    float ascender, baseline, descender;

    static constexpr bool kPointerFree = true;
};

struct Weft_TextInfo : System::Object
{
    Weft_Text* textComponent;
    int32_t characterCount;
    int32_t spriteCount;
    int32_t spaceCount;
    int32_t wordCount;
    int32_t linkCount;
    int32_t lineCount;
    int32_t pageCount;
    // Not zeroed by clear(), unlike the other counts.
    int32_t materialCount;
    sr::Array<Weft_CharacterInfo>* characterInfo;
    sr::Array<Weft_WordInfo>* wordInfo;
    sr::Array<Weft_LinkInfo>* linkInfo;
    sr::Array<Weft_LineInfo>* lineInfo;
    sr::Array<Weft_PageInfo>* pageInfo;
    sr::Array<Weft_MeshInfo>* meshInfo;
    // Filled by snapshotVertices() with vertex arrays of its own, so changing meshInfo leaves the
    // copy as it was.
    sr::Array<Weft_MeshInfo>* meshInfoCopy;

    // Starting corners for growing a box; they work as long as coordinates stay between -32767 and
    // 32767.
    static constexpr SedgeEngine::Vector2 largePositiveVector{32767, 32767};
    static constexpr SedgeEngine::Vector2 largeNegativeVector{-32767, -32767};

    Weft_TextInfo();
    explicit Weft_TextInfo(Weft_Text* owner);

    void clear();
    void clearMeshes(bool updateMesh);
    void clearMeshesAndUpload() { clearMeshes(true); }
    void relayVertices(bool isVolumetric);
    void zeroUnusedVertices();
    void resetLines();
    void snapshotVertices();

    // The record arrays grow in blocks: powers of two up to 1024, then steps of 256.
    template<class T>
    static void resize(sr::Array<T>*& array, int32_t size);
    // The array pointer is passed by reference because resizing can replace the array. References
    // to elements taken before the call may then belong to the old one.
    template<class T>
    static void resize(sr::Array<T>*& array, int32_t size, bool blockAllocated);
};

void RegisterTextInfo(sr::Image* image);
}  // namespace RichText

#include "Packages/UI/RichText/FrameworkAdapters.h"

namespace RichText
{
template<class T>
void Weft_TextInfo::resize(sr::Array<T>*& array, int32_t size)
{
    growToFit(array, size);
}

// Lets the caller choose whether the new size is rounded to a block or taken as given; the work is
// done by resizeArray.
template<class T>
void Weft_TextInfo::resize(sr::Array<T>*& array, int32_t size, bool blockAllocated)
{
    resizeArray(array, size, blockAllocated);
}
}  // namespace RichText
