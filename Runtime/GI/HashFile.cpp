/*
 * Stores and loads GI data as files named by hash, one file per object, with the kind of object in
 * the extension. The typed readers and writers go through two shared helpers that build the path,
 * open the file, run a callback over a SedgeGeoStream and close the file again. The stream keeps a
 * single buffer that serves either reading or writing at a time, so switching between the two
 * flushes or drops what it holds. Reading and writing must agree on extensions and solver variant
 * for a file to be found again.
 */
#include "Runtime/GI/HashFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/GI/ChartMask.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

// The first byte of the hash names a subfolder: a hash starting with bytes ab 01 and extension
// "vis" gives "ab/ab01....vis", with all 32 digits in the file name.
core::string HashFilePath(const Hash128& hash, const char* extension)
{
    char digits[33];
    // Each call writes two digits and a terminator; the next call overwrites that terminator, and
    // the last one lands in the 33rd char.
    for (int i = 0; i < 16; ++i)
        std::snprintf(digits + i * 2, 3, "%02hhx", hash.hashData.bytes[i]);
    core::string path(digits, 2);
    path += "/";
    path += digits;
    path += ".";
    path += extension;
    return path;
}

// Index -1 is an alias for 5 and gives "neo"; anything outside the table gives "nil", so the
// result is never null.
const char* SolverVariantName(int32_t index)
{
    static const char* const kNames[] = {"ref", "sse", "nil", "nil", "nil", "neo"};
    if (index == -1)
        index = 5;
    return index >= 0 && index <= 5 ? kNames[index] : "nil";
}

bool OpenHashFile(FileAccessor& file, const core::string& folder, const core::string& relativePath, bool quiet)
{
    core::string path = folder;
    path += "/";
    path += relativePath;
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    // An absolute folder is used as it is; any other path, or any path while there is no file
    // system instance, is resolved first.
    if (fileSystem == nullptr || !fileSystem->IsAbsolutePath(folder.c_str()))
        path = ResolveFileSystemPath(path.c_str());
    if (file.Open(path.c_str(), kReadPermission))
        return true;
    file.Close();
    if (!quiet)
        ErrorStringMsg("Failed opening GI file at relative path: '%s'. Absolute path: '%s'.\n", relativePath.c_str(),
            path.c_str());
    return false;
}

// ---- SedgeGeoStream -----------------------------------------------------------

