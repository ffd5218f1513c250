// The checking layer between the device and GL: each fault it is there to see
// is made once through a real device's entry points and must be reported, and
// calls within bounds pass with their bytes reaching GL unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/GfxDevice/opengles/ValidateGLES.h"

using glestest::DeviceFixture;

namespace
{
// The report hook is a plain function pointer with no context argument, so the reports have to
// live in a static. The list outlasts each test and has no lock.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> s_Reports;
    return s_Reports;
}

void Collect(const char* text)
{
    Reports().push_back(text);
}

// Installs the checking layer over a real device and starts the test with no reports and no
// pending GL errors. Constructing it is what clears the shared list, so it must come before the
// first call under test.
struct ValidatedDevice
{
    DeviceFixture fixture{kShellRenderingAPIGLES32, 16, 16};
    // Refers into fixture, so it has to be declared after it: members are initialised in order of
    // declaration.
    ApiGLES& gl = fixture.Api();
    ValidatedDevice()
    {
        ValidateGLES::Install(gl);
        ValidateGLES::SetReportHook(&Collect);
        Reports().clear();
        // glGetError hands out one flag per call, so it is read until none is left. An error
        // remaining from device creation would otherwise be blamed on the test's first call.
        while (gl.glGetError() != GL_NO_ERROR)
        {
        }
    }
    // The destructor body runs before fixture is destroyed, so the device is torn down with the
    // hook already removed.
    ~ValidatedDevice() { ValidateGLES::SetReportHook(nullptr); }

    // The new buffer stays bound to target. The tests count on this, as their later calls reach
    // the buffer through the target and use the name just for the expected text. With null data
    // the contents are undefined.
    GLuint MakeBuffer(GLenum target, size_t size, const void* data = nullptr)
    {
        GLuint name = 0;
        gl.glGenBuffers(1, &name);
        gl.glBindBuffer(target, name);
        gl.glBufferData(target, GLsizeiptr(size), data, GL_DYNAMIC_DRAW);
        return name;
    }
    // The reports so far that contain `text`.
    size_t Count(const std::string& text) const
    {
        // Counts reports and not occurrences: a report that contains the text twice adds one.
        size_t n = 0;
        for (const std::string& r : Reports())
            n += r.find(text) != std::string::npos;
        return n;
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& r : Reports())
            all += r + "\n";
        return all;
    }
};

// The buffer starts as 256 sevens, is changed through two mappings and is then read back through a
// third, so the layer must neither lose nor alter bytes on the way.
TEST(ValidateGLES, CallsWithinBoundsPassAndTheirBytesReachGL)
{
    ValidatedDevice v;
    ASSERT_TRUE(ValidateGLES::IsInstalled());
    const uint64_t before = ValidateGLES::GetCheckedCallCount();
    std::vector<uint8_t> start(256, 7);
    const GLuint buffer = v.MakeBuffer(GL_ARRAY_BUFFER, start.size(), start.data());
    // An explicit-flush range written and flushed in two parts, then a whole-range map.
    uint8_t* p = static_cast<uint8_t*>(
        v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 64, 128, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 128; ++i)
        p[i] = uint8_t(i);
    // Flush offsets count from the start of the mapping and not of the buffer: these two calls
    // cover buffer bytes 64 to 191.
    v.gl.glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 64);
    v.gl.glFlushMappedBufferRange(GL_ARRAY_BUFFER, 64, 64);
    EXPECT_TRUE(v.gl.glUnmapBuffer(GL_ARRAY_BUFFER));
    // One byte is written and no invalidate flag is given, so the other 255 must keep their
    // contents through this map and unmap.
    p = static_cast<uint8_t*>(v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 256, GL_MAP_WRITE_BIT));
    ASSERT_NE(nullptr, p);
    p[255] = 99;
    EXPECT_TRUE(v.gl.glUnmapBuffer(GL_ARRAY_BUFFER));
    const uint8_t* r = static_cast<const uint8_t*>(v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 256, GL_MAP_READ_BIT));
    ASSERT_NE(nullptr, r);
    // Byte 255 holds 99, bytes 64 to 191 hold their offset in the first mapping (byte 100 holds
    // 36), and the others still hold 7.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i == 255 ? 99 : i >= 64 && i < 192 ? i - 64 : 7, int(r[i])) << i;
    v.gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    // Queries of several values reach the caller whole.
    v.gl.glViewport(1, 2, 3, 4);
    // Filled with -1 so that a value the query fails to write cannot pass for a correct one.
    GLint viewport[4] = {-1, -1, -1, -1};
    v.gl.glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(1, viewport[0]);
    EXPECT_EQ(4, viewport[3]);
    v.gl.glDeleteBuffers(1, &buffer);
    // Fourteen GL calls were made since `before`; a rise of more than ten shows that they went
    // through the layer.
    EXPECT_GT(ValidateGLES::GetCheckedCallCount(), before + 10);
    EXPECT_TRUE(Reports().empty()) << v.All();
}

