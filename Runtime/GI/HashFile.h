#pragma once
// The GI data files of a scene: one per system or probe set and kind of data,
// named after the 128-bit hash of the system or probe set. Opening, the
// buffered stream the GI kit reads through, and the typed readers.
#include <cstdint>

#include "Platform/Enlighten/GeoData.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/Hash128.h"

class FileAccessor;
struct ChartMask;

typedef dynamic_array<Vector4f> ProbeSetPositions;

// "xx/<32 hex digits>.<extension>", the digits two per byte in memory order.
core::string HashFilePath(const Hash128& hash, const char* extension);
// "ref", "sse", "nil", "nil", "nil", "neo" by index; -1 is "neo", past 5 "nil".
const char* SolverVariantName(int32_t index);

// Opens folder + "/" + relativePath for reading; posts an error unless quiet.
bool OpenHashFile(FileAccessor& file, const core::string& folder, const core::string& relativePath, bool quiet);

// A read-write stream over an open file with one 4,096-byte window.
class SedgeGeoStream : public Geo::IGeoStream
{
public:
    static constexpr uint64_t kWindowSize = 4096;
    static constexpr uint64_t kMaxPiece = 0x20000000;

    explicit SedgeGeoStream(FileAccessor& file) : m_File(&file) {}

    size_t Read(void* destination, size_t size, size_t count) override;
    int64_t GetRemaining() const override;
    int64_t GetPosition() const override { return int64_t(m_Position); }
    bool SetPosition(int64_t position) override;
    bool IsEof() const override { return m_Eof; }
    bool IsOk() const override { return m_Ok; }
    size_t Write(const void* source, size_t size, size_t count) override;
    // Writes the pending window bytes; a stream that writes calls it before it goes.
    bool Flush();

    uint64_t GetWindowStart() const { return m_WindowStart; }
    uint64_t GetWindowLength() const { return m_WindowLength; }

private:
    FileAccessor* m_File;
    bool m_Ok = true;
    bool m_Eof = false;
    bool m_Writing = false;
    uint64_t m_Position = 0;
    uint64_t m_WindowStart = 0;
    uint64_t m_WindowLength = 0;
    uint8_t m_Buffer[kWindowSize];
};

// The typed readers: the object in out on success (out is left alone when the
// file is missing, and null when it could not be read).
bool ReadInputWorkspaceFile(Geo::InputWorkspace*& out, const core::string& folder, const Hash128& hash,
    int32_t variant = -1, bool quiet = false);
bool ReadVisibilityFile(Geo::GeoDataBlock*& out, const core::string& folder, const Hash128& hash,
    int32_t variant = -1, bool quiet = false);
bool ReadSystemCoreFile(Geo::RadSystemCore*& out, const core::string& folder, const Hash128& hash,
    int32_t variant = -1, bool quiet = false);
bool ReadAlbedoTextureFile(Geo::GeoRGBXTexture*& out, const core::string& folder, const Hash128& hash,
    int32_t variant = -1, bool quiet = false);
bool ReadChartMaskFile(ChartMask*& out, const core::string& folder, const Hash128& hash, int32_t variant = -1,
    bool quiet = false);
bool ReadMaterialDataFile(Geo::ClusterAlbedoWorkspaceMaterialData*& out, const core::string& folder,
    const Hash128& hash, int32_t variant = -1, bool quiet = false);
bool ReadProbeSetCoreFile(Geo::RadProbeSetCore*& out, const core::string& folder, const Hash128& hash,
    int32_t variant = -1, bool quiet = false);
bool ReadProbePositionsFile(ProbeSetPositions*& out, const core::string& folder, const Hash128& hash,
    int32_t variant = -1, bool quiet = false);

// The six files of a system.
struct GISystemFiles
{
    Geo::InputWorkspace* inputWorkspace = nullptr;
    Geo::GeoDataBlock* visibility = nullptr;
    Geo::RadSystemCore* systemCore = nullptr;
    Geo::GeoRGBXTexture* albedoTexture = nullptr;
    ChartMask* chartMask = nullptr;
    Geo::ClusterAlbedoWorkspaceMaterialData* materialData = nullptr;

    // Releases every object held.
    void Release();
};

// Reads all six, in the order iws, vis, rsc, rgb, ecm, caw; true only when
// every one succeeded (the others are filled all the same).
bool ReadSystemFiles(const core::string& folder, const Hash128& hash, GISystemFiles& record);
// Writes all six where ReadSystemFiles finds them (folders made); false when an
// object is missing or a file cannot be written.
bool WriteSystemFiles(const core::string& folder, const Hash128& hash, const GISystemFiles& record);

// The two files of a probe set where ReadProbeSetCoreFile and
// ReadProbePositionsFile find them (folders made).
bool WriteProbeSetFiles(const core::string& folder, const Hash128& hash, const Geo::RadProbeSetCore& core,
                        const ProbeSetPositions& positions);

// The probe positions: a count, then count entries of four floats.
bool ReadProbePositions(Geo::IGeoStream& stream, ProbeSetPositions& positions);
bool WriteProbePositions(Geo::IGeoStream& stream, const ProbeSetPositions& positions);
