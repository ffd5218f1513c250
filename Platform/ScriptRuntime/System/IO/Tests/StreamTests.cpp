/*
 * Checks the memory and file streams and the file, folder and path helpers through the classes
 * scripts use. The expected values follow from byte patterns written earlier in the same test, so
 * changing one write shifts the later positions and sums. The two tests that touch the disk work
 * below the fixture's folder and stop at once if it is not valid. Misuse is checked by the type of
 * script exception it raises.
 */
#include "Platform/ScriptRuntime/System/IO/Stream.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

using namespace System::IO;

class StreamTest : public ScriptRuntimeTest
{
protected:
    TestFolder folder;
    System::String* Item(const char* name) { return sr::Str(folder.Item(name).c_str()); }
};

TEST_F(StreamTest, MemoryStreamGrowsSeeksAndReadsBack)
{
    auto* stream = sr::New<MemoryStream>();
    uint8_t data[600];
    for (int i = 0; i < 600; ++i)
        data[i] = static_cast<uint8_t>(i);
    stream->WriteBytes(data, 600);
    EXPECT_EQ(stream->get_Length(), 600);
    // 100 before the end of 600 bytes is index 500, whose stored byte wrapped to 500 - 256 = 244.
    stream->Seek(-100, SeekOrigin::End);
    EXPECT_EQ(stream->ReadByte(), 500 % 256);
    stream->set_Position(610); // writing past the end fills the gap with zeros
    stream->WriteByte(7);
    EXPECT_EQ(stream->get_Length(), 611);
    auto* bytes = stream->ToArray();
    EXPECT_EQ((*bytes)[605], 0);
    EXPECT_EQ((*bytes)[610], 7);
    stream->set_Position(609);
    uint8_t tail[8] = {};
    // Position 609 of 611 leaves two bytes, so a request for eight returns 2 and the next single
    // read reports the end as -1.
    EXPECT_EQ(stream->ReadBytes(tail, 8), 2);
    EXPECT_EQ(stream->ReadByte(), -1);

    // A stream laid over a two-byte array cannot grow, so the third write must raise.
    auto* fixed = sr::New<MemoryStream>(sr::Array<uint8_t>::New(2), true);
    fixed->WriteByte(1);
    fixed->WriteByte(2);
    EXPECT_TRUE(ScriptRaises<System::NotSupportedException>([&] { fixed->WriteByte(3); }));
    fixed->Close();
    EXPECT_TRUE(ScriptRaises<System::ObjectDisposedException>([&] { fixed->ReadByte(); }));
}

TEST_F(StreamTest, FileStreamBuffersReadsWritesAndSeeks)
{
    ASSERT_TRUE(folder.IsValid());
    System::String* path = Item("data.bin");
    auto* out = sr::New<FileStream>(path, FileMode::Create, FileAccess::ReadWrite, FileShare::None, 16);
    uint8_t block[100];
    for (int i = 0; i < 100; ++i)
        block[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 5; ++i)
        out->WriteByte(static_cast<uint8_t>(200 + i));
    out->WriteBytes(block, 100); // larger than the buffer
    EXPECT_EQ(out->get_Position(), 105);
    EXPECT_EQ(out->get_Length(), 105);
    // Index 2 holds 200 + 2. Reading it moves the position to 3, so the next write replaces 203
    // with 99, which is checked after reopening.
    out->Seek(2, SeekOrigin::Begin);
    EXPECT_EQ(out->ReadByte(), 202);
    out->WriteByte(99); // a write after a read lands at the read position
    out->Flush(true);
    out->Close();

    auto* in = sr::New<FileStream>(path, FileMode::Open, FileAccess::Read, FileShare::Read, 8);
    uint8_t all[120] = {};
    EXPECT_EQ(in->ReadBytes(all, 120), 105);
    EXPECT_EQ(all[3], 99);
    // The block starts behind the five single bytes, so index 55 holds block[50].
    EXPECT_EQ(all[5 + 50], 50);
    EXPECT_TRUE(ScriptRaises<System::NotSupportedException>([&] { in->WriteByte(1); }));
    in->Close();

    EXPECT_TRUE(ScriptRaises<FileNotFoundException>([&] { sr::New<FileStream>(Item("absent"), FileMode::Open); }));
    EXPECT_TRUE(ScriptRaises<System::UnauthorizedAccessException>([&] { sr::New<FileStream>(sr::Str(folder.Path().c_str()), FileMode::Open); }));
    // The file written above still exists, and CreateNew must refuse it.
    EXPECT_TRUE(ScriptRaises<IOException>([&] { sr::New<FileStream>(path, FileMode::CreateNew); }));
}

TEST_F(StreamTest, FileMoveReplacesAndFoldersAreMade)
{
    ASSERT_TRUE(folder.IsValid());
    System::String* deep = Item("a/b/c");
    Directory::CreateDirectory(deep);
    EXPECT_TRUE(Directory::Exists(deep));
    System::String* target = Path::Combine(deep, sr::Str("file.dat"));
    System::String* temp = Path::Combine(deep, sr::Str("file.dat.tmp"));
    auto* first = sr::Array<uint8_t>::New(1);
    (*first)[0] = 1;
    File::WriteAllBytes(target, first);
    auto* second = sr::Array<uint8_t>::New(2);
    File::WriteAllBytes(temp, second);
    // The refused move must leave both files in place, because the next call moves the same pair
    // with replacing turned on.
    EXPECT_TRUE(ScriptRaises<IOException>([&] { File::Move(temp, target); }));
    File::Move(temp, target, true);
    EXPECT_FALSE(File::Exists(temp));
    // The old target had one byte, so a length of 2 proves that the moved content replaced it.
    EXPECT_EQ(File::ReadAllBytes(target)->get_Length(), 2);
    File::Delete(target);
    File::Delete(target); // already gone: no error
    EXPECT_FALSE(File::Exists(target));
    EXPECT_EQ(sr::ToUtf8(Path::GetFileName(target)), "file.dat");
    EXPECT_EQ(sr::ToUtf8(Path::GetDirectoryName(target)), sr::ToUtf8(deep));
}
