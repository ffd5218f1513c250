/*
 * Keeps a label's text together with flags for the work a change calls for, and registers the
 * package's classes with the script runtime. A new text is stored and flagged here first and then
 * handed to the base component. Registration runs once per process, with the label class last,
 * after the base it derives from.
 */
#include "Packages/UI/RichText/RichTextComponent.h"

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/MaterialManager.h"
#include "Packages/UI/RichText/MaterialReferences.h"
#include "Packages/UI/RichText/MeshInfo.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/RichText/MeshText.h"
#include "Packages/UI/RichText/InputField.h"
#include "Packages/UI/RichText/Dropdown.h"
#include "Packages/UI/RichText/SelectionRelay.h"
#include "Packages/UI/RichText/TextContainer.h"
#include "Packages/UI/RichText/SpriteAnimator.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/SmallRecords.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"

namespace RichText
{
RichTextComponent::RichTextComponent()
{
    // Gives get_text a string to return before the first set_text.
    m_text = sr::EmptyString();
}

void RichTextComponent::set_text(System::String* value)
{
    // Compares the characters, not the pointers, so a different string object with equal text sets
    // no flag and never reaches the base.
    if (System::String::Equals(m_text, value))
        return;
    m_text = value;
    m_havePropertiesChanged = true;
    m_isInputParsingRequired = true;
    m_isLayoutDirty = true;
    // Called last, so anything the base sets off already sees the new text and the raised flags.
    Weft_UIText::set_text(value);
}

void RegisterRichText(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the work starts, so a nested call returns at once. The first image given is the
    // one used; a later call with another image does nothing.
    s_Registered = true;
    SedgeEngine::RegisterTextCoreModule(sr::GetOrCreateImage(SedgeEngine::kTextCoreModuleAssembly));
    RegisterRichTextAssets(image);
    RegisterSpriteAsset(image);
    RegisterCharacterFinder(image);
    RegisterMeshInfo(image);
    RegisterTextInfo(image);
    RegisterMaterialReferences(image);
    RegisterMaterialManager(image);
    RegisterSmallRecords(image);
    RegisterStyleSheet(image);
    RegisterSettings(image);
    RegisterTextComponent(image);
    RegisterUIText(image);
    RegisterMeshText(image);
    RegisterSpriteAnimator(image);
    RegisterSelectionRelay(image);
    RegisterInputField(image);
    RegisterTextContainer(image);
    RegisterTweenRecords(image);
    RegisterDropdown(image);
    using T = RichTextComponent;
    sr::DefineClass<T, Weft_UIText>(image, kNamespace, "RichTextComponent")
        .Field("m_text", &T::m_text)
        .Field("m_havePropertiesChanged", &T::m_havePropertiesChanged, sr::kFieldPrivate)
        .Field("m_isInputParsingRequired", &T::m_isInputParsingRequired, sr::kFieldPrivate)
        .Field("m_isLayoutDirty", &T::m_isLayoutDirty, sr::kFieldPrivate)
        .Method<&T::get_text>("get_text")
        .Method<&T::set_text>("set_text", {"value"});
}
}
