// Renderer animation bindings: material-slot paths (negative slots refused),
// material property paths and their attribute words, reads from overrides or
// materials, writes into the renderer's overrides, and the generic
// receive-shadows and sorting-order properties.
#include <gtest/gtest.h>

#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RendererAnimationBinding.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Turns animation curve paths into renderer bindings and checks what those bindings read and
// write. A path goes through GenerateBinding, which packs the slot or property into a
// GenericBinding's attribute word; BindValue ties that to a renderer as a BoundCurve, and the
// value calls work through the curve. The slot and material property bindings are built directly
// in the tests, while the generic one comes from the binding cache, so its test also depends on
// registration. The factories add instance ids to the fixture's created list.
struct RendererAnimationBindingTest : texturetest::TextureDeviceTest
{
    Renderer* MakeRenderer(int materials)
    {
        const char* components[] = {"MeshRenderer"};
        GameObject& go = CreateGameObject("Animated", components, 1);
        created.push_back(go.GetInstanceID());
        Renderer* renderer = go.QueryComponent<Renderer>();
        renderer->SetMaterialCount(materials);
        return renderer;
    }
    Material* MakeMaterial()
    {
        Material* material = Material::CreateMaterial(nullptr, 0);
        created.push_back(material->GetInstanceID());
        return material;
    }
    // The generic binding is returned even when the path is refused, so ok has to be read before
    // its attribute means anything. The object-reference flag goes in both in the struct and as an
    // argument, so the two agree.
    GenericBinding Generate(const IAnimationBinding& binding, const char* path, bool pptr, bool& ok)
    {
        GenericBinding generic;
        generic.isPPtrCurve = pptr;
        ok = binding.GenerateBinding(core::string(path), pptr, generic);
        return generic;
    }
};
} // namespace

TEST_F(RendererAnimationBindingTest, MaterialSlotPaths)
{
    RendererAnimationBinding binding;
    // slot is compared just for rows that bind, so the 0 in a refused row is filler. The attribute
    // is unsigned: a slot of -1 let through would turn into 4294967295, and -2147483648 is the
    // lowest 32-bit int, whose negation does not fit. The other refusals are a float curve, a
    // missing closing bracket and a different array name.
    struct Case
    {
        const char* path;
        bool pptr;
        bool binds;
        uint32_t slot;
    } const cases[] = {
        {"m_Materials.Array.data[2]", true, true, 2},
        {"m_Materials.Array.data[0]", true, true, 0},
        {"m_Materials.Array.data[]", true, true, 0}, // an empty number reads as 0
        {"m_Materials.Array.data[1]", false, false, 0},
        {"m_Materials.Array.data[-1]", true, false, 0},
        {"m_Materials.Array.data[-2]", true, false, 0},
        {"m_Materials.Array.data[-2147483648]", true, false, 0},
        {"m_Materials.Array.data[3", true, false, 0},
        {"m_Material.Array.data[3]", true, false, 0},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        const GenericBinding generic = Generate(binding, c.path, c.pptr, ok);
        EXPECT_EQ(ok, c.binds) << c.path;
        if (ok)
        {
            EXPECT_EQ(generic.attribute, c.slot) << c.path;
        }
    }
}

