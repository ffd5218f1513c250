// Mesh upload: a static mesh of 1M vertices (position, normal, uv0: 32 bytes a
// vertex) with 1.5M 32-bit indices uploaded through the OpenGL ES device (Mesa
// llvmpipe) by Mesh::UpdateGpuBuffers, against the same vertex
// and index bytes into two buffers allocated once, glBufferSubData per upload
// (ratio = direct time / ours).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Benchmarks/BenchGLESDevice.h"
#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Times two ways of getting one mesh's bytes to the GPU and prints how they compare. BigMesh
// builds the mesh on its first call and hands the same one to both benchmarks, so they upload
// identical data through the same device. Each loop waits for the GPU inside the timed region, so
// the times cover finished uploads and not just queued commands. main runs both, reads the results
// back by benchmark name, then tears down.
constexpr uint32_t kVertices = 1u << 20;
// The square of this must equal kVertices (1024 * 1024 = 1 << 20), because BigMesh indexes its
// arrays by y * kGrid + x.
constexpr uint32_t kGrid = 1024; // kGrid x kGrid vertices

Mesh* BigMesh()
{
    static Mesh* mesh = nullptr;
    if (mesh != nullptr)
        return mesh;
    InitializeEngineNoGraphics();
    mesh = Object::Produce<Mesh>();
    std::vector<Vector3f> positions(kVertices), normals(kVertices, Vector3f(0, 0, 1));
    std::vector<float> uv(size_t(kVertices) * 2);
    for (uint32_t y = 0; y < kGrid; ++y)
        for (uint32_t x = 0; x < kGrid; ++x)
        {
            const uint32_t v = y * kGrid + x;
            positions[v] = Vector3f(float(x), float(y), 0);
            uv[v * 2] = float(x) / kGrid;
            uv[v * 2 + 1] = float(y) / kGrid;
        }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetUv(0, uv.data(), 2, kVertices);
    std::vector<uint32_t> indices;
    indices.reserve(size_t(kGrid - 1) * (kGrid - 1) * 6 / 2);
    // Steps by two rows, so every other strip of quads is filled: 512 strips of 1023 quads, 6
    // indices each, make 3,142,656 indices.
    for (uint32_t y = 0; y + 1 < kGrid; y += 2)
        for (uint32_t x = 0; x + 1 < kGrid; ++x)
        {
            const uint32_t v = y * kGrid + x;
            // Two triangles per quad sharing the diagonal: for v = 0 they are 0, 1, 1025 and 0,
            // 1025, 1024. The highest index, 1048575, does not fit 16 bits.
            for (uint32_t i : {v, v + 1, v + kGrid + 1, v, v + kGrid + 1, v + kGrid})
                indices.push_back(i);
        }
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, false, 0);
    return mesh;
}

void OurMeshUpload(benchmark::State& state)
{
    GfxDeviceGLES& device = BenchGLESDevice();
    Mesh* mesh = BigMesh();
    for (auto _ : state)
    {
        // Static meshes get new buffers on every upload of changed data.
        mesh->SetChannelsDirty(mesh->GetChannelMask(), true);
        mesh->UpdateGpuBuffers(&device);
        device.WaitForGPU();
    }
    // m_IndexBuffer holds raw bytes, so its size needs no scaling by index width.
    state.SetBytesProcessed(int64_t(state.iterations()) *
        int64_t(mesh->GetVertexData().GetDataSize() + mesh->GetSharedData().m_IndexBuffer.size()));
}
BENCHMARK(OurMeshUpload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void DirectBufferUpload(benchmark::State& state)
{
    GfxDeviceGLES& device = BenchGLESDevice();
    Mesh* mesh = BigMesh();
    const VertexData& vd = mesh->GetVertexData();
    // References into the mesh's own data, not copies, so the mesh must stay alive and unchanged
    // while the loop runs.
    const dynamic_array<uint8_t>& indices = mesh->GetSharedData().m_IndexBuffer;
    ApiGLES& api = device.GetApi();
    // The best direct case: storage allocated once, each upload one glBufferSubData per buffer.
    GLuint names[2] = {0, 0};
    api.glGenBuffers(2, names);
    api.glBindBuffer(GL_ARRAY_BUFFER, names[0]);
    // A null pointer reserves storage without filling it, which keeps allocation out of the timed
    // loop.
    api.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vd.GetDataSize()), nullptr, GL_STATIC_DRAW);
    api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[1]);
    api.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size()), nullptr, GL_STATIC_DRAW);
    for (auto _ : state)
    {
        api.glBindBuffer(GL_ARRAY_BUFFER, names[0]);
        api.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vd.GetDataSize()), vd.GetDataPtr());
        api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[1]);
        api.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(indices.size()), indices.data());
        device.WaitForGPU();
    }
    // The function is entered again for each repetition and generates new names each time, so
    // these are released here.
    api.glDeleteBuffers(2, names);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(vd.GetDataSize() + indices.size()));
}
BENCHMARK(DirectBufferUpload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("OurMeshUpload"), direct = reporter.RealTimeNs("DirectBufferUpload");
    // Needs both times, as dividing by a missing one would be meaningless. Above 1 means ours is
    // faster: 12 ms direct against 10 ms ours gives 1.20x.
    if (ours > 0 && direct > 0)
        std::printf("\nMesh upload, %u vertices + %zu indices: ours %.2f ms, direct glBufferSubData %.2f ms, ratio %.2fx\n",
            kVertices, size_t(BigMesh()->GetSharedData().GetIndexCount()), ours / 1e6, direct / 1e6, direct / ours);
    benchmark::Shutdown();
    // The mesh goes before the device is shut down. BigMesh keeps its old pointer, so nothing may
    // call it after this.
    if (Mesh* mesh = BigMesh())
        DestroyObjectImmediate(mesh);
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    return 0;
}
