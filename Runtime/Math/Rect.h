/*
 * Keeps a rectangle as four plain floats, tests it for equality and passes the fields one by one,
 * under fixed names, to a transfer object.
 */
#pragma once
// Axis-aligned rectangle: x, y of the minimum corner, then width and height.
struct Rectf
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    Rectf() = default;
    Rectf(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
    // Exact comparison: 0 equals -0, and a NaN in a field makes a rectangle unequal even to
    // itself.
    bool operator==(const Rectf& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const Rectf& o) const { return !(*this == o); }

    static const char* GetTypeString() { return "Rectf"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};
