#pragma once
// The base of the package's text components: a maskable UI graphic that owns
// the input (a string, a formatted character buffer or code points given
// directly), every typographic property, and the working state of one parse
// of the markup. A setter never lays the text out: it records what the change
// invalidates (the mesh, the sizes, the code points) and asks the graphic for
// a rebuild, which the components run later.
#include <cstdint>

#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/RichText/MaterialReferences.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Packages/UI/RichText/TagStack.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Mesh.h"

namespace SedgeEngine::UI
{
struct LayoutElement;
}

namespace RichText
{
inline constexpr char kNamespace[] = "RichText";

struct Weft_TextInfo;
struct Weft_ColorGradient;
struct Weft_Character;
struct Weft_SpriteAnimator;

// Where the input of the next parse comes from.
enum class Weft_TextSource : int32_t
{
    InitialText = 0,
    CharacterBuffer = 1,
    CodePointBuffer = 2,
    TextProperty = 3,
};

// One parsed code point and, for the text-string input, the source units it came from.
struct Weft_SourceCodePoint
{
    int32_t codePoint;
    int32_t sourceIndex;
    int32_t sourceLength;

    static constexpr bool kPointerFree = true;
};

enum class Weft_TagValueType : int32_t
{
    None = 0,
    Number = 1,
    String = 2,
    Color = 4,
};

enum class Weft_TagUnit : int32_t
{
    Pixels = 0,
    FontUnits = 1,
    Percentage = 2,
};

// Entry 0 is the tag name and the value after its '='; entries 1 on are attributes.
struct Weft_TagAttribute
{
    int32_t nameHash;
    int32_t valueHash;
    Weft_TagValueType valueType;
    int32_t valueStartIndex;
    int32_t valueLength;
    Weft_TagUnit unitType;

    static constexpr bool kPointerFree = true;
};

// Alignment codes: horizontal part in the low byte, vertical part above it.
enum Weft_Alignment : int32_t
{
    kAlignTopLeft = 257,
    kAlignLeft = 513,
    kAlignCenter = 514,
    kAlignRight = 516,
    kAlignJustified = 520,
    kAlignFlush = 528,
};

// Corner colours of a text's vertex gradient.
struct Weft_CornerGradient
{
    SedgeEngine::Color topLeft, topRight, bottomLeft, bottomRight;
};

// The whole working state of a layout pass at one point, so that a line that
// does not fit goes back to its last break. Tag stacks are copied by value:
// their depth comes back, their element arrays stay shared.
struct Weft_LayoutState
{
    int32_t breakSourceIndex;
    int32_t characterIndex;
    int32_t lineVisibleCount;
    int32_t linkCount;
    int32_t lineStartIndex;
    int32_t lineFirstVisibleIndex;
    int32_t lineLastVisibleIndex;
    int32_t currentLine;
    float blockCapHeight;
    float blockTop;
    float blockBottom;
    float lineTop;
    float lineBottom;
    float lineOpeningAscent;
    float penX;
    float preferredWidth;
    float preferredHeight;
    int32_t activeStyle;
    float fontScale;
    float scriptScale;
    float activeFontSize;
    float baselineOffset;
    float baselineDrop;
    Weft_LineInfo lineInfo;
    SedgeEngine::Color32 tagColor;
    SedgeEngine::Color32 underlineColor;
    SedgeEngine::Color32 strikethroughColor;
    SedgeEngine::Color32 highlightColor;
    Weft_StyleCounters styleTagCounters;
    Weft_TagStack<SedgeEngine::Color32> colorStack;
    Weft_TagStack<SedgeEngine::Color32> underlineColorStack;
    Weft_TagStack<SedgeEngine::Color32> strikethroughColorStack;
    Weft_TagStack<SedgeEngine::Color32> highlightColorStack;
    Weft_TagStack<Weft_ColorGradient*> gradientTagStack;
    Weft_TagStack<float> sizeStack;
    Weft_TagStack<float> indentStack;
    Weft_TagStack<int32_t> weightStack;
    Weft_TagStack<int32_t> styleStack;
    Weft_TagStack<float> baselineOffsetStack;
    Weft_TagStack<int32_t> actionStack;
    Weft_TagStack<MaterialReference> materialStack;
    Weft_TagStack<int32_t> alignStack;
    int32_t spriteAnimationKey;
    Weft_FontAsset* activeFontAsset;
    Weft_SpriteAsset* activeSpriteAsset;
    SedgeEngine::Material* activeMaterial;
    int32_t activeMaterialIndex;
    Weft_Extents quadBounds;
    bool rawTextActive;
    bool noBreakActive;
    // The tag values' version this state holds (0: none).
    uint64_t tagEpoch = 0;
};

// How the second texture channel spans a quad: the character, its line, the paragraph, or the character's aspect.
enum class Weft_TextureMapping : int32_t
{
    PerCharacter = 0,
    PerLine = 1,
    PerParagraph = 2,
    KeepAspect = 3,
};

// What a text does with what does not fit its rectangle.
enum class Weft_OverflowMode : int32_t
{
    Spill = 0,
    CutWithEllipsis = 1,
    MaskOverflow = 2,
    CutOff = 3,
    ScrollView = 4,
    Paginate = 5,
    ContinueElsewhere = 6,
};

inline constexpr int32_t kOverflowPage = 5;
inline constexpr float kLineHeightUnset = -32767.0f;

struct Weft_Text : SedgeEngine::UI::ClippableGraphic
{
    using Color = SedgeEngine::Color;
    using Color32 = SedgeEngine::Color32;
    using Material = SedgeEngine::Material;

