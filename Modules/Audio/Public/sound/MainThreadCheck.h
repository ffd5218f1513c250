#pragma once
// The sound layer belongs to the main thread. A call from another thread logs
// "Function %s may only be called from main thread!" and stops the program
// through a hook (death tests replace it).
typedef void (*AudioThreadViolationHook)(const char* function);
void SetAudioThreadViolationHook(AudioThreadViolationHook hook); // null restores the default (abort)
void CheckAudioMainThread(const char* function);
