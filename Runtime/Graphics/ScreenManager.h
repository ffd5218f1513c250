#pragma once
// The screen manager: the one object that knows the screen (size, pending
// resolution requests, orientation and the orientations auto-rotation may use,
// cursor lock and visibility, brightness, sleep timeout, DPI, safe area and
// cut-outs). The base holds the shared logic over virtual operations with
// neutral defaults; the platform's subclass answers for the real screen.
// One global instance from engine start-up (before graphics) to shutdown.
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Rect.h"

class LowerResBlitTexture;

struct ScreenResolution
{
    int32_t width;
    int32_t height;
    int32_t refreshRate;
};

enum ScreenOrientation : int32_t
{
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
    kAutoRotation = 5, // a request only
};

// Bits of the orientations auto-rotation may use.
enum : uint32_t
{
    kAutorotatePortrait = 1,
    kAutorotatePortraitUpsideDown = 2,
    kAutorotateLandscapeA = 4,
    kAutorotateLandscapeB = 8,
};

class ScreenManager
{
public:
    ScreenManager();
    virtual ~ScreenManager();
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    virtual void SetRequestedResolution(int32_t width, int32_t height, int32_t fullScreenMode, int32_t refreshRate);
    // Once per frame: hands a pending request to SetResolutionImmediate; false when none.
    virtual bool ApplyPendingResolution();
    virtual bool CanApplyResolution() { return true; }
    virtual bool SetResolutionImmediate(int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual void DisplayHook(int32_t) {}
    virtual void GetResolutions(std::vector<ScreenResolution>& out) { out.clear(); }
    virtual ScreenResolution GetDisplayResolution() { return GetCurrentResolution(); }
    virtual ScreenResolution GetCurrentResolution() { return {GetWidth(), GetHeight(), 0}; }
    virtual float GetBrightness() { return 1.0f; }
    virtual void SetBrightness(float) {}
    virtual bool IsCursorShowAllowed() { return true; }
    virtual void ApplyCursorVisible(bool) {}
    virtual bool IsCursorLockDeferred() { return false; }
    virtual int32_t GetSleepTimeout() { return -1; }
    virtual void SetSleepTimeout(int32_t) {}
    virtual bool GetCursorInsideWindow() { return m_CursorInsideWindow; }
    virtual void SetCursorInsideWindow(bool inside);
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    virtual Rectf GetSafeArea() { return Rectf(0.0f, 0.0f, float(GetWidth()), float(GetHeight())); }
    virtual void GetCutouts(std::vector<Rectf>& out) { out.clear(); }
    virtual void RequestCurrentResolution();
    virtual float GetDPI() { return 0.0f; }
    virtual int32_t GetFullScreenMode() { return m_FullScreenMode; }
    virtual bool IsStereoscopic() { return false; }
    virtual void RequestOrientation(int32_t orientation) { m_RequestedOrientation = orientation; }
    virtual int32_t GetScreenOrientation() { return m_ScreenOrientation; }
    virtual void SetScreenOrientation(int32_t orientation) { m_ScreenOrientation = orientation; }
    virtual void SetIsOrientationEnabled(uint32_t orientationBit, bool enabled);
    virtual void ApplyCursorLockMode(int32_t) {}

    // The four auto-rotation switches of the player settings, in their stored
    // order, become the allowed bits 1, 2, 8 and 4.
    void ApplyOrientationsFromPlayerSettings(const bool (&allowed)[4]);
    // The player settings' default orientation (0-3) as a request; other values do nothing.
    void RequestDefaultOrientation(int32_t defaultOrientation);

    void SetCursorLockMode(int32_t mode);
    int32_t GetCursorLockMode() const { return m_CursorLockMode; }
    int32_t GetAppliedCursorLockMode() const { return m_AppliedLockMode; }
    void SetCursorLockBlocked(bool unblocked, uint32_t bit);
    void UpdateCursorLock();
    // Inside when the mouse position lies on the screen.
    void UpdateCursorInsideWindow(float mouseX, float mouseY);
    bool GetCursorVisible() const { return m_CursorVisible; }
    void SetCursorVisible(bool visible) { m_CursorVisible = visible; }

    // Display 0 is the screen; other displays report their render surface's size.
    Rectf GetDisplayRenderingRect(int32_t displayIndex);

    uint32_t GetAllowedOrientations() const { return m_AllowedOrientations; }
    int32_t GetRequestedOrientation() const { return m_RequestedOrientation; }

    // The texture the platform layer binds its lower-resolution target to, made
    // on the first request; it goes with the other objects at shutdown.
    LowerResBlitTexture* GetLowerResBlitTexture();
    // The same texture when one was made and still exists, else null (never makes one).
    LowerResBlitTexture* FindLowerResBlitTexture() const;

protected:
    int32_t m_RequestedWidth = -1;
    int32_t m_RequestedHeight = -1;
    int32_t m_RequestedFullScreenMode = -1;
    int32_t m_RequestedRefreshRate = -1;
    int32_t m_CursorLockMode = 0;
    int32_t m_AppliedLockMode = 0;
    uint32_t m_LockBlockers = 0;
    bool m_CursorVisible = true;
    bool m_SecondCursorFlag = true;
    bool m_CursorInsideWindow = false;
    int32_t m_FullScreenMode = -1;
    uint32_t m_AllowedOrientations = 0;
    int32_t m_ScreenOrientation = kPortrait;
    int32_t m_RequestedOrientation = 0;
    // Held by instance ID: the object may already be gone when the manager is.
    int32_t m_LowerResBlitTextureID = 0;
};

// The platform's screen: a size the shell reports, the device's DPI, brightness,
// idle timer, safe area and cut-outs. Orientation requests the platform cannot
// honour (a disallowed or unknown orientation) are ignored.
class ScreenManagerIPhone : public ScreenManager
{
public:
    void SetRequestedResolution(int32_t width, int32_t height, int32_t fullScreenMode, int32_t refreshRate) override;
    // The platform applies a pending resolution now: a script's resolution goes
    // to the shell, which renders at that size from its next frame.
    bool SetResolutionImmediate(int32_t width, int32_t height, int32_t mode, int32_t refreshRate) override
    {
        return ApplyResolutionNow(width, height, mode, refreshRate);
    }
    bool ApplyResolutionNow(int32_t width, int32_t height, int32_t, int32_t)
    {
        if (m_ResolutionHook != nullptr)
            m_ResolutionHook(width, height);
        return true;
    }
    typedef void (*ResolutionHook)(int32_t width, int32_t height);
    void SetResolutionHook(ResolutionHook hook) { m_ResolutionHook = hook; }
    ScreenResolution GetDisplayResolution() override { return {m_NativeWidth, m_NativeHeight, m_MaxFrameRate}; }
    ScreenResolution GetCurrentResolution() override { return {m_Width, m_Height, m_MaxFrameRate}; }
    float GetBrightness() override { return m_Brightness; }
    void SetBrightness(float brightness) override;
    int32_t GetSleepTimeout() override { return m_IdleTimerEnabled ? 15 : -1; }
    void SetSleepTimeout(int32_t timeout) override { m_IdleTimerEnabled = timeout != -1; }
    int32_t GetWidth() override { return m_Width; }
    int32_t GetHeight() override { return m_Height; }
    Rectf GetSafeArea() override;
    void GetCutouts(std::vector<Rectf>& out) override;
    float GetDPI() override { return m_DPI; }
    void RequestOrientation(int32_t orientation) override;
    int32_t GetScreenOrientation() override { return m_CurrentOrientation; }
    void SetScreenOrientation(int32_t orientation) override;
    void SetIsOrientationEnabled(uint32_t orientationBit, bool enabled) override
    {
        SetOrientationAllowed(orientationBit, enabled);
    }
    // The bit set or cleared, and the shell told the allowed set changed.
    void SetOrientationAllowed(uint32_t orientationBit, bool allowed);

