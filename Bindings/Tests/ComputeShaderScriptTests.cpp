// Kernel lookup by name from script code: the index of a kernel the running
// device's variant has, ArgumentException for any other name, and the
// null-receiver exception for a destroyed shader.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "ScriptAPI/CoreModule/ComputeShader.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Builds a two-kernel compute shader in memory, gets its script wrapper and looks kernels up by
// name through it. A known name gives the kernel's position in the variant; an unknown one gives
// both a script exception and a console error. The last step destroys the native shader while the
// script still holds the wrapper.
class ComputeShaderScriptTest : public gfxtest::RecordingDeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    // A shader with two kernels for the running device.
    ComputeShader* MakeShader()
    {
        ComputeShader* shader = Object::Produce<ComputeShader>();
        shader->SetName("Blur");
        ComputeShaderVariant variant;
        // Renderer and level are taken from the running device so that this variant is the one
        // chosen for it.
        variant.targetRenderer = device->GetRenderer();
        variant.targetLevel = GetGraphicsCaps().openGLESLevel; // OpenGL-family renderers choose by level
        for (const char* name : {"CSMain", "CSOther"})
        {
            ComputeShaderKernel kernel;
            kernel.name = FastPropertyName::PropertyToID(name);
            kernel.code.push_back(1);
            // The order of insertion sets the index: CSMain becomes 0 and CSOther 1.
            variant.kernels.push_back(kernel);
        }
        shader->GetVariants().push_back(variant);
        // Called last, so the shader wakes with its variant already in the list.
        shader->AwakeFromLoad(kDidLoadThreaded);
        return shader;
    }
};

TEST_F(ComputeShaderScriptTest, FindKernelAnswersTheIndexOrRaises)
{
    ComputeShader* shader = MakeShader();
    // Proves the variant was picked; without it, failed lookups below would say nothing about
    // names.
    ASSERT_EQ(2, shader->GetKernelCount());
    auto* script = static_cast<S::ComputeShader*>(ScriptingWrapperFor(shader));
    ASSERT_NE(nullptr, script);
    ASSERT_EQ(sr::ClassOf<S::ComputeShader>(), script->GetClass());
    struct Case
    {
        // The lower-case csmain entry pins down that matching is case-sensitive.
        const char* name; // null: a null string
        int32_t index;    // -1: raises
    } cases[] = {{"CSMain", 0}, {"CSOther", 1}, {"csmain", -1}, {"Missing", -1}, {"", -1}, {nullptr, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        System::String* name = c.name ? sr::Str(c.name) : nullptr;
        if (c.index >= 0)
        {
            EXPECT_EQ(c.index, script->FindKernel(name));
            continue;
        }
        // Stays in place if nothing is thrown, and so fails the message comparison.
        std::string message = "(none)";
        try
        {
            script->FindKernel(name);
        }
        catch (const sr::ScriptException& e)
        {
            auto* argument = e.As<System::ArgumentException>();
            message = argument ? sr::ToUtf8(argument->get_Message()) : "(other exception)";
        }
        // A null name is reported like an empty one, as Kernel '' not found.
        const std::string shown = c.name ? c.name : "";
        EXPECT_EQ("Kernel '" + shown + "' not found.", message);
        EXPECT_TRUE(console.Contains("Kernel '" + shown + "' not found")); // the engine's own error
    }
    DestroyObjectImmediate(shader);
    // CSMain was found earlier, so only the destroyed shader can cause this exception.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { script->FindKernel(sr::Str("CSMain")); }));
}
}