    // Input and font.
    System::String* text;
    bool rightToLeft;
    Weft_FontAsset* fontAsset;
    Weft_FontAsset* activeFontAsset;
    Material* sharedMaterialValue;
    Material* activeMaterial;
    MaterialReference::Entries* materialReferences;
    MaterialReference::Lookup* materialIndexByKey;
    Weft_TagStack<MaterialReference> materialStack;
    int32_t activeMaterialIndex;

    // Colour.
    Color32 vertexColor32;
    Color vertexColor;
    Color32 underlineColor;
    Color32 strikethroughColor;
    Color32 highlightColor;
    SedgeEngine::Vector4 highlightPadding;
    bool useCornerColors;
    // The gradient mode of the corner colours (3: four corners).
    int32_t colorMode;
    Weft_CornerGradient cornerColors;
    Weft_ColorGradient* cornerColorAsset;
    bool usesDistanceFieldShader;
    Weft_SpriteAsset* spriteAsset;
    bool tintSprites;
    bool tintTaggedSprite;
    Color32 taggedSpriteColor;
    bool ignoreColorTags;

    // Size, weight and style.
    float fontSize;
    float activeFontSize;
    float baseFontSize;
    Weft_TagStack<float> sizeStack;
    int32_t fontWeight;
    int32_t activeFontWeight;
    Weft_TagStack<int32_t> weightStack;
    bool autoSize;
    float autoSizeMin;
    float autoSizeMax;
    int32_t fontStyle;
    int32_t activeStyle;
    Weft_StyleCounters styleTagCounters;
    int32_t alignment;
    int32_t activeAlignment;
    Weft_TagStack<int32_t> alignStack;

    // Spacing, wrapping and overflow.
    float characterSpacing;
    float tagCharacterSpacing;
    float tagMonospace;
    float lineSpacing;
    float tagLineHeight;
    bool wordWrap;
    bool noBreakActive;
    int32_t overflow;
    int32_t firstOverflowIndex;
    Weft_Text* continuationText;
    bool isContinuation;
    bool markupEnabled;
    bool escapesEnabled;
    bool orthographic;
    bool culling;
    // Not culled against a rectangle mask (a scrolled input field's label).
    bool skipMaskCulling;
    bool alwaysRebuild;
    int32_t renderMode;