TEST(ValidateGLES, WritesOutsideAMappedRangeAreReported)
{
    ValidatedDevice v;
    v.MakeBuffer(GL_ARRAY_BUFFER, 256);
    uint8_t* p = static_cast<uint8_t*>(v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 100, GL_MAP_WRITE_BIT));
    ASSERT_NE(nullptr, p);
    // The buffer has 256 bytes, so the overrun stays within its storage and is wrong solely with
    // respect to the 100 mapped bytes. The report is due at the unmap.
    std::memset(p, 1, 104);  // four bytes too many
    v.gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    EXPECT_EQ(1u, v.Count("4 bytes past the end of the mapped range [0, +100)")) << v.All();

    p = static_cast<uint8_t*>(v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 16, 64, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
    ASSERT_NE(nullptr, p);
    // Two bytes before the range, which is offset 14 of the buffer and again inside its storage.
    p[-2] = 5;
    v.gl.glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 80);  // past the range too
    v.gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    // At least one, because both the flush and the unmap are occasions to notice the damage.
    EXPECT_GE(v.Count("bytes before the mapped range [16, +64)"), 1u) << v.All();
    EXPECT_EQ(1u, v.Count("flushes [0, +80) of a mapped range of 64 bytes")) << v.All();
}

TEST(ValidateGLES, AWriteThroughTheStalePointerOfAnUnmappedRangeIsReported)
{
    ValidatedDevice v;
    const GLuint buffer = v.MakeBuffer(GL_ARRAY_BUFFER, 64);
    uint8_t* stale = static_cast<uint8_t*>(v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 64, GL_MAP_WRITE_BIT));
    ASSERT_NE(nullptr, stale);
    v.gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    stale[10] = 1;
    // Unmapped ranges are looked at every so many maps and unmaps, and before their memory goes.
    for (int i = 0; i < 70; ++i)
    {
        // Seventy rounds make 140 maps and unmaps, enough to reach the periodic look at old
        // ranges. The count of exactly one below also requires that later looks do not repeat the
        // report.
        v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 64, GL_MAP_WRITE_BIT);
        v.gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    EXPECT_EQ(1u, v.Count("bytes [10, 10] of a mapped range of buffer " + std::to_string(buffer) + " were written after its unmap"))
        << v.All();
}

TEST(ValidateGLES, RangesPastABuffersStorageAreReported)
{
    ValidatedDevice v;
    const GLuint a = v.MakeBuffer(GL_COPY_READ_BUFFER, 64);
    const GLuint b = v.MakeBuffer(GL_COPY_WRITE_BUFFER, 32);
    std::vector<uint8_t> bytes(64, 3);
    // 32 + 48 ends at 80, past the 64 bytes.
    v.gl.glBufferSubData(GL_COPY_READ_BUFFER, 32, 48, bytes.data());
    EXPECT_EQ(1u, v.Count("writes [32, +48) of buffer " + std::to_string(a) + " of 64 bytes")) << v.All();
    // The source range fits its 64 bytes; the destination ends at 8 + 32 = 40, past its 32.
    v.gl.glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 8, 32);
    EXPECT_EQ(1u, v.Count("writes [8, +32) of buffer " + std::to_string(b) + " of 32 bytes")) << v.All();
    v.gl.glMapBufferRange(GL_COPY_WRITE_BUFFER, 16, 32, GL_MAP_WRITE_BIT);
    EXPECT_EQ(1u, v.Count("maps [16, +32) of buffer " + std::to_string(b) + " of 32 bytes")) << v.All();
    // GL refused the calls: the errors are reported once the caller moves on without reading them.
    v.gl.glFlush();
    EXPECT_GE(v.Count("raised GL_INVALID_VALUE (0x501), unread by the caller"), 1u) << v.All();

    const GLuint mapped = v.MakeBuffer(GL_ARRAY_BUFFER, 64);
    ASSERT_NE(nullptr, v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 64, GL_MAP_WRITE_BIT));
    // GL unmaps a buffer whose storage is specified anew, so the pointer from the map above dies
    // without an unmap call.
    v.gl.glBufferData(GL_ARRAY_BUFFER, 128, nullptr, GL_DYNAMIC_DRAW);
    EXPECT_EQ(1u, v.Count("re-specifies buffer " + std::to_string(mapped) + " while [0, +64) of it is mapped")) << v.All();
}

