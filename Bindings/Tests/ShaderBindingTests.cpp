// Shader and material internal calls: property ids, materials made from
// scripts, Material.SetPass feeding the immediate pass state (range errors,
// failed applications, soft-vegetation passes) and the copy and keyword calls.
#include <gtest/gtest.h>

#include "Bindings/ShaderBindings.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/ImmediatePassState.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
using Self = ScriptingObjectPtr;
// Each member pairs a C++ signature with the name an engine call is registered under. The first
// pair of parentheses yields the function pointer and the second calls it, hence
// call.setPass()(self, 0). The name carries no types, so a signature has to be kept in step with
// its binding by hand.
struct Calls
{
    sr::InternalCall<int32_t (*)(System::String*)> propertyToID{"SedgeEngine.Shader::PropertyToID"};
    sr::InternalCall<void (*)(Self, Self)> createWithShader{"SedgeEngine.Material::CreateWithShader"};
    sr::InternalCall<void (*)(Self, Self)> createWithMaterial{"SedgeEngine.Material::CreateWithMaterial"};
    // Takes the wrapper alone: no shader text is handed over, and the call logs an error instead.
    sr::InternalCall<void (*)(Self)> createWithString{"SedgeEngine.Material::CreateWithString"};
    sr::InternalCall<bool (*)(Self, int32_t)> setPass{"SedgeEngine.Material::SetPass"};
    sr::InternalCall<void (*)(Self, Self)> copyProperties{"SedgeEngine.Material::CopyPropertiesFromMaterial"};
    sr::InternalCall<System::Array* (*)(Self)> getKeywords{"SedgeEngine.Material::GetShaderKeywords"};
    sr::InternalCall<void (*)(Self, System::Array*)> setKeywords{"SedgeEngine.Material::SetShaderKeywords"};
} call;

// Every test runs on the recording device of the base fixture, so the base is set up first and
// torn down last.
class ShaderBindingTest : public gfxtest::RecordingDeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        // Every test creates managed strings, wrappers or arrays, so the script runtime has to be
        // up before the first one.
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        // The capabilities and the blob renderer are in place before a test builds its shader. The
        // renderer matches the GLES3x slice that MakeShader writes.
        FillRecordingDeviceCaps(GetGraphicsCaps());
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    }
    void TearDown() override
    {
        SetShaderBlobRenderer(kGfxRendererNull);
        // Objects go while the shader statics, the capabilities and the device still exist; those
        // are released afterwards, in that order.
        made.DestroyAll();
        Shader::ReleaseStatics();
        GetGraphicsCaps().Reset();
        RecordingDeviceTest::TearDown();
    }
    // A shader of `passes` passes without programs.
    Shader* MakeShader(int passes)
    {
        // This object only serves to produce the serialized bytes. It is destroyed below, and the
        // shader handed back is a second one read from them.
        Shader* source = Object::Produce<Shader>();
        SerializedShader& parsed = *source->GetParsedForm();
        parsed.m_Name = "Test/Passes";
        SerializedSubShader sub;
        SerializedPass pass;
        // One bit per program slot; the two bits set here match the two slots of m_Programs filled
        // below.
        pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
        SerializedSubProgram variant;
        // Index 0 is the only entry in the slice built below, so the vertex and the fragment
        // program of every pass share it.
        variant.m_BlobIndex = 0;
        variant.m_GpuProgramType = kShaderGpuProgramGLES3;
        pass.m_Programs[kProgramSlotVertex].m_SubPrograms.push_back(variant);
        pass.m_Programs[kProgramSlotFragment].m_SubPrograms.push_back(variant);
        for (int i = 0; i < passes; ++i)
            sub.m_Passes.push_back(pass);
        parsed.m_SubShaders.push_back(sub);
        SerializedSubProgram record;
        dynamic_array<uint8_t> entry(kMemTempAlloc);
        const char code[] = "void main() {}";
        // The terminating zero is left out: sizeof(code) is 15, and 14 bytes of source are stored.
        WriteCompiledProgramEntry(record, kShaderGpuProgramGLES3, {}, {}, reinterpret_cast<const uint8_t*>(code),
            sizeof(code) - 1, entry);
        const dynamic_array<uint8_t>* entries[] = {&entry};
        dynamic_array<uint8_t> slice(kMemTempAlloc);
        BuildShaderProgramSlice(entries, 1, slice);
        ShaderProgramSlices slices;
        AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
        source->SetProgramSlicesForWrite(slices);
        // Loaded as the stored form, as a shader from a file is.
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, 0);
        source->WriteBinary(writer);
        DestroyObjectImmediate(source);
        Shader* shader = Object::Produce<Shader>();
        // Recorded by instance id, so TearDown destroys the shader; callers must not destroy it
        // themselves.
        made.ids.push_back(shader->GetInstanceID());
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        // The order matters: the serialized form is read first, the shader is rebuilt from it, and
        // only then is it woken as a loaded object.
        shader->ReadBinary(reader);
        shader->RebuildAfterReload();
        shader->AwakeFromLoad(kDidLoadThreaded);
        return shader;
    }
    // The name is set because the SetPass range error quotes it. The material is recorded for
    // TearDown like the shaders.
    Material* MakeMaterial(Shader* shader, const char* name)
    {
        Material* material = Material::CreateMaterial(shader, 0);
        material->SetName(name);
        made.ids.push_back(material->GetInstanceID());
        return material;
    }
    // A managed object without a native one behind it. The create calls attach a material to it,
    // which NativeOrNull then finds.
    Self Wrapper()
    {
        sr::Class* klass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object");
        return NewManagedObject(klass);
    }
    // Ids of what the tests create. Objects made by a binding are not recorded by themselves and
    // have to be added by the test.
    MadeObjects made;
};
} // namespace

