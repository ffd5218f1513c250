// Compute buffers driven from script code on the recording device: creation and
// release, the checks of script writes and what reaches the device, and the
// counter copy's offset rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "ScriptAPI/CoreModule/ComputeBuffer.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace
{
namespace S = SedgeEngine;

// Runs script-side compute buffers against a device that logs its calls, so a test can check both
// what the script sees and what reached the device. A script write should end in either an
// exception or one logged upload, and a counter copy in either a console error, nothing, or one
// logged copy. Tests clear the log just before the calls they judge, because it is shared by
// everything done on the device. Buffers are released by hand at the end of each test.
class ComputeBufferScriptTest : public gfxtest::RecordingDeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }

    // Walks the engine's linked list of live buffers. The total may include buffers made
    // elsewhere, so callers compare it with a count taken earlier rather than with a fixed number.
    static int LiveBuffers()
    {
        int count = 0;
        for (ComputeBuffer* b = ComputeBuffer::GetFirstLive(); b != nullptr; b = b->GetNextLive())
            ++count;
        return count;
    }
};

// The message of the System.ArgumentException `body` raises; "" when it returns.
std::string ArgumentMessage(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        // As gives null for another exception type, and the placeholder text then fails the
        // caller's message check instead of letting the exception escape the test.
        auto* argument = e.As<System::ArgumentException>();
        return argument != nullptr ? sr::ToUtf8(argument->get_Message()) : "(other exception)";
    }
    return "";
}