TEST(ValidateGLES, DrawsReachingPastTheirBuffersAreReported)
{
    ValidatedDevice v;
    GLuint vao = 0;
    v.gl.glGenVertexArrays(1, &vao);
    v.gl.glBindVertexArray(vao);
    const float vertices[4 * 3] = {};
    const GLuint vertexBuffer = v.MakeBuffer(GL_ARRAY_BUFFER, sizeof(vertices), vertices);
    v.gl.glEnableVertexAttribArray(0);
    v.gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 4};  // vertex 4 is past the four the buffer holds
    v.MakeBuffer(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices);
    // No program is current, so the reports below cannot depend on a shader reading the attribute.
    v.gl.glUseProgram(0);
    // Indices 0, 1 and 2 read 36 of the 48 bytes, so this draw must stay silent.
    v.gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(0u, v.Count("attribute 0 reads")) << v.All();
    const std::string pastTheBuffer = "attribute 0 reads [0, 60) of buffer " + std::to_string(vertexBuffer) + " of 48 bytes";
    // The byte offset 6 skips three 16-bit indices and draws 2, 3 and 4. Vertex 4 ends at 5 x 12 =
    // 60, past the 48 bytes.
    v.gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(6));
    EXPECT_EQ(1u, v.Count(pastTheBuffer)) << v.All();
    // The base vertex moves the same indices past the buffer.
    Reports().clear();
    // Indices 0, 1 and 2 plus the base 2 again reach vertex 4, hence the same text; the list was
    // cleared so that it can be counted afresh.
    v.gl.glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 2);
    EXPECT_EQ(1u, v.Count(pastTheBuffer)) << v.All();
    // Six 16-bit indices from byte 4 end at 16, past the 12 bytes of the index buffer.
    v.gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(4));
    EXPECT_EQ(1u, v.Count("reads indices [4, +12) of index buffer")) << v.All();
    Reports().clear();
    v.gl.glDrawArrays(GL_TRIANGLES, 2, 3);
    EXPECT_EQ(1u, v.Count("(vertex 4, stride 12)")) << v.All();
    v.gl.glBindVertexArray(0);
    v.gl.glDeleteVertexArrays(1, &vao);
}

TEST(ValidateGLES, PositionsAndUniformsThatAreNotFiniteAreReported)
{
    ValidatedDevice v;
    GLuint vao = 0;
    v.gl.glGenVertexArrays(1, &vao);
    v.gl.glBindVertexArray(vao);
    float vertices[3 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Float 4 is the y of vertex 1, with three floats to a vertex.
    vertices[4] = std::numeric_limits<float>::quiet_NaN();
    const GLuint buffer = v.MakeBuffer(GL_ARRAY_BUFFER, sizeof(vertices), vertices);
    v.gl.glEnableVertexAttribArray(0);
    v.gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    v.gl.glUseProgram(0);
    // Draws vertex 0 alone: a bad value in a vertex that the draw does not use must not be
    // reported.
    v.gl.glDrawArrays(GL_TRIANGLES, 0, 1);
    EXPECT_TRUE(Reports().empty()) << v.All();
    v.gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(1u, v.Count("attribute 0 of vertex 1 (buffer " + std::to_string(buffer) + ") holds nan")) << v.All();
    // A huge value mapped in later.
    float* mapped = static_cast<float*>(v.gl.glMapBufferRange(GL_ARRAY_BUFFER, 24, 12, GL_MAP_WRITE_BIT));
    ASSERT_NE(nullptr, mapped);
    // Offset 24 is where vertex 2 starts, so this is its z. The value is finite, yet the layer
    // reports this magnitude too, and it has to see bytes written through a mapping.
    mapped[2] = 3e30f;
    v.gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    v.gl.glDrawArrays(GL_TRIANGLES, 2, 1);
    EXPECT_EQ(1u, v.Count("attribute 0 of vertex 2 (buffer " + std::to_string(buffer) + ") holds 3e+30")) << v.All();
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 1};
    // With no program in use GL would refuse this call, but the values are still checked. Value 10
    // is the infinity on the diagonal of the third column.
    v.gl.glUniformMatrix4fv(0, 1, GL_FALSE, matrix);
    EXPECT_EQ(1u, v.Count("glUniformMatrix4fv: value 10 of 16 for location 0 is inf")) << v.All();
    v.gl.glBindVertexArray(0);
    v.gl.glDeleteVertexArrays(1, &vao);
}

TEST(ValidateGLES, UploadsOutsideTheLevelAndCallsWithoutTheContextAreReported)
{
    ValidatedDevice v;
    GLuint texture = 0;
    v.gl.glGenTextures(1, &texture);
    v.gl.glBindTexture(GL_TEXTURE_2D, texture);
    v.gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    // In x the region ends at 4 + 8 = 12, past the width of 8; in y it ends exactly at 8. The 256
    // bytes of pixels are more than the 128 needed, so the region is the one fault.
    v.gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(1u, v.Count("region (4, 4, 0) + (8 x 4 x 1) outside level 0 of 8 x 8")) << v.All();
    v.gl.glDeleteTextures(1, &texture);
    // GL ES itself accepts this and makes a new texture under the old name, so no GL error would
    // show the mistake.
    v.gl.glBindTexture(GL_TEXTURE_2D, texture);
    EXPECT_EQ(1u, v.Count("binds texture " + std::to_string(texture) + " after its deletion")) << v.All();

    // A thread without the context: GL would drop the call.
    std::thread other([&] { v.gl.glFlush(); });
    // Joining first means that the unlocked report list is not read while the other thread may be
    // adding to it.
    other.join();
    EXPECT_EQ(1u, v.Count("glFlush: called with no context current on this thread")) << v.All();
}
}