    // Visibility and pages.
    int32_t firstShownCharacter;
    bool pageBreakPending;
    float activeMarginLeft;
    float activeMarginRight;
    float marginWidth;
    float tagWidth;

    // Component state.
    Weft_TextInfo* textInfoValue;
    SedgeEngine::Mesh* meshValue;
    bool rebuildPending;
    bool sizeRecalcPending;
    bool reparsePending;
    bool isMeasuring;
    Weft_TextSource textSource;
    System::String* textBackingCopy;
    float fontScale;
    float scriptScale;

    // Markup parse state.
    sr::Array<char16_t>* tagCharacters;
    sr::Array<Weft_TagAttribute>* tagAttributes;
    sr::Array<float>* tagNumberList;
    float tagLineIndent;
    float tagIndent;
    Weft_TagStack<float> indentStack;
    bool rawTextActive;
    bool inLayoutWalk;
    SedgeEngine::Matrix4x4 tagTransform;
    bool tagTransformActive;

    // Input buffers.
    sr::Array<Weft_SourceCodePoint>* codePointBuffer;
    sr::Array<char16_t>* inputCharacters;
    int32_t inputCharacterCount;
    int32_t recordedCharacterCount;
    bool boldInEffect;
    float padding;
    bool volumetric;
    bool allowBufferShrink;
    // Instances made when one material would carry too many characters: reused by the next pass, destroyed with the component.
    System::Collections::Generic::List<SedgeEngine::Material*>* splitMaterials;

    // Tag values in effect and their stacks.
    Color32 tagColor;
    Weft_TagStack<Color32> colorStack;
    Weft_TagStack<Color32> underlineColorStack;
    Weft_TagStack<Color32> strikethroughColorStack;
    Weft_TagStack<Color32> highlightColorStack;
    Weft_ColorGradient* gradientTagAsset;
    Weft_TagStack<Weft_ColorGradient*> gradientTagStack;
    Weft_TagStack<int32_t> styleStack;
    Weft_TagStack<int32_t> actionStack;
    float baselineOffset;
    Weft_TagStack<float> baselineOffsetStack;
    float penX;
    int32_t elementKind;
    // The element of the character being laid out.
    Weft_TextElement* scratchTextElement;
    // The layout-element answer of both components.
    int32_t layoutPriority;
    int32_t get_layoutPriority() { return layoutPriority; }
    Weft_SpriteAsset* defaultSpriteAsset;
    Weft_SpriteAsset* activeSpriteAsset;
    int32_t taggedSpriteIndex;
    Weft_Character* underlineCharacter;
    Weft_Character* ellipsisTextElement;
    int32_t characterCount;
    // Sprites among the prepared characters; the text info takes the count after each layout.
    int32_t spriteCount;
    int32_t currentPage;
    float baselineDrop;
    int32_t spriteAnimationKey;

    // Layout-pass working state.
    Weft_LayoutState wrapPoint;
    Weft_LayoutState lineStartPoint;
    // Moved on by every tag and reset of the tag values (never back to 0): a state holding this
    // version holds them all as they are.
    uint64_t tagStateEpoch = 0;
    uint64_t tagStateVersions = 0;
    int32_t lineStartIndex;
    int32_t lineFirstVisibleIndex;
    int32_t lineEndIndex;
    int32_t lineLastVisibleIndex;
    int32_t currentLine;
    int32_t lineVisibleCount;
    float blockTop;
    float blockCapHeight;
    float blockBottom;
    float lineTop;
    float lineBottom;
    float lineOpeningAscent;
    Weft_Extents quadBounds;
    float preferredWidth;
    float preferredHeight;
    float marginHeight;
    float wordSpacing;
    float paragraphSpacing;
    float lineSpacingReduction;
    float widthReduction;
    bool charWrapActive;
    bool wasTruncated;
    int32_t rebuildLoopCount;
    float autoSizeUpperBound;
    float autoSizeLowerBound;
    float maxWidthReduction;
    float maxLineSpacingReduction;
    // The auto-size search gave up once on this component and said so.
    bool autoSizeWarningShown;
    // Where each laid-out character sits in the code-point buffer: cuts and ellipses are written there.
    sr::Array<int32_t>* characterBufferIndex;

