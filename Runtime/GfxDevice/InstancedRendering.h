#pragma once
// The pools for the intermediate renderer objects of instanced and indirect mesh
// draws. Both exist from the runtime initialisation to the clean-up; null outside.
class MemoryPool;

enum { kIntermediateRendererBlockSize = 328 };

MemoryPool* GetInstancedMeshIntermediateRendererPool();
MemoryPool* GetIndirectMeshIntermediateRendererPool();
