/*
 * Draws a small shaded cube into a 64 by 64 RGBA texture and adds it, with a sprite that shows it,
 * to a serialized file. The two local IDs are looked up first, so a missing table entry fails
 * before an object exists. After that each object's ID goes into the caller's list as soon as the
 * object is made, so a later failure still leaves the caller something to destroy. The writer gets
 * the pair last, once the sprite refers to the finished texture.
 */
#include "Tools/DataBuilder/SplashLogoResource.h"

#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"

namespace
{
const char* const kLogoName = "SedgeSplash-cube.png";
constexpr int32_t kLogoSize = 64;

// Which side of the edge a -> b the point p lies on (positive: left).
float Side(float ax, float ay, float bx, float by, float px, float py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The corners must form a convex quad but may run either way round: the point is inside when it is
// on one same side of the four edges. A point on an edge gives zero, which suits both sides, so
// borders count as inside.
bool InQuad(const float (*q)[2], float x, float y)
{
    bool left = true, right = true;
    for (int i = 0; i < 4; ++i)
    {
        const float s = Side(q[i][0], q[i][1], q[(i + 1) % 4][0], q[(i + 1) % 4][1], x, y);
        left = left && s >= 0.0f;
        right = right && s <= 0.0f;
    }
    return left || right;
}
} // namespace

bool DrawSplashLogoTexture(Texture2D& texture)
{
    if (!texture.CreatePixelStorage(kLogoSize, kLogoSize, kTexFormatRGBA32, 0, 1, 1))
        return false;
    // An upright cube seen from above a corner: a hexagon of three shaded faces.
    const float c = kLogoSize * 0.5f, r = kLogoSize * 0.45f;
    float v[6][2];
    for (int k = 0; k < 6; ++k)
    {
        // Corners lie at 30, 90, 150, 210, 270 and 330 degrees; with c = 32 and r = 28.8, corner 1
        // is (32, 60.8).
        const float angle = (30.0f + 60.0f * float(k)) * 3.14159265f / 180.0f;
        v[k][0] = c + r * std::cos(angle);
        v[k][1] = c + r * std::sin(angle);
    }
    // Each face joins the centre to three successive corners, so neighbouring faces share an edge
    // and leave no gap.
    const float top[4][2] = {{c, c}, {v[0][0], v[0][1]}, {v[1][0], v[1][1]}, {v[2][0], v[2][1]}};
    const float left[4][2] = {{c, c}, {v[2][0], v[2][1]}, {v[3][0], v[3][1]}, {v[4][0], v[4][1]}};
    const float right[4][2] = {{c, c}, {v[4][0], v[4][1]}, {v[5][0], v[5][1]}, {v[0][0], v[0][1]}};
    uint8_t* p = texture.GetWritableImageData(0);
    for (int32_t y = 0; y < kLogoSize; ++y)
        for (int32_t x = 0; x < kLogoSize; ++x, p += 4)
        {
            // Samples the pixel's centre. On a shared edge the first face tested wins.
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            uint8_t shade = 0, alpha = 255;
            if (InQuad(top, px, py))
                shade = 250;
            else if (InQuad(left, px, py))
                shade = 190;
            else if (InQuad(right, px, py))
                shade = 130;
            else
                alpha = 0;
            p[0] = p[1] = p[2] = shade;
            p[3] = alpha;
        }
    return true;
}

bool AddSplashLogoResource(SerializedFileWriter& writer, std::vector<int32_t>& made, std::string& error)
{
    const int64_t textureID = FindBuiltinResourceLocalID(kLogoName, kClassTexture2D);
    const int64_t spriteID = FindBuiltinResourceLocalID(kLogoName, kClassSprite);
    if (textureID == 0 || spriteID == 0)
    {
        error = std::string(kLogoName) + " has no texture and sprite entries in the built-in resources table";
        return false;
    }
    Texture2D* texture = Object::Produce<Texture2D>();
    made.push_back(texture->GetInstanceID());
    texture->Reset();
    if (!DrawSplashLogoTexture(*texture))
    {
        error = "cannot make the splash logo's texture";
        return false;
    }
    texture->SetName("SedgeSplash-cube");
    Sprite* sprite = Object::Produce<Sprite>();
    made.push_back(sprite->GetInstanceID());
    sprite->SetName("SedgeSplash-cube");
    // The rect covers the whole texture; at 100 pixels to a unit the sprite is 0.64 units wide.
    sprite->SetRect(Rectf(0, 0, float(kLogoSize), float(kLogoSize)));
    sprite->SetPixelsToUnits(100.0f);
    sprite->SetPivot(Vector2f(0.5f, 0.5f));
    sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
    writer.AddObject(*texture, textureID);
    writer.AddObject(*sprite, spriteID);
    return true;
}