TEST_F(ComputeBufferScriptTest, ScriptWritesAreCheckedAndOnlyFittingDataIsUploaded)
{
    auto* vec3 = sr::Array<S::Vector3>::New(1);
    auto* vec2x3 = sr::Array<S::Vector2>::New(3);
    auto* vec2x4 = sr::Array<S::Vector2>::New(4);
    auto* floats2 = sr::Array<float>::New(2);
    // The two sizes decide the cases below: wide holds 4 x 16 = 64 bytes, pair holds 2 x 16 = 32
    // bytes.
    auto* wide = sr::New<S::ComputeBuffer>(4, 16);
    auto* pair = sr::New<S::ComputeBuffer>(2, 16);
    // The buffer start counts elements of the script array, not buffer strides. With 8-byte
    // elements on pair, start 2 and count 2 give offset 2 x 8 = 16 and size 16, which ends exactly
    // at byte 32. Start 4 gives offset 32, already the end, so the same 16 bytes are refused.
    struct Case
    {
        const char* name;
        std::function<void()> write;
        const char* message; // null: succeeds
        const char* upload;  // the device line it leaves, or null
    } cases[] = {
        {"12-byte elements on stride 16", [&] { wide->SetData(vec3); },
            "ComputeBuffer.SetData() : One of C# data stride (12 bytes) and Compute Buffer stride (16 bytes) should be multiple of other.", nullptr},
        {"three 8-byte elements on stride 16", [&] { wide->SetData(vec2x3); },
            "ComputeBuffer.SetData() : Data size (24 bytes) is not integer multiple of Compute Buffer stride (16 bytes).", nullptr},
        {"four 8-byte elements fill two of stride 16", [&] { pair->SetData(vec2x4); }, nullptr, "offset=0 size=32"},
        {"two elements at the buffer's last two", [&] { pair->SetData(vec2x4, 0, 2, 2); }, nullptr, "offset=16 size=16"},
        {"start past the buffer's end", [&] { pair->SetData(vec2x4, 0, 4, 2); },
            "ComputeBuffer.SetData() : Accessing 16 bytes at offset 32 for Compute Buffer of size 32 bytes is not possible.", nullptr},
        {"count past the script array", [&] { wide->SetData(vec2x4, 2, 0, 4); }, "Bad indices/count arguments", nullptr},
        {"negative managed start", [&] { wide->SetData(vec2x4, -2, 0, 2); }, "Bad indices/count arguments", nullptr},
        // An element size larger than the array's own never reads past the array.
        {"claimed size past the array's bytes", [&] { pair->InternalSetData(floats2, 0, 0, 1, 16); },
            "Bad indices/count arguments", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        device->ClearLog();
        const std::string message = ArgumentMessage(c.write);
        // An empty message means the write returned normally. For a refused write the expected
        // text must be found, so a write that wrongly succeeds fails here too.
        if (c.message == nullptr)
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Checked for refused writes as well: an exception alone is not enough, the device must
        // have received nothing.
        const auto uploads = Lines("SetComputeBufferData");
        if (c.upload == nullptr)
            EXPECT_TRUE(uploads.empty());
        else
        {
            // Stops the test on a wrong count, since the next check reads the first entry.
            ASSERT_EQ(uploads.size(), 1u);
            EXPECT_NE(uploads[0].find(c.upload), std::string::npos) << uploads[0];
        }
    }
    wide->Release();
    pair->Release();
}

TEST_F(ComputeBufferScriptTest, TheScriptSideRejectsWhatItCannotHandOver)
{
    // A zero count and a zero stride are each refused while the other argument is valid.
    EXPECT_TRUE(Raises<System::ArgumentException>([] { sr::New<S::ComputeBuffer>(0, 4); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { sr::New<S::ComputeBuffer>(4, 0); }));
    auto* buffer = sr::New<S::ComputeBuffer>(4, 4);
    EXPECT_TRUE(RaisesArgumentNull([&] { buffer->SetData(nullptr); }, "data"));
    auto* strings = sr::Array<System::String*>::New(1);
    // The element type decides here: strings are references, so their array has no plain bytes to
    // upload.
    EXPECT_NE(ArgumentMessage([&] { buffer->SetData(strings); }).find("must be blittable"), std::string::npos);
    // A float array uploads length x 4 bytes.
    device->ClearLog();
    // 3 floats x 4 bytes = 12, less than the 16-byte buffer, so a partial write is accepted.
    buffer->SetData(sr::Array<float>::New(3));
    ASSERT_EQ(Lines("SetComputeBufferData").size(), 1u);
    EXPECT_NE(Lines("SetComputeBufferData")[0].find("size=12"), std::string::npos);
    buffer->Release();
}

TEST_F(ComputeBufferScriptTest, ReleasingFreesTheNativeBufferOnceAndLaterWritesRaise)
{
    const int before = LiveBuffers();
    auto* buffer = sr::New<S::ComputeBuffer>(2, 8, S::ComputeBufferType::Structured);
    ASSERT_NE(buffer->nativePtr, nullptr);
    EXPECT_EQ(LiveBuffers(), before + 1);
    buffer->Release();
    EXPECT_EQ(buffer->nativePtr, nullptr);
    EXPECT_EQ(LiveBuffers(), before);
    // A second Release and a direct DestroyBuffer must both do nothing once the native pointer is
    // null; the live count would show a second free.
    buffer->Release();
    S::ComputeBuffer::DestroyBuffer(buffer);
    EXPECT_EQ(LiveBuffers(), before);
    // Two 4-byte elements would have fitted the 16-byte buffer, so the missing native buffer is
    // the only reason to refuse. Both the internal call and the public one report it as a null
    // receiver argument.
    EXPECT_TRUE(RaisesArgumentNull([&] { buffer->InternalSetData(sr::Array<float>::New(2), 0, 0, 2, 4); }, "_sedge_self"));
    EXPECT_TRUE(RaisesArgumentNull([&] { buffer->SetData(sr::Array<float>::New(2)); }, "_sedge_self"));
}

TEST_F(ComputeBufferScriptTest, CounterCopiesNeedAFourByteAlignedOffset)
{
    auto* counter = sr::New<S::ComputeBuffer>(4, 4, S::ComputeBufferType::Counter);
    auto* plain = sr::New<S::ComputeBuffer>(4, 4);
    auto* args = sr::New<S::ComputeBuffer>(4, 4, S::ComputeBufferType::IndirectArguments);
    device->ClearLog();
    console.Clear();
    // 6 leaves a remainder of 2 when divided by 4, so the copy is dropped with a console error,
    // not an exception.
    S::ComputeBuffer::CopyCount(counter, args, 6);
    EXPECT_TRUE(console.Contains("dstOffsetBytes must be a multiple of 4"));
    EXPECT_TRUE(Lines("CopyBufferCounterValue").empty());
    // The offset is aligned this time, so only the source's type can stop the copy.
    S::ComputeBuffer::CopyCount(plain, args, 4); // no hidden counter to copy
    EXPECT_TRUE(Lines("CopyBufferCounterValue").empty());
    // The same offset with a real counter source goes through, which shows that the two empty
    // results above come from their own rules.
    S::ComputeBuffer::CopyCount(counter, args, 4);
    ASSERT_EQ(Lines("CopyBufferCounterValue").size(), 1u);
    EXPECT_NE(Lines("CopyBufferCounterValue")[0].find("offset=4"), std::string::npos);
    // A released side makes the copy a no-op.
    device->ClearLog();
    // Releasing the destination leaves a valid counter and an aligned offset, so the released
    // buffer alone explains the missing copy.
    plain->Release();
    S::ComputeBuffer::CopyCount(counter, plain, 4);
    EXPECT_TRUE(Lines("CopyBufferCounterValue").empty());
    counter->Release();
    args->Release();
}
}
