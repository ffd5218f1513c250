#pragma once
// Four integer margins (left, right, top, bottom) that grow or shrink a rectangle:
// the offset record of the immediate-mode GUI's styles and of script RectOffsets.
#include <cstdint>

#include "Runtime/Math/Rect.h"

struct RectOffset
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    static const char* GetTypeString() { return "RectOffset"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(left, "m_Left");
        transfer.Transfer(right, "m_Right");
        transfer.Transfer(top, "m_Top");
        transfer.Transfer(bottom, "m_Bottom");
    }

    int32_t GetHorizontal() const { return left + right; }
    int32_t GetVertical() const { return top + bottom; }

    // The edges move out; the size is the difference of the new edges.
    Rectf Add(const Rectf& r) const
    {
        return FromEdges(r.x - float(left), r.y - float(top), r.x + r.width + float(right), r.y + r.height + float(bottom));
    }
    Rectf Remove(const Rectf& r) const
    {
        return FromEdges(r.x + float(left), r.y + float(top), r.x + r.width - float(right), r.y + r.height - float(bottom));
    }

private:
    static Rectf FromEdges(float xMin, float yMin, float xMax, float yMax) { return Rectf(xMin, yMin, xMax - xMin, yMax - yMin); }
};

static_assert(sizeof(RectOffset) == 16, "four 32-bit sides");
