#pragma once
// A shader property name as a 32-bit id. Names are resolved once; later work
// compares ids only. The two top bits give the kind:
//   -1                       the unset name ("<noninit>")
//   00 | n                   counter id n, handed out by the name registry
//   01 | i, 10 | i, 11 | i   built-in vector, matrix and texture property i
// Ids are never reused while the program runs.
#include <cstdint>

struct FastPropertyName
{
    enum : uint32_t
    {
        kKindMask = 0xC0000000u,
        kIndexMask = 0x3FFFFFFFu,
        kBuiltinVectorMask = 0x40000000u,
        kBuiltinMatrixMask = 0x80000000u,
        kBuiltinTextureMask = 0xC0000000u,
    };

    int32_t index;

    FastPropertyName() : index(-1) {}
    explicit FastPropertyName(const char* name) : index(-1) { SetName(name); }
    static FastPropertyName FromID(int32_t id)
    {
        FastPropertyName n;
        n.index = id;
        return n;
    }

    // Binds this object to the id of the name. Before the registry starts, the
    // request is queued and answered at start-up: the object and the text must
    // stay alive until then.
    void SetName(const char* name);
    // The name of the id; "<noninit>" for -1 and for unknown ids. Lives until shutdown.
    const char* GetName() const;

    bool IsValid() const { return index != -1; }
    bool IsBuiltin() const { return index != -1 && (uint32_t(index) & kKindMask) != 0; }
    bool IsBuiltinVector() const { return (uint32_t(index) & kKindMask) == kBuiltinVectorMask; }
    bool IsBuiltinMatrix() const { return (uint32_t(index) & kKindMask) == kBuiltinMatrixMask; }
    bool IsBuiltinTexture() const { return index != -1 && (uint32_t(index) & kKindMask) == kBuiltinTextureMask; }
    // The built-in table index (low 30 bits).
    int BuiltinIndex() const { return int(uint32_t(index) & kIndexMask); }

    bool operator==(const FastPropertyName& o) const { return index == o.index; }
    bool operator!=(const FastPropertyName& o) const { return index != o.index; }
    bool operator<(const FastPropertyName& o) const { return index < o.index; }

    static int32_t PropertyToID(const char* name);
    // A registered name whose 28-bit name hash equals the given one (the last in
    // name order when several match), or -1.
    static FastPropertyName FindByNameHash(uint32_t hash);
};

// CRC-32 of the name's bytes, low 28 bits.
uint32_t GetPropertyNameHash(const char* name);

// Start-up and shutdown of the name registry; run by the runtime initialisers.
void InitializePropertyNameRegistry();
void CleanupPropertyNameRegistry();
