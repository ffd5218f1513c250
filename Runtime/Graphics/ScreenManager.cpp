/*
 * Holds the screen's state and turns requests into platform calls. Resolution requests are stored
 * first and handed on by ApplyPendingResolution, while cursor lock goes out at once through
 * UpdateCursorLock, which merges the wanted mode with the blockers. The platform subclass keeps a
 * physical size and a rendering size and scales the safe area and cut-outs from one to the other.
 * The free functions at the end own the single global instance, which has to be created before
 * GetScreenManager is used.
 */
#include "Runtime/Graphics/ScreenManager.h"

#include <algorithm>

#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
ScreenManager* s_ScreenManager = nullptr;
// True only for an instance made by CreateScreenManager; an installed one belongs to its caller
// and must not be deleted here.
bool s_OwnsScreenManager = false;
}

ScreenManager::ScreenManager() = default;
ScreenManager::~ScreenManager() = default;

void ScreenManager::SetRequestedResolution(int32_t width, int32_t height, int32_t fullScreenMode, int32_t refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_RequestedFullScreenMode = fullScreenMode;
    m_RequestedRefreshRate = refreshRate;
}

// A field left at -1 means "not asked for" and falls back to the current value: a request of 1280
// by -1 on a 1920 by 1080 screen applies 1280 by 1080. A missing refresh rate becomes 0. While
// CanApplyResolution says no, the request stays pending.
bool ScreenManager::ApplyPendingResolution()
{
    if (!CanApplyResolution())
        return false;
    if (m_RequestedWidth == -1 && m_RequestedHeight == -1 && m_RequestedFullScreenMode == -1 && m_RequestedRefreshRate == -1)
        return false;
    const int32_t width = m_RequestedWidth != -1 ? m_RequestedWidth : GetWidth();
    const int32_t height = m_RequestedHeight != -1 ? m_RequestedHeight : GetHeight();
    const int32_t mode = m_RequestedFullScreenMode != -1 ? m_RequestedFullScreenMode : GetFullScreenMode();
    const int32_t rate = m_RequestedRefreshRate != -1 ? m_RequestedRefreshRate : 0;
    SetResolutionImmediate(width, height, mode, rate);
    m_RequestedWidth = m_RequestedHeight = m_RequestedFullScreenMode = m_RequestedRefreshRate = -1;
    return true;
}

// Fills the unset fields with current values, so a request is pending even if none was made and
// the next ApplyPendingResolution passes its all -1 check.
void ScreenManager::RequestCurrentResolution()
{
    SetRequestedResolution(m_RequestedWidth != -1 ? m_RequestedWidth : GetWidth(),
        m_RequestedHeight != -1 ? m_RequestedHeight : GetHeight(),
        m_RequestedFullScreenMode != -1 ? m_RequestedFullScreenMode : GetFullScreenMode(),
        m_RequestedRefreshRate != -1 ? m_RequestedRefreshRate : 0);
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    m_CursorInsideWindow = inside;
    // An override of ApplyCursorVisible may write m_CursorVisible, so the stored wish is put back
    // after the call.
    const bool visible = m_CursorVisible;
    ApplyCursorVisible(IsCursorShowAllowed() && m_CursorLockMode != 1);
    m_CursorVisible = visible;
}

// The ID is looked up on each call, so a texture destroyed elsewhere yields null instead of a
// dangling pointer, and GetLowerResBlitTexture then makes a new one.
LowerResBlitTexture* ScreenManager::FindLowerResBlitTexture() const
{
    Object* existing = m_LowerResBlitTextureID != 0 ? Object::IDToPointer(m_LowerResBlitTextureID) : nullptr;
    return static_cast<LowerResBlitTexture*>(existing);
}

LowerResBlitTexture* ScreenManager::GetLowerResBlitTexture()
{
    if (LowerResBlitTexture* existing = FindLowerResBlitTexture())
        return existing;
    LowerResBlitTexture* texture =
        LowerResBlitTexture::CreateForScreen(kInstantiateOrCreateFromCodeAwakeFromLoad, kMemBaseObject);
    texture->SetHideFlags(61);
    m_LowerResBlitTextureID = texture->GetInstanceID();
    return texture;
}

void ScreenManager::SetIsOrientationEnabled(uint32_t orientationBit, bool enabled)
{
    if (enabled)
        m_AllowedOrientations |= orientationBit;
    else
        m_AllowedOrientations &= ~orientationBit;
}