    // Placement of the laid-out block: margins (left, top, right, bottom) and the rectangle's local
    // corners (bottom-left, top-left, top-right, bottom-right); the visibility limits.
    SedgeEngine::Vector4 margin;
    sr::Array<SedgeEngine::Vector3>* cornerBuffer;
    int32_t maxShownCharacters;
    int32_t maxShownWords;
    int32_t maxShownLines;
    bool descenderOfShownLines;
    int32_t shownPage;
    float shownLinesDescender;
    bool shownLinesDescenderFixed;
    // The share of a justified line's free width that goes between characters; the rest to its spaces.
    float justifyWordShare;
    // How the second texture channel spans a character, line or paragraph (0 to 3), and its step per line.
    int32_t uvMappingX;
    int32_t uvMappingY;
    float uvLineStep;
    // 0 draws the quads in text order, anything else back to front.
    int32_t quadOrder;
    float lastScaleY;
    bool inLayoutPass;
    // The measuring pass's own records, lines and, for another string, code points.
    sr::Array<Weft_CharacterInfo>* internalCharacterInfo;
    sr::Array<Weft_LineInfo>* internalLineInfo;
    sr::Array<Weft_SourceCodePoint>* measureBuffer;
    bool preferredWidthStale;
    bool preferredHeightStale;

    // Added to a number before its digits are cut to 0 to 9 decimals (the formatted assignText): half of the last digit kept.
    static constexpr double roundingAddends[10] = {0.5, 0.05, 0.005, 0.0005, 0.00005, 0.000005, 0.0000005, 0.00000005, 0.000000005, 0.0000000005};

    // The formatted assignText's buffer and a tag's characters have fixed sizes.
    static constexpr int32_t kInputCharacterLength = 256;
    static constexpr int32_t kTagCharacterLength = 128;
    static constexpr int32_t kTagAttributeCount = 8;
    static constexpr float kHugeFloat = 32767.0f;
    static constexpr float kHugeVector = 2147483648.0f;
    static constexpr SedgeEngine::Color32 white32{255, 255, 255, 255};
    static constexpr SedgeEngine::Vector2 hugeVector2{2147483648.0f, 2147483648.0f};
    static constexpr SedgeEngine::Vector2 hugeNegativeVector2{-2147483648.0f, -2147483648.0f};
    static constexpr float hugeFloat = 32767.0f;
    static constexpr float hugeNegativeFloat = -32767.0f;
    static constexpr int32_t hugeInt = 2147483647;
    static constexpr int32_t hugeNegativeInt = -2147483647;

    Weft_Text();

