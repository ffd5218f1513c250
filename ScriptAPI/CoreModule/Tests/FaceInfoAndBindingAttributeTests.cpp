// The face-metrics value and the binding attributes of the shared internals.
#include <cmath>
#include <cstring>

#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"
#include "ScriptAPI/SharedInternalsModule/SharedInternalsModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"

namespace CoreModuleTests
{
namespace
{
using SedgeEngine::TextCore::FaceInfo;

class FaceInfoTest : public CoreModuleTest
{
protected:
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        SedgeEngine::RegisterTextCoreModule(sr::GetOrCreateImage(SedgeEngine::kTextCoreModuleAssembly));
    }
};

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST_F(FaceInfoTest, AccessorsTouchOneFieldBitForBit)
{
    FaceInfo face{};
    face.set_underlineOffset(-0.0f);
    face.set_tabWidth(std::nanf("7"));
    face.set_meanLine(3.5f);
    EXPECT_EQ(Bits(face.get_underlineOffset()), Bits(-0.0f));
    EXPECT_EQ(Bits(face.get_tabWidth()), Bits(std::nanf("7")));
    EXPECT_EQ(face.get_underlineThickness(), 0.0f);
    EXPECT_EQ(face.m_MeanLine, 3.5f);
    face.set_familyName(sr::Str("Sans"));
    FaceInfo copy = face;
    copy.set_pointSize(12);
    EXPECT_EQ(face.get_pointSize(), 0);
    EXPECT_EQ(copy.m_FamilyName, face.m_FamilyName);
    // The script class knows the fields by their binding names.
    sr::Class* klass = sr::ClassOf<FaceInfo>();
    ASSERT_NE(klass, nullptr);
    EXPECT_EQ(klass->fields.size(), 19u);
    EXPECT_NE(sr::FindMethod(klass, "get_tabWidth", 0), nullptr);
    EXPECT_EQ(sr::FindMethod(klass, "get_meanLine", 0), nullptr);
}

TEST_F(FaceInfoTest, BindingAttributesRefuseMissingNames)
{
    using namespace SedgeEngine;
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { sr::New<BindingNameAttribute>(static_cast<System::String*>(nullptr)); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { sr::New<BindingHeaderAttribute>(sr::Str("")); }));
    EXPECT_TRUE(sr::New<BindingFreeFunctionAttribute>(sr::Str("Curve::Create"))->m_FlagB);
    EXPECT_EQ(sr::ToUtf8(sr::New<BindingDeclarationAttribute>(sr::Str("AABB"))->m_Declaration), "struct AABB;");
    EXPECT_EQ(sr::ToUtf8(InvariantText::Format(sr::Str("{0:F2}"), sr::Box(1.5f))), "1.50");
}
}
}
