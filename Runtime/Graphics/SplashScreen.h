#pragma once
// The splash screen shown while the first scene loads: a background (colour or
// slowly zooming image) and the player settings' logos fading in and out, with
// or without the engine logo, then half a second of fade-out. States: 0 not
// started, 1 showing logos, 2 fading out, 3 finished; every change is announced
// to the global splash-state callbacks. Main thread only.
#include <cstdint>

#include "Runtime/Math/Color.h"

enum SplashState
{
    kSplashNotStarted = 0, kSplashShowingLogos = 1, kSplashFadingOut = 2, kSplashFinished = 3,
};

bool IsSplashScreenEnabled();
bool HaveSplashLogosFinished();
void SetSplashScreenPaused(bool paused);
// Runs the timing; a disabled splash that never started finishes here.
bool IsSplashScreenFinished();
// The loading pass's step: one frame while the splash runs (the background
// cleared while logos show), the engine logo's resources unloaded once finished.
void DrawSplashScreenFrame();

int32_t GetSplashScreenState();
float GetSplashScreenTotalDuration();
int32_t GetSplashScreenLogoIndex();
// The clock the timing reads (seconds); null restores the time since start-up.
void SetSplashScreenClock(double (*clock)());
// Back to "not started" (tests and a new run of the player).
void ResetSplashScreen();

// The background colour by the overlay opacity and logo style (alpha 1), white with a background image.
ColorRGBAf ComputeSplashBackgroundColor(const ColorRGBAf& color, float overlayOpacity, int32_t logoStyle,
    bool hasBackgroundImage);
