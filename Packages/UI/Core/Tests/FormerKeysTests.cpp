// Stored UI component data written under the fields' former keys still loads
// into the renamed fields (the old layout is a class of its own here).
#include <gtest/gtest.h>

#include "Packages/UI/Core/GraphicRaycaster.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace UIFormerKeys
{
// The field initialisers are the stored data: Reload serialises a fresh instance, so changing one
// here changes what the test must expect. The 2 has to come back as BlockerQuery::Blockers3D.
struct OldRaycaster : System::Object
{
    bool ignoreReversedGraphics = false;
    int32_t blockingObjects = 2;
};
// None of these four names exists in the checks on the current settings class: 33 must arrive in
// m_PointSize, 2 in m_Style as Italic, 4 in m_Anchor as MiddleCenter, and false in m_Markup.
struct OldTextSettings : System::Object
{
    int32_t fontSize = 33;
    int32_t fontStyle = 2;
    int32_t alignment = 4;
    bool richText = false;
};

// The strings given to Field are the former keys under test, so they must keep their old spelling
// even when the current classes rename theirs again.
void Register(sr::Image* image)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<OldRaycaster, System::Object>(image, "UIFormerKeys", "OldRaycaster")
        .Flags(sr::kClassSerializable)
        .Field("ignoreReversedGraphics", &OldRaycaster::ignoreReversedGraphics)
        .Field("blockingObjects", &OldRaycaster::blockingObjects);
    sr::DefineClass<OldTextSettings, System::Object>(image, "UIFormerKeys", "OldTextSettings")
        .Flags(sr::kClassSerializable)
        .Field("fontSize", &OldTextSettings::fontSize)
        .Field("fontStyle", &OldTextSettings::fontStyle)
        .Field("alignment", &OldTextSettings::alignment)
        .Field("richText", &OldTextSettings::richText);
}
}  // namespace UIFormerKeys

namespace
{
class UIFormerKeysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIFormerKeys.dll", &UIFormerKeys::Register)); }
    void SetUp() override { UseTestAssemblies({"UIFormerKeys.dll", SE::kUIModuleAssembly, SUI::kUIAssembly}); }

    // Writes `old` with its own layout and reads the bytes into `current` by that layout's tree.
    static void Reload(System::Object* old, System::Object* current)
    {
        // One class drives both the tree and the byte pass below, so the tree describes exactly
        // the layout of the bytes that the reader is given.
        sr::Class* oldClass = old->GetClass();
        TypeTree tree;
        // The first pass records only the layout, wrapped in a root field that the reader enters
        // by the same name later.
        TypeTreeBuilder builder(tree, 0);
        builder.EnterField("Base", "Stored", nullptr, 0);
        TransferScriptObject(builder, old, oldClass);
        builder.LeaveField();
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, 0);
        TransferScriptObject(writer, old, oldClass);
        SafeBinaryRead reader;
        reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        // The root is matched by its name while its type name is ignored. A failed assertion
        // returns from this helper only, so the calling test goes on to its own checks.
        ASSERT_GT(reader.EnterField("Base", "Stored", nullptr, kIgnoreTypeName), 0);
        // Renames are keyed by the class that reads the data, as for a component of that script.
        reader.SetExpectedTypeName(ManagedClassName(current->GetClass()));
        TransferScriptObject(reader, current, current->GetClass());
        reader.LeaveField();
    }
};
}  // namespace

TEST_F(UIFormerKeysTest, OldKeysLoadIntoTheRenamedFields)
{
    // The raycaster is created as a bare script object with no game object behind it, which is
    // enough because only its serialised fields are read and written.
    auto* raycaster = sr::New<SUI::GraphicRaycaster>();
    Reload(sr::New<UIFormerKeys::OldRaycaster>(), raycaster);
    EXPECT_FALSE(raycaster->get_ignoreReversedGraphics());
    EXPECT_EQ(raycaster->get_blockingObjects(), SUI::BlockerQuery::Blockers3D);

    auto* settings = SUI::TextStyleSettings::CreateDefault();
    Reload(sr::New<UIFormerKeys::OldTextSettings>(), settings);
    EXPECT_EQ(settings->m_PointSize, 33);
    EXPECT_EQ(settings->m_Style, SE::FontStyle::Italic);
    EXPECT_EQ(settings->m_Anchor, SE::TextAnchor::MiddleCenter);
    EXPECT_FALSE(settings->m_Markup);
}