TEST_F(RendererAnimationBindingTest, MaterialSlotWritesOnlyExistingSlots)
{
    RendererAnimationBinding binding;
    Renderer* renderer = MakeRenderer(2);
    Material* material = MakeMaterial();
    bool ok = false;
    BoundCurve slot1, slot2;
    // Binding does not check the slot against the material count: slot 2 of a two-slot renderer
    // still reports the Material type. The count matters later, when a value is written or read.
    ASSERT_EQ(binding.BindValue(*renderer, Generate(binding, "m_Materials.Array.data[1]", true, ok), slot1),
        Material::GetTypeStatic());
    ASSERT_EQ(binding.BindValue(*renderer, Generate(binding, "m_Materials.Array.data[2]", true, ok), slot2),
        Material::GetTypeStatic());
    // A negative slot written by hand into a stored binding does not bind either.
    GenericBinding negative;
    negative.isPPtrCurve = 1;
    // The attribute becomes 0xFFFFFFFB. No path is parsed here, so BindValue itself has to refuse
    // it, which it does by returning a null type.
    negative.attribute = uint32_t(-5);
    BoundCurve refused;
    EXPECT_EQ(binding.BindValue(*renderer, negative, refused), nullptr);

    // Slots 0 and 1 exist. A write to slot 2 is dropped without growing the list, and reading it
    // back gives 0.
    binding.SetPPtrValue(slot2, material->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
    EXPECT_EQ(binding.GetPPtrValue(slot2), 0);
    binding.SetPPtrValue(slot1, material->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialID(1), material->GetInstanceID());
    EXPECT_EQ(binding.GetPPtrValue(slot1), material->GetInstanceID());
    // A slot curve carries an object id, so reading it as a float gives 0 even though the slot is
    // filled.
    EXPECT_EQ(binding.GetFloatValue(slot1), 0.0f);
}

TEST_F(RendererAnimationBindingTest, MaterialPropertyAttributeWords)
{
    RendererMaterialAnimationBinding binding;
    typedef RendererMaterialAnimationBinding B;
    // Names are compared as hashes cut to kIdMask, since bits outside the mask carry the component
    // and the kind of property.
    const uint32_t color = GetPropertyNameHash("_Color") & B::kIdMask;
    // The component index starts at bit 28: r is 0, y is 1, a and w are 3, so .a adds 3 << 28 =
    // 0x30000000. kColorBit tells the rgba letters from xyzw, and a path without a component is a
    // float and gets kFloatBit. Refused are an unknown letter, two letters, an empty component, an
    // object-reference curve and a wrong or absent prefix.
    struct Case
    {
        const char* path;
        bool pptr;
        bool binds;
        uint32_t attribute;
    } const cases[] = {
        {"material._Color.a", false, true, color | B::kColorBit | (3u << 28)},
        {"material._Color.r", false, true, color | B::kColorBit},
        {"material._Color.y", false, true, color | (1u << 28)},
        {"material._MainTex_ST.w", false, true, (GetPropertyNameHash("_MainTex_ST") & B::kIdMask) | (3u << 28)},
        {"material._Glossiness", false, true, (GetPropertyNameHash("_Glossiness") & B::kIdMask) | B::kFloatBit},
        {"material._Color.q", false, false, 0},
        {"material._Color.rg", false, false, 0},
        {"material._Color.", false, false, 0},
        {"material._Glossiness", true, false, 0},
        {"materials._Color.r", false, false, 0},
        {"_Color.r", false, false, 0},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        const GenericBinding generic = Generate(binding, c.path, c.pptr, ok);
        EXPECT_EQ(ok, c.binds) << c.path;
        if (ok)
        {
            EXPECT_EQ(generic.attribute, c.attribute) << c.path;
        }
    }
    // The name has an id even when the component was refused.
    bool ok = false;
    Generate(binding, "material._NeverSeenBefore.q", false, ok);
    // The lookup takes the masked hash, the same form an attribute word stores, so a name can be
    // found again from a stored binding.
    EXPECT_EQ(FastPropertyName::FindByNameHash(GetPropertyNameHash("_NeverSeenBefore") & B::kIdMask),
        FastPropertyName("_NeverSeenBefore"));
}

TEST_F(RendererAnimationBindingTest, ReadsMaterialsUntilOverriddenThenTheOverrides)
{
    RendererMaterialAnimationBinding binding;
    Renderer* renderer = MakeRenderer(2);
    Material* first = MakeMaterial();
    Material* second = MakeMaterial();
    second->SetFloat(FastPropertyName("_Glossiness"), 0.75f);
    second->SetVector(FastPropertyName("_MainTex_ST"), Vector4f(1, 2, 3, 4));
    // Slot 0 gets a material on which neither property was set, so the reads below have to go past
    // it to the second one.
    renderer->SetMaterial(first->GetInstanceID(), 0);
    renderer->SetMaterial(second->GetInstanceID(), 1);

    bool ok = false;
    BoundCurve gloss, offsetW, colorB;
    ASSERT_NE(binding.BindValue(*renderer, Generate(binding, "material._Glossiness", false, ok), gloss), nullptr);
    ASSERT_NE(binding.BindValue(*renderer, Generate(binding, "material._MainTex_ST.w", false, ok), offsetW), nullptr);
    ASSERT_NE(binding.BindValue(*renderer, Generate(binding, "material._Color.b", false, ok), colorB), nullptr);
    // Binding replaces the name hash with the property's index, so the id bits of a bound curve
    // are in a different form from those of the GenericBinding it came from.
    EXPECT_EQ(RendererMaterialAnimationBinding::BoundAttribute(gloss) & RendererMaterialAnimationBinding::kIdMask,
        uint32_t(FastPropertyName("_Glossiness").index));
    EXPECT_EQ(binding.GetFloatValue(gloss), 0.75f);
    EXPECT_EQ(binding.GetFloatValue(offsetW), 4.0f);
    EXPECT_EQ(binding.GetFloatValue(colorB), 0.0f) << "no material has it";
    // Reading must not create an override sheet, because once one exists the materials are no
    // longer asked.
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);

    // The component write comes first, so it runs while there is no sheet and has to bring one
    // into being.
    binding.SetFloatValue(offsetW, 9.0f);
    binding.SetFloatValue(gloss, 0.25f);
    const ShaderPropertySheet* overrides = renderer->GetCustomProperties();
    ASSERT_NE(overrides, nullptr);
    EXPECT_EQ(binding.GetFloatValue(offsetW), 9.0f);
    EXPECT_EQ(binding.GetFloatValue(gloss), 0.25f);
    // The sheet is read directly, because the curve would show just w. The material's (1, 2, 3, 4)
    // is not copied in, so animating w alone turns x, y and z into 0 for this renderer.
    const int index = overrides->FindPropertyIndex(FastPropertyName("_MainTex_ST"), kShaderPropVector);
    ASSERT_GE(index, 0);
    EXPECT_EQ(overrides->GetVector(index), Vector4f(0, 0, 0, 9)) << "a missing vector starts at zero";
    // Once there are overrides, what they lack reads 0 (materials are not asked).
    EXPECT_EQ(binding.GetFloatValue(colorB), 0.0f);
    EXPECT_EQ(second->GetFloat(FastPropertyName("_Glossiness")), 0.75f) << "the material is untouched";
    const uint32_t hash = overrides->GetContentHash();
    binding.SetFloatValue(gloss, 0.5f);
    EXPECT_NE(renderer->GetCustomProperties()->GetContentHash(), hash) << "the hash follows the values";
}

