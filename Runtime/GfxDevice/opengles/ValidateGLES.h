#pragma once
// A checking layer between the OpenGL ES device and GL, for hunting memory
// faults that show up inside the driver. Switched on by the "-validate-gl"
// argument or SEDGE_VALIDATE_GL=1, it takes the device's entry-point table and
// checks every call before GL sees it:
//   - the call is made on the thread that owns the device, with a context
//     current, and no other thread is inside GL on the same context;
//   - every upload, copy, flush and map range lies inside the buffer's storage;
//   - mapped ranges are handed out as copies with guard zones: a write before or
//     past the range, or through the pointer of a range already unmapped, is
//     reported at the next flush, unmap or map (the driver's own memory is only
//     written by the copies the layer makes inside the range);
//   - every draw's index range lies inside its index buffer, and the vertices
//     the indices reach lie inside every enabled attribute's buffer;
//   - texture uploads and copies lie inside the level, and the bytes an upload
//     reads or a read-back writes follow the pixel-store state (read and written
//     by the layer itself, so that a sanitizer names the caller's buffer);
//   - a GL error a call raises and the caller does not read at once is reported.
// Each problem prints one "GL validation error:" line to standard error; at exit
// a summary line gives the calls checked and the problems found.
#include <cstdint>

struct EntryPointsGLES;

namespace ValidateGLES
{
// The switch: "-validate-gl" on the command line or SEDGE_VALIDATE_GL=1.
bool IsRequested();
// Puts checking entry points into the table (once per table; calls still reach GL).
void Install(EntryPointsGLES& table);
bool IsInstalled();
uint64_t GetCheckedCallCount();
uint64_t GetReportCount();
// Tests: every report's text goes to the hook instead of standard error (null: standard error).
void SetReportHook(void (*hook)(const char* text));
}