void ScreenManager::ApplyOrientationsFromPlayerSettings(const bool (&allowed)[4])
{
    // The third stored switch maps to bit 8 and the fourth to bit 4, so {true, false, true, false}
    // allows 1 | 8 = 9. The virtual setter is used so that a subclass notices each change.
    static const uint32_t kBits[4] = {kAutorotatePortrait, kAutorotatePortraitUpsideDown, kAutorotateLandscapeB,
        kAutorotateLandscapeA};
    for (int i = 0; i < 4; ++i)
        SetIsOrientationEnabled(kBits[i], allowed[i]);
}

void ScreenManager::RequestDefaultOrientation(int32_t defaultOrientation)
{
    // Indexed by the setting, not by the enum's value: 2 requests kLandscapeRight (4) and 3
    // requests kLandscapeLeft (3).
    static const int32_t kRequests[4] = {kPortrait, kPortraitUpsideDown, kLandscapeRight, kLandscapeLeft};
    if (defaultOrientation >= 0 && defaultOrientation < 4)
        RequestOrientation(kRequests[defaultOrientation]);
}

// Any blocker forces mode 0 but leaves m_CursorLockMode alone, so the lock returns when the last
// blocker goes. While locking is deferred, releasing still goes through at once; a wanted lock
// waits, with the applied mode unchanged, until a later call finds the deferral over.
void ScreenManager::UpdateCursorLock()
{
    int32_t mode;
    if (IsCursorLockDeferred())
    {
        if (m_LockBlockers != 0)
            mode = 0;
        else if (m_CursorLockMode != 0)
            return; // the request waits
        else
            mode = 0;
    }
    else
        mode = m_LockBlockers != 0 ? 0 : m_CursorLockMode;
    // The platform hook runs only on a real change, so repeated calls are cheap.
    if (mode == m_AppliedLockMode)
        return;
    m_AppliedLockMode = mode;
    ApplyCursorLockMode(mode);
}

void ScreenManager::SetCursorLockMode(int32_t mode)
{
    m_CursorLockMode = IsBatchmode() ? 0 : mode;
    UpdateCursorLock();
}

// Each bit stands for one blocker. With bits 1 and 2 set, clearing 1 leaves 2 and the cursor stays
// unlocked.
void ScreenManager::SetCursorLockBlocked(bool unblocked, uint32_t bit)
{
    if (unblocked)
        m_LockBlockers &= ~bit;
    else
        m_LockBlockers |= bit;
    UpdateCursorLock();
}

// The far edges are exclusive: on a 1920 wide screen x = 1919.5 is inside and 1920 is outside.
void ScreenManager::UpdateCursorInsideWindow(float mouseX, float mouseY)
{
    SetCursorInsideWindow(mouseX >= 0.0f && mouseY >= 0.0f && mouseX < float(GetWidth()) && mouseY < float(GetHeight()));
}

Rectf ScreenManager::GetDisplayRenderingRect(int32_t displayIndex)
{
    // This player has no display but the screen: others have no render surface.
    if (displayIndex == 0)
        return Rectf(0.0f, 0.0f, float(GetWidth()), float(GetHeight()));
    return Rectf();
}

// --- The platform's screen --------------------------------------------------

void ScreenManagerIPhone::SetRequestedResolution(int32_t width, int32_t height, int32_t fullScreenMode, int32_t refreshRate)
{
    ScreenManager::SetRequestedResolution(width, height, fullScreenMode, refreshRate);
}

void ScreenManagerIPhone::SetBrightness(float brightness)
{
    // NaN is no brightness: keep the current one.
    if (brightness == brightness)
        m_Brightness = std::clamp(brightness, 0.0f, 1.0f);
}

// Resets the safe area to the whole screen, so a narrower one has to be set after this call. The
// rendering size follows only while it is still 0 by 0; later it is kept.
void ScreenManagerIPhone::SetPhysicalScreen(int32_t width, int32_t height, float dpi, int32_t maxFrameRate)
{
    m_NativeWidth = width;
    m_NativeHeight = height;
    m_DPI = dpi;
    m_MaxFrameRate = maxFrameRate;
    m_PhysicalSafeArea = Rectf(0.0f, 0.0f, float(width), float(height));
    if (m_Width == 0 && m_Height == 0)
        SetRenderingSize(width, height);
}

void ScreenManagerIPhone::SetRenderingSize(int32_t width, int32_t height)
{
    m_Width = width;
    m_Height = height;
}

Rectf ScreenManagerIPhone::Scaled(const Rectf& physical) const
{
    // Without a physical size there is no ratio, and dividing by it would fail.
    if (m_NativeWidth <= 0 || m_NativeHeight <= 0)
        return physical;
    // With a 1000 by 2000 screen rendered at 500 by 1000, the rectangle (0, 100, 1000, 1800)
    // becomes (0, 50, 500, 900).
    const float sx = float(m_Width) / float(m_NativeWidth);
    const float sy = float(m_Height) / float(m_NativeHeight);
    return Rectf(physical.x * sx, physical.y * sy, physical.width * sx, physical.height * sy);
}