    // Properties. Each setter with a change test returns at once on an equal value.
    System::String* get_text() { return text; }
    void set_text(System::String* value);
    bool get_rightToLeft() { return rightToLeft; }
    void set_rightToLeft(bool value);
    Weft_FontAsset* get_font() { return fontAsset; }
    void set_font(Weft_FontAsset* value);
    Color get_color() { return vertexColor; }
    void set_color(Color value);
    float get_fontSize() { return fontSize; }
    void set_fontSize(float value);
    int32_t get_fontWeight() { return fontWeight; }
    void set_fontWeight(int32_t value);
    bool get_autoSize() { return autoSize; }
    void set_autoSize(bool value);
    float get_autoSizeMin() { return autoSizeMin; }
    void set_autoSizeMin(float value);
    float get_autoSizeMax() { return autoSizeMax; }
    void set_autoSizeMax(float value);
    int32_t get_fontStyle() { return fontStyle; }
    void set_fontStyle(int32_t value);
    int32_t get_alignment() { return alignment; }
    void set_alignment(int32_t value);
    float get_characterSpacing() { return characterSpacing; }
    void set_characterSpacing(float value);
    float get_lineSpacing() { return lineSpacing; }
    void set_lineSpacing(float value);
    bool get_wordWrap() { return wordWrap; }
    void set_wordWrap(bool value);
    int32_t get_overflow() { return overflow; }
    void set_overflow(int32_t value);
    bool get_hasOverflow() { return firstOverflowIndex != -1; }
    Weft_Text* get_continuationText() { return continuationText; }
    // A component already in this one's chain (this one included) is refused: the chain stays as it was.
    bool set_continuationText(Weft_Text* value);
    bool get_isContinuation() { return isContinuation; }
    void set_isContinuation(bool value);
    bool get_markupEnabled() { return markupEnabled; }
    void set_markupEnabled(bool value);
    bool get_escapesEnabled() { return escapesEnabled; }
    void set_escapesEnabled(bool value);
    bool get_orthographic() { return orthographic; }
    void set_orthographic(bool value);
    bool get_culling() { return culling; }
    void set_culling(bool value);
    bool get_skipMaskCulling() { return skipMaskCulling; }
    void set_skipMaskCulling(bool value) { skipMaskCulling = value; rebuildPending = true; }
    bool get_alwaysRebuild() { return alwaysRebuild; }
    void set_alwaysRebuild(bool value);
    int32_t get_renderMode() { return renderMode; }
    void set_renderMode(int32_t value);
    bool get_rebuildPending() { return rebuildPending; }
    void set_rebuildPending(bool value);
    Weft_SpriteAsset* get_spriteAsset() { return spriteAsset; }
    void set_spriteAsset(Weft_SpriteAsset* value);

    SedgeEngine::Mesh* mesh();
    Weft_TextInfo* textInfo();
    // The four corner colours of a gradient asset become the text's own.
    void copyCornerColorsFrom(Weft_ColorGradient* gradientAsset);
    // The bounds of all meshes together (the components'), and of what the last layout drew.
    virtual SedgeEngine::Bounds combinedBounds() { return {}; }
    SedgeEngine::Bounds get_bounds();
    SedgeEngine::Bounds get_textBounds() { return textBoundsOf(); }

    // Cached look-ups on the object, fetched again once destroyed.
    SedgeEngine::Transform* transformCache;
    SedgeEngine::Transform* get_transform();
    SedgeEngine::UI::LayoutElement* layoutElementComponent;
    SedgeEngine::UI::LayoutElement* get_layoutElementComponent();
    // The layout-element answers.
    float minWidth;
    float minHeight;
    float maxWidth;
    float maxHeight;
    float flexibleWidth;
    float flexibleHeight;

    // A cross-fade of the text reaches the objects that draw its further materials.
    using SedgeEngine::UI::Graphic::FadeTintTo;
    void FadeTintTo(Color target, float duration, bool ignoreTimeScale, bool useAlpha) override;
    void FadeAlphaTo(float alpha, float duration, bool ignoreTimeScale) override;
    virtual void fadeSubMeshColor(Color, float, bool, bool) {}
    virtual void fadeSubMeshAlpha(float, float, bool) {}

    // Input (the formatted forms write into inputCharacters, the others parse at once).
    void assignText(System::String* value);
    void assignText(System::String* format, float arg0);
    void assignText(System::String* format, float arg0, float arg1);
    void assignText(System::String* format, float arg0, float arg1, float arg2);
    void assignTextFromBuilder(System::String* builderText);
    void assignCharacters(sr::Array<char16_t>* units);
    void assignCharacters(sr::Array<char16_t>* units, int32_t start, int32_t length);
    void assignCharacters(sr::Array<int32_t>* codePoints, int32_t start, int32_t length);
    void rebuildCodePoints();
    // The code points of the last parse, up to the terminator.
    int32_t parsedLength() const;