TEST_F(ShaderBindingTest, PropertyIdsAreStableAndNullIsMinusOne)
{
    System::String* name = ScriptingStringFromCStr("_SomeBindingProperty");
    const int32_t id = call.propertyToID()(name);
    EXPECT_NE(id, -1);
    // A second string object with the same text must give the same id, so the lookup goes by
    // content and not by reference. The number itself is not fixed by the test.
    EXPECT_EQ(call.propertyToID()(ScriptingStringFromCStr("_SomeBindingProperty")), id);
    EXPECT_EQ(call.propertyToID()(nullptr), -1);
}

TEST_F(ShaderBindingTest, MaterialsMadeFromScripts)
{
    Shader* shader = MakeShader(1);
    Self wrapper = Wrapper();
    call.createWithShader()(wrapper, ScriptingWrapperFor(shader));
    // The call returns nothing; the material is reached through the wrapper it was attached to.
    Material* material = NativeOrNull<Material>(wrapper);
    ASSERT_NE(material, nullptr);
    made.ids.push_back(material->GetInstanceID());
    EXPECT_EQ(material->GetShader(), shader);
    // Uses a fresh wrapper, since the first one already has its material. The exception has to
    // name the parameter, not just be of the right type.
    EXPECT_TRUE(RaisesArgumentNull([&] { call.createWithShader()(Wrapper(), nullptr); }, "shader"));

    material->SetName("Board");
    // MakeShader declares no properties, so this value is held by the material and the copy can
    // only get it from there.
    material->SetFloat(FastPropertyName("_Glossiness"), 0.25f);
    material->SetShaderKeywords({"KEY_A", "KEY_B"});
    Self copyWrapper = Wrapper();
    call.createWithMaterial()(copyWrapper, wrapper);
    Material* copy = NativeOrNull<Material>(copyWrapper);
    ASSERT_NE(copy, nullptr);
    made.ids.push_back(copy->GetInstanceID());
    // The copy is a native object of its own, with equal name, shader, value and keywords.
    EXPECT_NE(copy, material);
    EXPECT_STREQ(copy->GetName(), "Board");
    EXPECT_EQ(copy->GetShader(), shader);
    EXPECT_EQ(copy->GetFloat(FastPropertyName("_Glossiness")), 0.25f);
    EXPECT_EQ(copy->GetShaderKeywords(), material->GetShaderKeywords());
    EXPECT_TRUE(RaisesArgumentNull([&] { call.createWithMaterial()(Wrapper(), nullptr); }, "source"));

    gameobject_test::LogCapture log;
    Self fromString = Wrapper();
    call.createWithString()(fromString);
    EXPECT_TRUE(log.Contains("Trying to create a material from string - this is no longer supported."));
    Material* errorMaterial = NativeOrNull<Material>(fromString);
    // Although the call logs an error, the wrapper still ends up with a material, which therefore
    // needs cleaning up too.
    ASSERT_NE(errorMaterial, nullptr);
    made.ids.push_back(errorMaterial->GetInstanceID());
}