size_t SedgeGeoStream::Read(void* destination, size_t size, size_t count)
{
    // Both factors are widened before multiplying, so the byte count is formed in 64 bits.
    const uint64_t n = uint64_t(size) * uint64_t(count);
    if (n == 0)
        return 0;
    if (m_Writing)
    {
        // Written bytes may exist only in the buffer, which reading is about to reuse, so they
        // have to reach the file first. If that fails, nothing is read.
        if (!Flush())
            return 0;
        m_Writing = false;
    }
    const auto inWindow = [&] {
        return m_Position >= m_WindowStart && m_Position + n <= m_WindowStart + m_WindowLength;
    };
    // Rounds down to a multiple of the window size, which must be a power of two for this mask to
    // work. With a window of 4096, position 5000 gives 4096.
    const uint64_t pageStart = m_Position & ~(kWindowSize - 1);
    // Loads a page only if the whole request lies in it. With a window of 4096, 6 bytes at 4090
    // end at 4095 and use page 0; 7 bytes end at 4096 in the next page and are read directly
    // below.
    if (!inWindow() && (m_Position + n - 1) / kWindowSize == m_Position / kWindowSize)
    {
        uint64_t delivered = 0;
        if (!m_File->ReadAt(pageStart, kWindowSize, m_Buffer, delivered))
        {
            m_WindowLength = 0;
            m_Ok = false;
            return 0;
        }
        m_WindowStart = pageStart;
        // Near the end of the file the page can be shorter than the window. A request past its end
        // then fails the next test and falls through to the direct read.
        m_WindowLength = delivered;
    }
    if (inWindow())
    {
        std::memcpy(destination, m_Buffer + (m_Position - m_WindowStart), size_t(n));
        m_Position += n;
        return count;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t left = n;
    // Reads straight into the destination for requests that cross a page or exceed the window. A
    // piece may deliver less than asked, and the loop carries on from there. If a later piece
    // fails, the result is 0 although the position has already moved past the pieces that arrived.
    while (left != 0)
    {
        uint64_t delivered = 0;
        const bool read = m_File->ReadAt(m_Position, std::min(left, kMaxPiece), out, delivered);
        m_Eof = true;
        // A piece that delivers nothing ends the read, failed or at the end of
        // the file: retrying would never finish.
        if (delivered == 0 || (!read && delivered == 0))
        {
            m_Ok = false;
            return 0;
        }
        m_Position += delivered;
        out += delivered;
        left -= delivered;
    }
    return count;
}

// While writing, the window may reach beyond the file's present size, so its buffered end counts
// too. A position at or past the end gives 0.
int64_t SedgeGeoStream::GetRemaining() const
{
    const uint64_t size = std::max(m_File->GetSize(), m_Writing ? m_WindowStart + m_WindowLength : 0);
    return m_Position < size ? int64_t(size - m_Position) : 0;
}

// Only the position changes; the next Read or Write decides whether the window still fits it.
bool SedgeGeoStream::SetPosition(int64_t position)
{
    m_Position = uint64_t(position);
    return true;
}

// Writes the buffered bytes out and empties the window. In read mode there is nothing to save, so
// the window is just dropped. The window is emptied even when the write fails, so those bytes are
// not tried again; the failure stays recorded in m_Ok.
bool SedgeGeoStream::Flush()
{
    if (!m_Writing || m_WindowLength == 0)
    {
        m_WindowLength = 0;
        return true;
    }
    uint64_t written = 0;
    const bool ok = m_File->WriteAt(m_WindowStart, m_WindowLength, m_Buffer, written);
    const bool complete = ok && written == m_WindowLength;
    m_WindowLength = 0;
    if (!complete)
        m_Ok = false;
    return complete;
}

size_t SedgeGeoStream::Write(const void* source, size_t size, size_t count)
{
    const uint64_t n = uint64_t(size) * uint64_t(count);
    if (!m_Writing)
    {
        // The window held read bytes: drop them.
        m_WindowLength = 0;
        m_WindowStart = m_Position;
        m_Writing = true;
    }
    // The window must stay one unbroken run of bytes. It is flushed and restarted when the new
    // data begins before it, would overflow it, or would leave a gap after its last byte.
    if (m_Position < m_WindowStart || m_Position + n > m_WindowStart + kWindowSize ||
        m_Position > m_WindowStart + m_WindowLength)
    {
        if (!Flush())
            return 0;
        m_WindowStart = m_Position;
    }
    if (n <= kWindowSize && m_Position + n <= m_WindowStart + kWindowSize && m_Position >= m_WindowStart &&
        m_Position <= m_WindowStart + m_WindowLength)
    {
        std::memcpy(m_Buffer + (m_Position - m_WindowStart), source, size_t(n));
        // Going back to overwrite must not shorten the window: with 100 bytes buffered, rewriting
        // the first 4 keeps the length at 100.
        m_WindowLength = std::max(m_WindowLength, m_Position + n - m_WindowStart);
        m_Position += n;
        return count;
    }
    // Data larger than the window goes straight to the file. The flush above has already written
    // the earlier bytes and left the window empty.
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t left = n;
    while (left != 0)
    {
        uint64_t written = 0;
        const bool ok = m_File->WriteAt(m_Position, std::min(left, kMaxPiece), in, written);
        if (written == 0 || (!ok && written == 0))
        {
            m_Ok = false;
            return 0;
        }
        m_Position += written;
        in += written;
        left -= written;
    }
    return count;
}

// ---- Typed readers ------------------------------------------------------------

namespace
{
// Passes the Geo library's error messages to the log; ReadHashFile installs it before each read.
void PostKitError(const char* message)
{
    ErrorString(message);
}

core::string VariantExtension(const char* kind, int32_t variant)
{
    core::string extension = kind;
    extension += ".";
    extension += SolverVariantName(variant);
    return extension;
}

// Opens the file, runs read over its stream and reports a failed read.
template<class Reader>
bool ReadHashFile(const core::string& folder, const Hash128& hash, const core::string& extension, bool quiet,
    Reader read)
{
    Geo::SetErrorHandler(&PostKitError);
    const core::string relativePath = HashFilePath(hash, extension.c_str());
    FileAccessor file;
    if (!OpenHashFile(file, folder, relativePath, quiet))
        return false;
    // The stream works on the open file, so its scope ends before the file is closed.
    bool ok;
    {
        SedgeGeoStream stream(file);
        ok = read(stream);
    }
    file.Close();
    if (!ok && !quiet)
        ErrorStringMsg("Failed reading from: '%s'.\n", relativePath.c_str());
    return ok;
}

// For readers that return a new object, or null on failure. If the file does not open, the
// callback never runs and out keeps its old value, so callers should start with a null pointer. An
// object that out already pointed to is overwritten, not released.
template<class T, class ReadObject>
bool ReadObjectFile(T*& out, const core::string& folder, const Hash128& hash, const core::string& extension, bool quiet,
    ReadObject readObject)
{
    return ReadHashFile(folder, hash, extension, quiet, [&](Geo::IGeoStream& stream) {
        out = readObject(stream);
        return out != nullptr;
    });
}
}

bool ReadInputWorkspaceFile(Geo::InputWorkspace*& out, const core::string& folder, const Hash128& hash,
    int32_t variant, bool quiet)
{
    return ReadObjectFile(out, folder, hash, VariantExtension("iws", variant), quiet,
        [](Geo::IGeoStream& s) { return Geo::ReadInputWorkspace(s, Geo::kReadAllBlocks); });
}

// The extension carries no solver variant, so the variant argument is ignored; the other readers
// with an unnamed int32_t do the same.
bool ReadVisibilityFile(Geo::GeoDataBlock*& out, const core::string& folder, const Hash128& hash, int32_t, bool quiet)
{
    return ReadObjectFile(out, folder, hash, "vis", quiet, [](Geo::IGeoStream& s) { return Geo::ReadVisibilityData(s); });
}

bool ReadSystemCoreFile(Geo::RadSystemCore*& out, const core::string& folder, const Hash128& hash, int32_t variant,
    bool quiet)
{
    return ReadObjectFile(out, folder, hash, VariantExtension("rsc", variant), quiet,
        [](Geo::IGeoStream& s) { return Geo::ReadRadSystemCore(s, Geo::kRadSystemCoreRuntimeMask); });
}

bool ReadMaterialDataFile(Geo::ClusterAlbedoWorkspaceMaterialData*& out, const core::string& folder,
    const Hash128& hash, int32_t, bool quiet)
{
    return ReadObjectFile(out, folder, hash, "caw", quiet,
        [](Geo::IGeoStream& s) { return Geo::ReadClusterAlbedoWorkspaceMaterialData(s); });
}

bool ReadProbeSetCoreFile(Geo::RadProbeSetCore*& out, const core::string& folder, const Hash128& hash,
    int32_t variant, bool quiet)
{
    return ReadObjectFile(out, folder, hash, VariantExtension("rpc", variant), quiet,
        [](Geo::IGeoStream& s) { return Geo::ReadRadProbeSetCore(s, Geo::kReadAllBlocks); });
}

bool ReadAlbedoTextureFile(Geo::GeoRGBXTexture*& out, const core::string& folder, const Hash128& hash, int32_t,
    bool quiet)
{
    // This object reads itself from the stream, so it is allocated first and deleted again if the
    // read fails. The caller gets either a filled texture it owns or null.
    return ReadHashFile(folder, hash, "rgb", quiet, [&](Geo::IGeoStream& stream) {
        Geo::GeoRGBXTexture* texture = new Geo::GeoRGBXTexture();
        if (!texture->Read(stream))
        {
            delete texture;
            out = nullptr;
            return false;
        }
        out = texture;
        return true;
    });
}

bool ReadChartMaskFile(ChartMask*& out, const core::string& folder, const Hash128& hash, int32_t, bool quiet)
{
    return ReadHashFile(folder, hash, "ecm", quiet, [&](Geo::IGeoStream& stream) {
        // Created empty, since the size is not known until the mask has been read.
        ChartMask* mask = ChartMask::Create(0, 0);
        if (mask == nullptr || !mask->Read(stream))
        {
            ChartMask::Destroy(mask);
            out = nullptr;
            return false;
        }
        out = mask;
        return true;
    });
}

bool ReadProbePositionsFile(ProbeSetPositions*& out, const core::string& folder, const Hash128& hash, int32_t,
    bool quiet)
{
    return ReadHashFile(folder, hash, "pos", quiet, [&](Geo::IGeoStream& stream) {
        ProbeSetPositions* positions = new ProbeSetPositions(kMemDynamicArray);
        if (!ReadProbePositions(stream, *positions))
        {
            delete positions;
            out = nullptr;
            return false;
        }
        out = positions;
        return true;
    });
}

// The layout is a 4-byte count followed by 16 bytes per entry. If reading the entries fails, the
// array is already resized but not filled, so the caller must discard it, as
// ReadProbePositionsFile does.
bool ReadProbePositions(Geo::IGeoStream& stream, ProbeSetPositions& positions)
{
    uint32_t count = 0;
    if (stream.Read(&count, 4, 1) != 1)
        return false;
    // The entries must be in the stream before the array is sized for them.
    const int64_t remaining = stream.GetRemaining();
    // With 32 bytes left, a count of 2 passes and a count of 3 needs 48 and is refused. The
    // product is taken in 64 bits, so a large count cannot wrap around. A negative remaining size
    // skips the check.
    if (remaining >= 0 && int64_t(count) * 16 > remaining)
        return false;
    positions.resize_uninitialized(count);
    return count == 0 || stream.Read(positions.data(), 16, count) == count;
}

// Mirrors ReadProbePositions: three probes take 4 + 3 * 16 = 52 bytes, and an empty set is just
// the count.
bool WriteProbePositions(Geo::IGeoStream& stream, const ProbeSetPositions& positions)
{
    const uint32_t count = uint32_t(positions.size());
    return stream.Write(&count, 4, 1) == 1 && (count == 0 || stream.Write(positions.data(), 16, count) == count);
}

// Frees the objects the record owns, then resets it so that no freed pointer stays behind.
void GISystemFiles::Release()
{
    Geo::Release(inputWorkspace);
    Geo::Release(visibility);
    Geo::Release(systemCore);
    delete albedoTexture;
    ChartMask::Destroy(chartMask);
    Geo::Release(materialData);
    *this = GISystemFiles();
}

// On false the record can still hold the objects that did load, and the caller has to release
// them.
bool ReadSystemFiles(const core::string& folder, const Hash128& hash, GISystemFiles& record)
{
    // Every reader runs, whatever the ones before gave.
    bool ok = ReadInputWorkspaceFile(record.inputWorkspace, folder, hash);
    ok &= ReadVisibilityFile(record.visibility, folder, hash);
    ok &= ReadSystemCoreFile(record.systemCore, folder, hash);
    ok &= ReadAlbedoTextureFile(record.albedoTexture, folder, hash);
    ok &= ReadChartMaskFile(record.chartMask, folder, hash);
    ok &= ReadMaterialDataFile(record.materialData, folder, hash);
    return ok;
}

namespace
{
template<class Writer>
bool WriteHashFile(const core::string& folder, const Hash128& hash, const core::string& extension, Writer write)
{
    const core::string path = folder + "/" + HashFilePath(hash, extension.c_str());
    // The path holds at least the two slashes added while joining it, so the search always finds
    // one. The part before the last slash is the hash's subfolder, which may not exist yet.
    const size_t slash = path.rfind('/');
    if (!CreateDirectoryRecursive(path.substr(0, slash)))
        return false;
    FileAccessor file;
    if (!file.Open(path.c_str(), kWritePermission))
        return false;
    bool ok;
    {
        SedgeGeoStream stream(file);
        // The last bytes may still sit in the stream's window, so success needs the flush as well,
        // and it must happen before the file closes.
        ok = write(stream) && stream.Flush();
    }
    file.Close();
    return ok;
}
}

// An incomplete record is refused before any file is touched. The files are then written in turn
// up to the first failure, and those already written stay on disk.
bool WriteSystemFiles(const core::string& folder, const Hash128& hash, const GISystemFiles& record)
{
    if (record.inputWorkspace == nullptr || record.visibility == nullptr || record.systemCore == nullptr ||
        record.albedoTexture == nullptr || record.chartMask == nullptr || record.materialData == nullptr)
        return false;
    // Gives "neo", hence "iws.neo" and "rsc.neo". Readers find these files when asked for variant
    // -1 or 5.
    const char* const variant = SolverVariantName(-1);
    auto withVariant = [variant](const char* kind) { return core::string(kind) + "." + variant; };
    return WriteHashFile(folder, hash, withVariant("iws"),
                         [&](Geo::IGeoStream& s) { return Geo::WriteInputWorkspace(s, *record.inputWorkspace); }) &&
           WriteHashFile(folder, hash, "vis",
                         [&](Geo::IGeoStream& s) { return Geo::WriteVisibilityData(s, *record.visibility); }) &&
           WriteHashFile(folder, hash, withVariant("rsc"),
                         [&](Geo::IGeoStream& s) { return Geo::WriteRadSystemCore(s, *record.systemCore); }) &&
           WriteHashFile(folder, hash, "rgb", [&](Geo::IGeoStream& s) { return record.albedoTexture->Write(s); }) &&
           WriteHashFile(folder, hash, "ecm", [&](Geo::IGeoStream& s) { return record.chartMask->Write(s); }) &&
           WriteHashFile(folder, hash, "caw", [&](Geo::IGeoStream& s) {
               return Geo::WriteClusterAlbedoWorkspaceMaterialData(s, *record.materialData);
           });
}

// Both files share the hash and differ only in extension; the positions are written only after the
// core succeeded.
bool WriteProbeSetFiles(const core::string& folder, const Hash128& hash, const Geo::RadProbeSetCore& core,
                        const ProbeSetPositions& positions)
{
    return WriteHashFile(folder, hash, VariantExtension("rpc", -1),
                         [&](Geo::IGeoStream& s) { return Geo::WriteRadProbeSetCore(s, core); }) &&
           WriteHashFile(folder, hash, "pos", [&](Geo::IGeoStream& s) { return WriteProbePositions(s, positions); });
}