    // Reads one tag after a '<' at startIndex - 1; false leaves the '<' to be laid out as text.
    bool parseTag(sr::Array<Weft_SourceCodePoint>* buffer, int32_t startIndex, int32_t& endIndex);
    // The values in effect and their stacks as a pass starts.
    void resetTagState();

    virtual void computeTextInfo(System::String* value);

    void saveLayoutState(Weft_LayoutState& state, int32_t sourceIndex, int32_t characterIndex);
    // Returns the saved source index; characterCount becomes the saved character index + 1.
    int32_t restoreLayoutState(const Weft_LayoutState& state);
    // Line records for `size` lines and one more; new records start with inverted extremes.
    void resizeLineInfo(int32_t size);

    // Resolves every parsed code point to a glyph or sprite and counts the characters of each material;
    // sizes the character records and the first mesh's buffers. The components add their sub-meshes.
    int32_t recordCharacters(sr::Array<Weft_SourceCodePoint>* codePoints);
    // One material carries at most this many characters; the rest go to an instance of it.
    static constexpr int32_t kMaxCharactersPerMaterial = 16383;
    // The first loop of the layout pass: places the prepared characters on lines, wrapping at
    // break points (white space, hyphens, and between CJK characters by the settings' rules).
    void layoutLines();
    // Cuts the text after character `keep` (its buffer position), optionally ending it with an ellipsis; lays it out again.
    void cutAfter(int32_t keep, bool withEllipsis);
    // The auto-size search's state before a rebuild's first layout run.
    void prepareAutoSize();
    void fixShownLinesDescender();
    void recordPages();
    // The continuation text takes the rest after this pass, never from inside it.
    bool continuationPending;
    int32_t continuationFirstCharacter;
    // A break may follow this element (code point `code` at character `index`).
    bool isCjkBreakable(uint32_t code, int32_t index) const;

    // A character's or sprite's four corner vertices (position, atlas coordinates, colour), while it is laid out.
    virtual void computeGlyphVertexAttributes(float quadPadding, float stylePadding, SedgeEngine::Color32 inputColor);
    virtual void computeSpriteVertexAttributes(SedgeEngine::Color32 inputColor);
    // A laid-out character's vertices into the mesh buffer of its material.
    virtual void fillCharacterQuad(int32_t index, int32_t unused);
    virtual void fillCharacterQuadVolumetric(int32_t index, int32_t unused, bool isVolumetric);
    virtual void fillSpriteQuad(int32_t index, int32_t unused) { fillCharacterQuad(index, unused); }
    // Decorations into the first mesh buffer at vertexIndex, which they advance: an underline or
    // strikethrough band as three quads (caps and a stretched middle), a highlight as one quad.
    virtual void drawUnderline(SedgeEngine::Vector3 start, SedgeEngine::Vector3 end, int32_t& vertexIndex, float startScale, float endScale,
        float maxScale, float sdfScale, SedgeEngine::Color32 color);
    virtual void drawHighlight(SedgeEngine::Vector3 start, SedgeEngine::Vector3 end, int32_t& vertexIndex, SedgeEngine::Color32 color);
    // The primary font's low line (the decorations' texture) and ellipsis.
    void cacheSpecialCharacters();
    // Two coordinates in [0, 1] packed into one float at 1/511 steps (every glyph corner asks).
    static constexpr float packTexCoords(float x, float y)
    {
        return static_cast<float>(static_cast<double>(static_cast<int64_t>(static_cast<double>(x) * 511)) * 4096 +
                                  static_cast<double>(static_cast<int64_t>(static_cast<double>(y) * 511)));
    }
    static SedgeEngine::Vector2 packTexCoordsScaled(float x, float y, float scale);