TEST_F(RendererAnimationBindingTest, GenericPropertiesThroughTheRegisteredBinding)
{
    ASSERT_NE(GetAnimationInterface(), nullptr);
    GenericAnimationBindingCache& cache = GetGenericAnimationBindingCache();
    ASSERT_NE(cache.GetIAnimationBinding(kRendererBinding), nullptr);
    ASSERT_NE(cache.GetIAnimationBinding(kRendererMaterialBinding), nullptr);
    IAnimationBinding* generic = cache.GetIAnimationBinding(kRendererGenericPropertyBinding);
    ASSERT_NE(generic, nullptr);

    Renderer* renderer = MakeRenderer(1);
    bool ok = false;
    BoundCurve order, shadows;
    const GenericBinding orderBinding = Generate(*generic, "m_SortingOrder", false, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(orderBinding.isIntCurve, 1);
    generic->BindValue(*renderer, orderBinding, order);
    // The value calls reach the renderer through targetObject, which the test sets itself, after
    // BindValue and before the first write.
    order.targetObject = renderer;
    generic->BindValue(*renderer, Generate(*generic, "m_ReceiveShadows", false, ok), shadows);
    shadows.targetObject = renderer;

    // Rounding goes to the nearest integer with halves going up, as floor(value + 0.5): 2.5 gives
    // 3, -2.5 gives floor(-2) = -2 and -2.6 gives floor(-2.1) = -3. The result is cut to 16 bits
    // without clamping, so 40000 wraps to 40000 - 65536 = -25536.
    const struct
    {
        float value;
        int16_t stored;
    } orders[] = {{2.5f, 3}, {-2.5f, -2}, {-2.6f, -3}, {40000.0f, -25536}, {0.49f, 0}, {-0.5f, 0}};
    for (const auto& c : orders)
    {
        generic->SetFloatValue(order, c.value);
        EXPECT_EQ(renderer->GetSortingOrder(), c.stored) << c.value;
        // A read returns the stored order, not the curve's value, so 2.5 comes back as 3.
        // AnimatedSortingOrder must convert exactly as the setter does.
        EXPECT_EQ(generic->GetFloatValue(order), float(c.stored));
        EXPECT_EQ(AnimatedSortingOrder(c.value), c.stored);
    }

    // The flag goes on when the value is far enough from zero in either direction: 0.0005 counts
    // as off, -0.5 as on. A read gives exactly 0 or 1.
    generic->SetFloatValue(shadows, 0.0005f);
    EXPECT_FALSE(renderer->GetReceiveShadows());
    EXPECT_EQ(generic->GetFloatValue(shadows), 0.0f);
    generic->SetFloatValue(shadows, -0.5f);
    EXPECT_TRUE(renderer->GetReceiveShadows());
    EXPECT_EQ(generic->GetFloatValue(shadows), 1.0f);
}