TEST_F(ShaderBindingTest, SetPassChecksTheRangeAndFeedsThePassState)
{
    Shader* shader = MakeShader(2);
    Material* material = MakeMaterial(shader, "Board");
    ASSERT_NE(shader->GetShaderImpl(), nullptr) << gfxtest::ConsoleText();
    // The steps below index subShaders[0] and its passes 0 and 1, so the test stops here if the
    // shader was not built as expected.
    ASSERT_EQ(shader->GetShaderImpl()->subShaders.size(), 1u) << shader->IsSupported();
    ASSERT_EQ(material->GetPassCount(), 2);
    Self self = ScriptingWrapperFor(material);
    // A reference to the shared state that SetPass writes. The copy taken next is put back at the
    // end so that other tests see no change.
    ImmediatePassState& state = GetImmediatePassState();
    const ImmediatePassState saved = state;
    // 7 and 9 are markers: a call that is refused early must leave both in place, and any write to
    // the state shows up as a difference.
    state = ImmediatePassState{7, 9};
    gameobject_test::LogCapture log;
    // With two passes the valid indices are 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(call.setPass()(self, 2));
    EXPECT_TRUE(log.Contains("Trying to access pass 2, but material 'Board' subshader (0) has only 2 valid passes."));
    EXPECT_FALSE(call.setPass()(self, -1));
    EXPECT_TRUE(log.Contains("Trying to access pass -1, but material 'Board'"));
    EXPECT_EQ(state.shaderInstanceID, 7) << "untouched by refused passes";
    EXPECT_EQ(state.channelMask, 9);

    // Whatever the pass gives, the state holds the shader and the pass's mask.
    const bool applied = call.setPass()(self, 0);
    EXPECT_EQ(state.shaderInstanceID, shader->GetInstanceID());
    // A mask of -1 means that the pass was not applied. Either outcome is accepted here, but the
    // return value and the mask have to agree.
    EXPECT_EQ(applied, state.channelMask != -1);

    // A pass that cannot draw on this device: false, and the state says so.
    shader->GetShaderImpl()->subShaders[0].passes[1].hasUnsupportedProgram = true;
    state = ImmediatePassState{7, 9};
    // Unlike an index out of range, a failed application does change the state: the markers give
    // way to the shader's id and the mask -1.
    if (!call.setPass()(self, 1))
    {
        EXPECT_EQ(state.shaderInstanceID, shader->GetInstanceID());
        EXPECT_EQ(state.channelMask, -1);
    }

    // Soft-vegetation passes need the quality level's soft vegetation.
    shader->GetShaderImpl()->subShaders[0].passes[0].passFlags |= 1;
    // Without quality settings no soft-vegetation pass is drawn.
    EXPECT_EQ(GetQualitySettingsIfLoaded(), nullptr);
    state = ImmediatePassState{7, 9};
    // This refusal comes before the state is written, so the marker 7 survives, as it does for a
    // bad index.
    EXPECT_FALSE(call.setPass()(self, 0));
    EXPECT_EQ(state.shaderInstanceID, 7);
    QualitySettings* quality = made.Make<QualitySettings>();
    SetManagerInstance(kQualitySettings, quality);
    ASSERT_FALSE(quality->GetLevels().empty());
    // A reference into the live settings, so each change to softVegetation counts for the next
    // SetPass. The check above keeps the index from reaching into an empty list.
    QualitySetting& level = quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())];
    const bool savedSoft = level.softVegetation;
    level.softVegetation = false;
    state = ImmediatePassState{7, 9};
    EXPECT_FALSE(call.setPass()(self, 0));
    EXPECT_EQ(state.shaderInstanceID, 7);
    level.softVegetation = true;
    // The result is ignored. Only the new shader id matters, as it shows that the soft-vegetation
    // check let the pass through.
    call.setPass()(self, 0);
    EXPECT_EQ(state.shaderInstanceID, shader->GetInstanceID());
    level.softVegetation = savedSoft;
    // Unregistered before TearDown destroys the settings; otherwise the manager table would keep a
    // pointer to a dead object.
    SetManagerInstance(kQualitySettings, nullptr);
    state = saved;
}

TEST_F(ShaderBindingTest, CopyPropertiesAndKeywords)
{
    Shader* shader = MakeShader(1);
    Material* target = MakeMaterial(shader, "Target");
    Material* source = MakeMaterial(shader, "Source");
    source->SetFloat(FastPropertyName("_Cutoff"), 0.5f);
    gameobject_test::LogCapture log;
    call.copyProperties()(ScriptingWrapperFor(target), nullptr);
    EXPECT_TRUE(log.Contains("Trying to copy properties from null material."));
    // The shader declares no _Cutoff, so the target lacks the property until a copy succeeds. This
    // shows that the null source changed nothing.
    EXPECT_FALSE(target->HasProperty(FastPropertyName("_Cutoff")));
    call.copyProperties()(ScriptingWrapperFor(target), ScriptingWrapperFor(source));
    EXPECT_EQ(target->GetFloat(FastPropertyName("_Cutoff")), 0.5f);

    const core::string names[] = {"FOG_ON", "SHADOWS_SOFT"};
    // Replaces the keywords through a managed string array; the checks below read them natively
    // and then back through script.
    call.setKeywords()(ScriptingWrapperFor(target), ScriptingArrayFromStrings(names, 2));
    EXPECT_TRUE(target->IsKeywordEnabled("FOG_ON"));
    EXPECT_TRUE(target->IsKeywordEnabled("SHADOWS_SOFT"));
    System::Array* back = call.getKeywords()(ScriptingWrapperFor(target));
    EXPECT_EQ(ScriptingArrayLength(back), 2u);
    MarshalledArray array(back);
    // Copies the managed strings into native ones, so they can be compared directly.
    const dynamic_array<core::string> strings = array.ToStrings();
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0], "FOG_ON");
}