    // Material operations: the font's material or the component's own instance of it, shader
    // properties written through that instance, and the padding kept in step with the material.
    Material* instanceMaterial;
    sr::Array<Material*>* instanceMaterialArray;
    sr::Array<Material*>* sharedMaterialArray;
    bool extraPadding;
    bool overlay;
    bool maskingOn;
    Material* cloneMaterial(Material* source);
    void resolveMaterials();
    void reloadFontAsset() { resolveFontAsset(); }
    float materialPadding();
    float materialPaddingOf(Material* material);
    virtual void refreshPadding();
    Material* instanceMaterialFor(Material* material);
    void applySharedMaterial(Material* material);
    sr::Array<Material*>* collectSharedMaterials();
    sr::Array<Material*>* instanceMaterialsFor(sr::Array<Material*>* materials);
    void applySharedMaterials(sr::Array<Material*>* materials);
    // The material's face and outline, cached for a text without a shared material.
    Color32 faceColor;
    Color32 outlineColor;
    float outlineWidth;
    Color32 get_faceColor();
    void set_faceColor(Color32 value);
    Color32 get_outlineColor();
    void set_outlineColor(Color32 value);
    float get_outlineWidth();
    void set_outlineWidth(float value);
    void applyFaceColor(Color32 color);
    void applyOutlineColor(Color32 color);
    void applyOutlineWidth(float thickness);
    void applyPerspectiveFilter();
    void applyOverlay();
    void applyCulling();
    // The material's environment-map rotation (Euler degrees) as the matrix its shader reads.
    SedgeEngine::Matrix4x4 environmentRotation;
    void applyEnvironmentRotation();
    // The maskable graphic's stencil state under the text components' names.
    Material*& maskMaterial() { return m_StencilMaterial; }
    bool& shouldRecalculateStencil() { return m_RecomputeStencil; }
    int32_t& stencilDepth() { return m_StencilDepth; }
    // The component's own instance of its material, made on first write and drawn from then on.
    Material* ownMaterialForWriting();
    // The material of sub-object i, and taking another one for it; the components have the sub-objects.
    virtual Material* subMeshMaterial(int32_t) { return nullptr; }
    virtual bool assignSubMeshMaterial(int32_t, Material*) { return false; }

    // Defaults of a new component from the global settings (its rectangle's size, wrapping, sizes).
    bool awaitingDefaults;
    bool fitRectToTextValue;
    bool kerning;
    SedgeEngine::RectTransform* rectTransformCache;
    void applyDefaultSettings(bool worldSpace);
    // The typeface the active font asset gives for a weight (100 to 900), italic or regular.
    Weft_FontAsset* fontAssetForWeight(int32_t weight);
    // The characters of the last layout as a string.
    System::String* laidOutText();

