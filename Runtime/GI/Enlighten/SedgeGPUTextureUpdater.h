#pragma once
// Where the GI kit writes one output of a system: a fixed description of the
// system's rectangle inside the CPU image of its atlas texture. It uploads
// nothing; the runtime manager uploads the atlas after the solve.
#include <cstdint>

#include "Platform/Enlighten/GpuTexture.h"

class SedgeGPUTextureUpdater : public Enlighten::IGpuTextureUpdater
{
public:
    // Allocated through the kit's allocation hook.
    static SedgeGPUTextureUpdater* Create(int32_t formatCode, int32_t rowPitch, uint64_t systemCoreWord,
                                          void* texelAddress, int32_t outputIndex);
    SedgeGPUTextureUpdater(int32_t formatCode, int32_t rowPitch, uint64_t systemCoreWord, void* texelAddress,
                           int32_t colorSpace, int32_t outputIndex);

    void Release() override;
    void* GetTexelAddress(int32_t) override { return m_TexelAddress; }
    int32_t GetRowPitch() const override { return m_RowPitch; }
    int32_t GetSlicePitch() const override { return 0; }
    int32_t GetCount() const override { return 1; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void OutputWritten() override {}
    void Invalidate() override {}
    bool IsFormatCompatible(int32_t format) const override { return format == m_FormatCode; }

    uint64_t GetSystemCoreWord() const { return m_SystemCoreWord; }
    int32_t GetColorSpace() const { return m_ColorSpace; }
    int32_t GetOutputIndex() const { return m_OutputIndex; }

private:
    int32_t m_FormatCode;
    int32_t m_RowPitch;
    uint64_t m_SystemCoreWord;
    void* m_TexelAddress;
    int32_t m_ColorSpace;
    int32_t m_OutputIndex;
};
