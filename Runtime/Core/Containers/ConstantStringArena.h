#pragma once
// While one lives on a thread, that thread's ConstantString heap copies of short
// names are carved from the arena's shared blocks instead of one allocation each:
// a loaded file's thousands of names. Each copy keeps its own count and header;
// a block goes when the arena has moved on and the last name in it is released,
// on whichever thread, so a name may outlive the arena, its object and its file.
// Arenas nest; the innermost one carves.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

class ConstantStringArena
{
public:
    explicit ConstantStringArena(MemLabelId label = kMemString);
    ~ConstantStringArena();
    ConstantStringArena(const ConstantStringArena&) = delete;
    ConstantStringArena& operator=(const ConstantStringArena&) = delete;

    // The calling thread's innermost arena, null when none.
    static ConstantStringArena* Current();
    // Room for the two header fields, length characters and the NUL; null for a
    // label of its own, a long name or a failed block (the caller allocates).
    char* Carve(size_t length, MemLabelId label);

private:
    void LetGoOfBlock();

    MemLabelId m_Label;
    char* m_Block = nullptr;
    size_t m_Used = 0;
    int32_t m_Carved = 0;
    ConstantStringArena* m_Outer;
};