    // The components' hooks; the base bodies do nothing.
    virtual void resolveFontAsset() {}
    virtual void rebuildNow() {}
    virtual void prepareCharacterArrays(sr::Array<Weft_SourceCodePoint>*) {}
    // The layout-and-mesh pass: the lines, then their placement in the rectangle and the upload.
    virtual void buildTextGeometry();
    // The second loop: anchor, alignment and justification, visible quads into the mesh buffers,
    // words, decorations and the text info's counts; then the upload and the text-changed event.
    void placeLines();
    void mapSecondChannel(Weft_CharacterInfo& record, const Weft_LineInfo& line, float justificationX, float lossy, float& xScale);
    void recordWord(int32_t first, int32_t last, int32_t lineIndex);
    // The scale the distance-field shader's second channel carries (the transform's lossy y).
    virtual float lossyScaleFactor();
    // The components hand the filled mesh buffers to their meshes and renderers.
    virtual void uploadGeometry() {}
    // One mesh changed outside a layout (an animated sprite): its bounds, and its renderer.
    virtual void uploadMesh(SedgeEngine::Mesh* target, int32_t index);
    // The animator of inline sprites on this object, added when the markup first asks for one.
    Weft_SpriteAnimator* spriteAnimator();
    Weft_SpriteAnimator* spriteAnimatorComponent;
    virtual void emptyMeshes() {}
    virtual bool isEffectivelyActive() { return get_isActiveAndEnabled(); }
    // Runs of the measuring pass's auto-size search; the rebuild's own runs count in rebuildLoopCount.
    int32_t measureIterationCount;
    int32_t& autoSizeRunCount() { return isMeasuring ? measureIterationCount : rebuildLoopCount; }
    // Preferred sizes (cached until a layout change), sizes for other widths or strings, and the
    // size of what the last layout drew.
    float get_preferredWidth();
    float get_preferredHeight();
    float computePreferredWidth();
    float computePreferredHeight();
    SedgeEngine::Vector2 preferredSize();
    SedgeEngine::Vector2 preferredSize(float width, float height);
    SedgeEngine::Vector2 preferredSize(System::String* value);
    SedgeEngine::Vector2 preferredSize(System::String* value, float width, float height);
    virtual SedgeEngine::Vector2 measureText(float size, SedgeEngine::Vector2 marginSize, bool ignoreAutoSize);
    float preferredWidthFor(SedgeEngine::Vector2 marginSize);
    float preferredHeightFor(SedgeEngine::Vector2 marginSize);
    float renderedWidthOf(bool onlyVisible) { return renderedSize(onlyVisible).x; }
    float renderedHeightOf(bool onlyVisible) { return renderedSize(onlyVisible).y; }
    SedgeEngine::Bounds textBoundsOf();
    SedgeEngine::Bounds textBoundsOf(bool onlyVisible);
    SedgeEngine::Vector2 renderedSize();
    SedgeEngine::Vector2 renderedSize(bool onlyVisible);
    float get_renderedWidth() { return renderedSize().x; }
    float get_renderedHeight() { return renderedSize().y; }
    // The text area inside the margins and the rectangle's local corners.
    void updateMarginArea();
    sr::Array<SedgeEngine::Vector3>* rectCorners();
    // The base's name for the components' corner buffer.
    sr::Array<SedgeEngine::Vector3>* rectLocalCorners() { return cornerBuffer; }
    // Moves characters startIndex..endIndex down by offset (boxes, line metrics, visible vertices).
    void shiftCharactersVertically(int32_t startIndex, int32_t endIndex, float offset);

    void OnDestroy() override;

    // Name hash of markup tag names (h * 7 + c).
    static int32_t nameHashOf(std::u16string_view name);

private:
    SedgeEngine::Vector2 measureBoth(SedgeEngine::Vector2 marginSize);
    SedgeEngine::Bounds textBoundsOf(bool onlyVisible, bool limitToShown);
    void markInputChanged();
    void fillFromText(System::String* value, bool positions, bool escapesAlways, bool markersAlways);
    void fillFromCharacterBuffer(const char16_t* units, int32_t count);
    void fillFromBuilder(System::String* builderText) { fillFromText(builderText, false, true, true); }
    void fillFromCodes(const int32_t* codes, int32_t count);
    template<class Unit>
    bool markerAt(const Unit* input, int32_t count, int32_t i, const char* marker) const;
    template<class Unit>
    bool openStyle(const Unit* input, int32_t count, int32_t index, int32_t& end, int32_t depth);
    bool closeStyle(int32_t depth);
    void expandCodes(sr::Array<int32_t>* codes, int32_t depth);
    void put(int32_t& w, int32_t codePoint);
    void put(int32_t& w, int32_t codePoint, int32_t sourceIndex, int32_t sourceLength);
    void formatInto(System::String* format, float arg0, float arg1, float arg2);
    bool appendUnit(int32_t& w, char16_t unit);
    void appendNumber(double value, int32_t& w, int32_t decimals);
    void appendInteger(double value, int32_t& w);
    void recomputeFontScale();
    void shrinkFontSize();
    void shrinkWidth();
    void rerunOrSettle();
    float unitValue(float v, Weft_TagUnit unit, float reference) const;
    SedgeEngine::Color32 attributeColor(const Weft_TagAttribute& attribute) const;
    bool applySprite(int32_t startIndex);

    int32_t writeIndex = 0;
};

void RegisterTextComponent(sr::Image* image);
}  // namespace RichText