Rectf ScreenManagerIPhone::GetSafeArea()
{
    // Until the physical size is known, the whole rendering area counts as safe.
    if (m_NativeWidth <= 0 || m_NativeHeight <= 0)
        return ScreenManager::GetSafeArea();
    return Scaled(m_PhysicalSafeArea);
}

void ScreenManagerIPhone::GetCutouts(std::vector<Rectf>& out)
{
    out.clear();
    for (const Rectf& cutout : m_Cutouts)
        out.push_back(Scaled(cutout));
}

void ScreenManagerIPhone::RequestOrientation(int32_t orientation)
{
    if (orientation < kPortrait || orientation > kAutoRotation)
        return;
    ScreenManager::RequestOrientation(orientation);
    if (orientation == kAutoRotation)
        return; // the device's own orientation decides, within the allowed set
    // Both landscape values (3 and 4) lie above both portrait ones, so one comparison tells them
    // apart. Going from 1 to 3 turns 1170 by 2532 into 2532 by 1170; going from 3 to 4 swaps
    // nothing.
    const bool landscapeBefore = m_CurrentOrientation >= kLandscapeLeft;
    m_CurrentOrientation = orientation;
    // Turning between portrait and landscape swaps the screen's sides.
    if (landscapeBefore != (orientation >= kLandscapeLeft))
    {
        std::swap(m_Width, m_Height);
        std::swap(m_NativeWidth, m_NativeHeight);
    }
}

void ScreenManagerIPhone::SetCurrentOrientation(int32_t orientation)
{
    if (orientation >= kPortrait && orientation <= kLandscapeRight)
        m_CurrentOrientation = orientation;
}

// Only logs and changes no state: m_CurrentOrientation is set through RequestOrientation and
// SetCurrentOrientation.
void ScreenManagerIPhone::SetScreenOrientation(int32_t)
{
    PrintConsole("DO NOT CALL ScreenManagerIPhone::SetScreenOrientation\n");
}

void ScreenManagerIPhone::SetOrientationAllowed(uint32_t orientationBit, bool allowed)
{
    // The base is named explicitly because the virtual SetIsOrientationEnabled leads back here and
    // would recurse without end.
    ScreenManager::SetIsOrientationEnabled(orientationBit, allowed);
    orientationMaskChanged = true;
}

// --- The global instance ----------------------------------------------------

void CreateScreenManager()
{
    // Drops the previous instance first, so creating twice does not leak.
    ReleaseScreenManager();
    s_ScreenManager = new ScreenManagerIPhone();
    s_OwnsScreenManager = true;
}

void ReleaseScreenManager()
{
    if (s_OwnsScreenManager)
        delete s_ScreenManager;
    s_ScreenManager = nullptr;
    s_OwnsScreenManager = false;
}

// Needs an installed manager; where there may be none, GetScreenManagerPtr returns null instead.
ScreenManager& GetScreenManager()
{
    return *s_ScreenManager;
}

ScreenManager* GetScreenManagerPtr()
{
    return s_ScreenManager;
}

bool SetShellScreenSize(int32_t width, int32_t height, float dpi)
{
    ScreenManagerIPhone* screen = dynamic_cast<ScreenManagerIPhone*>(s_ScreenManager);
    if (screen == nullptr || width <= 0 || height <= 0)
        return false;
    // Passes the current maximum frame rate back in, so only size and DPI change.
    screen->SetPhysicalScreen(width, height, dpi, screen->GetCurrentResolution().refreshRate);
    // SetPhysicalScreen adopts a rendering size only the first time, so later resizes need this
    // call.
    screen->SetRenderingSize(width, height);
    return true;
}

bool SetShellScreenOrientationFromAspect()
{
    ScreenManagerIPhone* screen = dynamic_cast<ScreenManagerIPhone*>(s_ScreenManager);
    if (screen == nullptr)
        return false;
    // SetCurrentOrientation leaves the sides alone; RequestOrientation could swap a width and
    // height that already match the aspect.
    screen->SetCurrentOrientation(screen->GetHeight() >= screen->GetWidth() ? kPortrait : kLandscapeLeft);
    return true;
}

void SetScreenManagerForTests(ScreenManager* manager)
{
    // Also clears the ownership flag, so the installed manager is never deleted here.
    ReleaseScreenManager();
    s_ScreenManager = manager;
}