    // The cut-outs in the physical screen's pixels.
    void SetCutouts(const std::vector<Rectf>& cutouts) { m_Cutouts = cutouts; }

    // What the shell reports about the physical screen.
    void SetPhysicalScreen(int32_t width, int32_t height, float dpi, int32_t maxFrameRate);
    void SetRenderingSize(int32_t width, int32_t height);
    void SetPhysicalSafeArea(const Rectf& area) { m_PhysicalSafeArea = area; }
    bool OrientationMaskChanged() const { return orientationMaskChanged; }
    // The shell acted on the change.
    void ClearOrientationMaskChanged() { orientationMaskChanged = false; }
    // The orientation the shell's screen is in now, its sides as they are.
    void SetCurrentOrientation(int32_t orientation);
    bool IsIdleTimerEnabled() const { return m_IdleTimerEnabled; }

private:
    Rectf Scaled(const Rectf& physical) const;
    ResolutionHook m_ResolutionHook = nullptr;

    int32_t m_NativeWidth = 0;
    int32_t m_NativeHeight = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_MaxFrameRate = 60;
    float m_DPI = 0.0f;
    float m_Brightness = 1.0f;
    bool m_IdleTimerEnabled = true;
    bool orientationMaskChanged = false;
    int32_t m_CurrentOrientation = kPortrait;
    Rectf m_PhysicalSafeArea;
    std::vector<Rectf> m_Cutouts;
};

void CreateScreenManager();
void ReleaseScreenManager();
ScreenManager& GetScreenManager();
ScreenManager* GetScreenManagerPtr();
// Tests and other shells install their own subclass (owned by the caller; null clears it).
void SetScreenManagerForTests(ScreenManager* manager);
// The shell reports the size of what it presents to (its window, or the display
// of a headless run) in pixels: the platform screen's physical and rendering
// size. A size that is not positive is ignored; false without the platform screen.
bool SetShellScreenSize(int32_t width, int32_t height, float dpi);
// The orientation of the shell's screen from its aspect: portrait when it is at
// least as tall as wide, else landscape. False without the platform screen.
bool SetShellScreenOrientationFromAspect();
