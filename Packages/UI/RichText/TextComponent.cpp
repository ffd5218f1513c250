/*
 * Keeps the settings and owned objects of a text component and turns each change into work for a
 * later rebuild. A setter stores its value, raises the pending flags that the value affects, then
 * marks the graphic's geometry and, where sizes can change, its layout. The mesh, the text info
 * and the component look-ups are made or fetched on first use and kept after that. Linked texts
 * form a one-way chain that must never close on itself. Destruction releases the mesh and the
 * materials made for this component, and the registration at the end names the fields and methods
 * that the script runtime sees.
 */
#include "Packages/UI/RichText/TextComponent.h"

#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/MeshInfo.h"
#include "Packages/UI/RichText/SpriteAnimator.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "Packages/UI/RichText/TextInfo.h"

namespace RichText
{
namespace
{
constexpr SedgeEngine::Color32 kWhite32{255, 255, 255, 255};
}

Weft_Text::Weft_Text()
    : materialStack(16), sizeStack(16), weightStack(8), alignStack(16), indentStack(16), colorStack(16), underlineColorStack(16),
      strikethroughColorStack(16), highlightColorStack(16), gradientTagStack(16), styleStack(16), actionStack(16), baselineOffsetStack(16)
{
    materialReferences = MaterialReference::newEntries();
    materialIndexByKey = sr::New<MaterialReference::Lookup>();
    vertexColor32 = kWhite32;
    // Must be set before the corner colours, which copy it: all four corners start white, so a
    // gradient switched on without further setup looks the same as a plain text.
    vertexColor = Color{1, 1, 1, 1};
    cornerColors = {vertexColor, vertexColor, vertexColor, vertexColor};
    colorMode = Weft_ColorGradient::kFourCornersGradient;
    flexibleWidth = flexibleHeight = -1;
    underlineColor = strikethroughColor = highlightColor = kWhite32;
    faceColor = kWhite32;
    outlineColor = Color32{0, 0, 0, 255};
    // Both sizes start equal, because baseFontSize is the size auto-sizing goes back to and
    // set_fontSize leaves it alone while autoSize is on.
    fontSize = baseFontSize = 36;
    fontWeight = activeFontWeight = 400;
    // 257 is 1 * 256 + 1, the vertical part 1 above the horizontal part 1; kAlignCenter is 2 * 256
    // + 2 = 514 in the same scheme.
    alignment = kAlignTopLeft;
    tagLineHeight = kLineHeightUnset;
    // Index 0 is a real character, so "nothing overflowed" needs -1; get_hasOverflow tests for
    // exactly this value.
    firstOverflowIndex = -1;
    markupEnabled = escapesEnabled = alwaysRebuild = allowBufferShrink = true;
    renderMode = 255;
    firstShownCharacter = 0;
    tagWidth = -1;
    // Stays so until an input call picks another source; set_text switches it to TextProperty.
    textSource = Weft_TextSource::InitialText;
    tagColor = kWhite32;
    // The tag buffers belong to the instance and have fixed lengths: 128 characters and 8
    // attributes, of which entry 0 is the tag itself, leaving 7 for real attributes.
    tagCharacters = sr::Array<char16_t>::New(kTagCharacterLength);
    tagAttributes = sr::Array<Weft_TagAttribute>::New(kTagAttributeCount);
    tagNumberList = sr::Array<float>::New(16);
    inputCharacters = sr::Array<char16_t>::New(kInputCharacterLength);
    cornerBuffer = sr::Array<SedgeEngine::Vector3>::New(4);
    maxShownCharacters = maxShownWords = maxShownLines = 99999;
    descenderOfShownLines = true;
    shownPage = 1;
    justifyWordShare = 0.4f;
    lastScaleY = -1;
    awaitingDefaults = true;
    // Nothing has been measured yet, so the first request for a preferred size must compute it
    // instead of returning the cached field.
    preferredWidthStale = preferredHeightStale = true;
}

// Flags first, then the graphic's marks: H rebuildPending, S sizeRecalcPending, P reparsePending.
#define WEFT_FLAGS_HSP rebuildPending = sizeRecalcPending = reparsePending = true
// Leaves reparsePending alone: for changes that move or resize characters but keep the parsed code
// points valid. It is one chained assignment without a semicolon, so the place that uses it
// supplies one.
#define WEFT_FLAGS_HS rebuildPending = sizeRecalcPending = true

void Weft_Text::set_text(System::String* value)
{
    // Compares contents, not references: a new string object with the same characters causes no
    // rebuild, and null against null counts as equal.
    if (System::String::Equals(text, value))
        return;
    text = value;
    textBackingCopy = value;
    // Without this the next parse would still follow the source chosen by an earlier input call,
    // such as a character buffer, and ignore the new string.
    textSource = Weft_TextSource::TextProperty;
    WEFT_FLAGS_HSP;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

// The argument is both the field's name and the setter's suffix: wordWrap gives set_wordWrap and
// writes the member wordWrap. Renaming a field therefore renames its setter, and the declaration
// in the header has to follow. This form is for values that can change the parse result itself.
#define WEFT_SETTER_HSP_VL(name, type)        \
    void Weft_Text::set_##name(type value)    \
    {                                         \
        if (!setIfChanged(name, value))       \
            return;                           \
        WEFT_FLAGS_HSP;                       \
        MarkGeometryDirty();                  \
        MarkLayoutDirty();                    \
    }
// For values that change measurements only: the code points of the last parse are used again.
#define WEFT_SETTER_HS_VL(name, type)         \
    void Weft_Text::set_##name(type value)    \
    {                                         \
        if (!setIfChanged(name, value))       \
            return;                           \
        WEFT_FLAGS_HS;                        \
        MarkGeometryDirty();                  \
        MarkLayoutDirty();                    \
    }
// Raises none of the three flags itself; it only asks the graphic for new geometry and a new
// layout.
#define WEFT_SETTER_VL(name, type)            \
    void Weft_Text::set_##name(type value)    \
    {                                         \
        if (!setIfChanged(name, value))       \
            return;                           \
        MarkGeometryDirty();                  \
        MarkLayoutDirty();                    \
    }
// Marks nothing on the graphic, so the setter alone queues no rebuild: the flag waits until
// something else brings one about.
#define WEFT_SETTER_H(name, type)             \
    void Weft_Text::set_##name(type value)    \
    {                                         \
        if (!setIfChanged(name, value))       \
            return;                           \
        rebuildPending = true;                \
    }

// The macro chosen for a setting decides how much work a change costs. Markup and escapes decide
// which code points the parse yields, so they need the P flag, while spacing and overflow only
// affect how parsed characters are placed. When adding a setting, choose by the earliest stage
// that reads it.
WEFT_SETTER_HSP_VL(rightToLeft, bool)
WEFT_SETTER_HSP_VL(fontWeight, int32_t)
WEFT_SETTER_HSP_VL(fontStyle, int32_t)
WEFT_SETTER_HSP_VL(wordWrap, bool)
WEFT_SETTER_HSP_VL(markupEnabled, bool)
WEFT_SETTER_HSP_VL(escapesEnabled, bool)
WEFT_SETTER_HS_VL(characterSpacing, float)
WEFT_SETTER_HS_VL(lineSpacing, float)
WEFT_SETTER_HS_VL(overflow, int32_t)
WEFT_SETTER_VL(autoSize, bool)
WEFT_SETTER_VL(autoSizeMin, float)
WEFT_SETTER_VL(autoSizeMax, float)
WEFT_SETTER_H(culling, bool)
WEFT_SETTER_H(alwaysRebuild, bool)
WEFT_SETTER_H(renderMode, int32_t)

void Weft_Text::set_font(Weft_FontAsset* value)
{
    // Stores the new font as well as testing it, so resolveFontAsset below already sees it in
    // fontAsset.
    if (!setIfChanged(fontAsset, value))
        return;
    // Runs at once, not with the queued rebuild. The base body is empty; a derived component does
    // the work in its override.
    resolveFontAsset();
    WEFT_FLAGS_HSP;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

// A colour does not change any size, so the layout is not marked.
void Weft_Text::set_color(Color value)
{
    // Alpha has its own test, so a change from {1, 1, 1, 1} to {1, 1, 1, 0.5} gets through
    // whatever sameColor makes of the alpha.
    if (Weft_Extensions::sameColor(vertexColor, value) && vertexColor.a == value.a)
        return;
    rebuildPending = true;
    vertexColor = value;
    MarkGeometryDirty();
}

// With autoSize off, setting 20 on a new text makes both sizes 20; with it on, fontSize becomes 20
// and baseFontSize stays 36.
void Weft_Text::set_fontSize(float value)
{
    if (!setIfChanged(fontSize, value))
        return;
    WEFT_FLAGS_HS;
    // Auto-sizing returns to the size it started from; without it that is the size set.
    if (!autoSize)
        baseFontSize = value;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

// Alignment shifts finished lines inside the rectangle and leaves the preferred size as it was, so
// only the geometry is marked.
void Weft_Text::set_alignment(int32_t value)
{
    if (!setIfChanged(alignment, value))
        return;
    rebuildPending = true;
    MarkGeometryDirty();
}

void Weft_Text::set_orthographic(bool value)
{
    if (!setIfChanged(orthographic, value))
        return;
    rebuildPending = true;
    MarkGeometryDirty();
}

// Has no change test: setting the same value again still queues a rebuild.
void Weft_Text::set_isContinuation(bool value)
{
    isContinuation = value;
    // A text that is no longer a continuation must start at its own first character again, not
    // where the text before it stopped.
    if (!value)
        firstShownCharacter = 0;
    WEFT_FLAGS_HS;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

// Has no change test either, so assigning the same asset again forces a fresh parse and layout.
void Weft_Text::set_spriteAsset(Weft_SpriteAsset* value)
{
    spriteAsset = value;
    WEFT_FLAGS_HSP;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

void Weft_Text::set_rebuildPending(bool value)
{
    if (!setIfChanged(rebuildPending, value))
        return;
    reparsePending = true;
    MarkAllDirty();
}

// Links the text that takes over what does not fit here; null ends the chain. False means refused,
// and the check comes before the first write, so a refusal leaves every component untouched. An
// unchanged value still queues a rebuild and returns true. With A to B to C, C refuses A, since
// the walk from A reaches C itself; A accepts C, which drops B from the chain.
bool Weft_Text::set_continuationText(Weft_Text* value)
{
    if (value != continuationText)
    {
        // A chain that comes back to this component would lay the text out forever.
        for (Weft_Text* link = value; link != nullptr; link = link->continuationText)
            if (link == this)
                return false;
        // The former continuation becomes an ordinary text again before the new link is stored.
        if (Weft_Text* old = continuationText)
        {
            if (old->overflow != 0)
            {
                // Written directly, not through set_overflow; the size flag comes from the
                // set_continuationText call below, which raises it even when old has no
                // continuation of its own.
                old->overflow = 0;
                old->MarkGeometryDirty();
            }
            // Recurses down the old chain, so every text behind old is released too. This has to
            // come before the new link: in A to B to C, giving A the text C first frees C from B,
            // and only then does C become a continuation again. In the other order C would lose
            // its mark.
            old->set_continuationText(nullptr);
            old->isContinuation = false;
            old->firstShownCharacter = 0;
            old->MarkGeometryDirty();
        }
        continuationText = value;
        if (value != nullptr)
        {
            value->isContinuation = true;
            value->MarkGeometryDirty();
        }
    }
    WEFT_FLAGS_HS;
    MarkGeometryDirty();
    MarkLayoutDirty();
    return true;
}

// The index is ignored here; a derived component needs it to find the renderer that belongs to the
// mesh.
void Weft_Text::uploadMesh(SedgeEngine::Mesh* target, int32_t)
{
    if (SedgeEngine::Object::op_Implicit(target))
        target->RecalculateBounds();
}

// Looks in three places in turn: the cached pointer, a component already on the object, and last a
// newly added one. The result can still be null if adding fails.
Weft_SpriteAnimator* Weft_Text::spriteAnimator()
{
    if (!SedgeEngine::Object::op_Implicit(spriteAnimatorComponent))
    {
        System::Type* type = sr::TypeObjectOf(sr::ClassOf<Weft_SpriteAnimator>());
        spriteAnimatorComponent = static_cast<Weft_SpriteAnimator*>(GetComponent(type));
        if (!SedgeEngine::Object::op_Implicit(spriteAnimatorComponent))
            spriteAnimatorComponent = static_cast<Weft_SpriteAnimator*>(get_gameObject()->AddComponent(type));
        // Only an animator without a target is bound, so one already set to another text keeps it.
        if (SedgeEngine::Object::op_Implicit(spriteAnimatorComponent) && spriteAnimatorComponent->targetText == nullptr)
            spriteAnimatorComponent->targetText = this;
    }
    return spriteAnimatorComponent;
}

void Weft_Text::copyCornerColorsFrom(Weft_ColorGradient* gradientAsset)
{
    if (gradientAsset == nullptr)
        return;
    // The order must match the members of Weft_CornerGradient: top left, top right, bottom left,
    // bottom right. Later edits of the asset do not reach the text until this is called again.
    cornerColors = {gradientAsset->cornerTopLeft, gradientAsset->cornerTopRight, gradientAsset->cornerBottomLeft, gradientAsset->cornerBottomRight};
    // As the corner-colour setter: without the mesh flag the queued rebuild would keep the old colours.
    rebuildPending = true;
    MarkGeometryDirty();
}

SedgeEngine::Bounds Weft_Text::get_bounds()
{
    // Reads meshValue and not mesh(), so that asking for bounds does not create a mesh; without
    // one the bounds are default ones.
    return SedgeEngine::Object::op_Implicit(meshValue) ? combinedBounds() : SedgeEngine::Bounds{};
}

SedgeEngine::Transform* Weft_Text::get_transform()
{
    // A destroyed engine object can leave a pointer that is not null, so the cache is tested with
    // op_Implicit instead of against nullptr.
    if (!SedgeEngine::Object::op_Implicit(transformCache))
        transformCache = SedgeEngine::Component::get_transform();
    return transformCache;
}

SedgeEngine::UI::LayoutElement* Weft_Text::get_layoutElementComponent()
{
    if (!SedgeEngine::Object::op_Implicit(layoutElementComponent))
        layoutElementComponent =
            static_cast<SedgeEngine::UI::LayoutElement*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::UI::LayoutElement>())));
    return layoutElementComponent;
}

void Weft_Text::FadeTintTo(Color target, float duration, bool ignoreTimeScale, bool useAlpha)
{
    ClippableGraphic::FadeTintTo(target, duration, ignoreTimeScale, useAlpha);
    // The hook is empty in the base; components with sub-objects override it, so that all their
    // materials fade over the same duration.
    fadeSubMeshColor(target, duration, ignoreTimeScale, useAlpha);
}

void Weft_Text::FadeAlphaTo(float alpha, float duration, bool ignoreTimeScale)
{
    ClippableGraphic::FadeAlphaTo(alpha, duration, ignoreTimeScale);
    fadeSubMeshAlpha(alpha, duration, ignoreTimeScale);
}

// Creates the mesh on first use. The component owns it and destroys it in OnDestroy, so others
// must not keep it longer than the component. Code that only wants to know whether a mesh exists
// reads meshValue.
SedgeEngine::Mesh* Weft_Text::mesh()
{
    if (!SedgeEngine::Object::op_Implicit(meshValue))
    {
        meshValue = sr::New<SedgeEngine::Mesh>(SedgeEngine::ScriptConstruct{});
        meshValue->set_hideFlags(static_cast<SedgeEngine::HideFlags>(61));
    }
    return meshValue;
}

Weft_TextInfo* Weft_Text::textInfo()
{
    if (textInfoValue == nullptr)
        textInfoValue = sr::New<Weft_TextInfo>(this);
    return textInfoValue;
}

// Runs the rebuild before returning, instead of queuing it. The string is written straight to the
// field to avoid the marks of set_text, and reparsePending must be up before rebuildNow or the old
// code points would be used. Render mode 0 is in force only during this call.
void Weft_Text::computeTextInfo(System::String* value)
{
    text = value;
    renderMode = 0;
    reparsePending = true;
    rebuildNow();
    renderMode = 255;
}

// Destroys only what was made for this component: the split materials, its material instance and
// its mesh. The shared material and the font asset may serve other texts and are left alone.
void Weft_Text::OnDestroy()
{
    ClippableGraphic::OnDestroy();
    if (splitMaterials != nullptr)
        for (int32_t i = 0; i < splitMaterials->get_Count(); ++i)
            if (SedgeEngine::Object::op_Implicit(splitMaterials->get_Item(i)))
                SedgeEngine::Object::DestroyImmediate(splitMaterials->get_Item(i));
    splitMaterials = nullptr;
    if (SedgeEngine::Object::op_Implicit(instanceMaterial))
        SedgeEngine::Object::DestroyImmediate(instanceMaterial);
    instanceMaterial = nullptr;
    if (SedgeEngine::Object::op_Implicit(meshValue))
        SedgeEngine::Object::DestroyImmediate(meshValue);
    // Cleared so that nothing later uses the destroyed mesh; a further call of mesh() would create
    // a new one that nobody here destroys.
    meshValue = nullptr;
}

// Fields listed without flags are carried over to a clone, so a new setting has to be added here
// to survive cloning. The mesh and the text info are marked as not serialized: each clone must
// build its own, or destroying one text would take the mesh away from the other.
void RegisterTextComponent(sr::Image* image)
{
    sr::DefineValueType<Weft_SourceCodePoint>(image, kNamespace, "Weft_SourceCodePoint")
        .Field("codePoint", &Weft_SourceCodePoint::codePoint)
        .Field("sourceIndex", &Weft_SourceCodePoint::sourceIndex)
        .Field("sourceLength", &Weft_SourceCodePoint::sourceLength);
    using A = Weft_TagAttribute;
    sr::DefineValueType<A>(image, kNamespace, "Weft_TagAttribute")
        .Field("nameHash", &A::nameHash)
        .Field("valueHash", &A::valueHash)
        .Field("valueType", &A::valueType)
        .Field("valueStartIndex", &A::valueStartIndex)
        .Field("valueLength", &A::valueLength)
        .Field("unitType", &A::unitType);
    using T = Weft_Text;
    sr::DefineClass<T, SedgeEngine::UI::ClippableGraphic>(image, kNamespace, "Weft_Text")
        .Field("text", &T::text)
        // Copied with the rest: a clone of a set-up text keeps its size and settings.
        .Field("awaitingDefaults", &T::awaitingDefaults)
        .Field("fontAsset", &T::fontAsset)
        .Field("fontSize", &T::fontSize)
        .Field("fontWeight", &T::fontWeight)
        .Field("fontStyle", &T::fontStyle)
        .Field("alignment", &T::alignment)
        .Field("wordWrap", &T::wordWrap)
        .Field("overflow", &T::overflow)
        .Field("markupEnabled", &T::markupEnabled)
        .Field("escapesEnabled", &T::escapesEnabled)
        .Field("spriteAsset", &T::spriteAsset)
        // The rest of the component's settings: a clone (a dropdown's items) looks as its original.
        .Field("rightToLeft", &T::rightToLeft)
        .Field("vertexColor", &T::vertexColor)
        .Field("useCornerColors", &T::useCornerColors)
        .Field("colorMode", &T::colorMode)
        .Field("tintSprites", &T::tintSprites)
        .Field("ignoreColorTags", &T::ignoreColorTags)
        .Field("baseFontSize", &T::baseFontSize)
        .Field("autoSize", &T::autoSize)
        .Field("autoSizeMin", &T::autoSizeMin)
        .Field("autoSizeMax", &T::autoSizeMax)
        .Field("maxWidthReduction", &T::maxWidthReduction)
        .Field("maxLineSpacingReduction", &T::maxLineSpacingReduction)
        .Field("characterSpacing", &T::characterSpacing)
        .Field("wordSpacing", &T::wordSpacing)
        .Field("lineSpacing", &T::lineSpacing)
        .Field("paragraphSpacing", &T::paragraphSpacing)
        .Field("justifyWordShare", &T::justifyWordShare)
        .Field("margin", &T::margin)
        .Field("maxShownCharacters", &T::maxShownCharacters)
        .Field("maxShownWords", &T::maxShownWords)
        .Field("maxShownLines", &T::maxShownLines)
        .Field("shownPage", &T::shownPage)
        .Field("orthographic", &T::orthographic)
        .Field("culling", &T::culling)
        .Field("skipMaskCulling", &T::skipMaskCulling)
        .Field("uvMappingX", &T::uvMappingX)
        .Field("uvMappingY", &T::uvMappingY)
        .Field("uvLineStep", &T::uvLineStep)
        .Field("extraPadding", &T::extraPadding)
        .Field("kerning", &T::kerning)
        .Field("meshValue", &T::meshValue, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("textInfoValue", &T::textInfoValue, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Method<&T::get_text>("get_text")
        .Method<&T::set_text>("set_text", {"value"})
        .Method<&T::copyCornerColorsFrom>("copyCornerColorsFrom", {"gradientAsset"})
        .Method<&T::applyEnvironmentRotation>("applyEnvironmentRotation");
}
}  // namespace RichText
