// The crash report read back at the next launch.
#include "Classes/CrashReporter/CrashReporter.h"
#include "Fuzz/FuzzTarget.h"

SEDGE_FUZZ_TARGET(CrashReport)
{
    CrashReportRecord record;
    if (ParseCrashReport(data, size, record))
        (void)DescribeCrashReport(record);
    return 0;
}

SEDGE_FUZZ_SEEDS(CrashReport)
{
    // A report with every section: signal, one thread, one image, script exception, log line, metadata.
    const uint8_t report[] = {
        0x7a, 13, 's', 'e', 'd', 'g', 'e', '-', 'c', 'r', 'a', 's', 'h', '-', '1',
        0x0a, 24, 0x0a, 7, 'S', 'I', 'G', 'S', 'E', 'G', 'V', 0x12, 11, 'S', 'E', 'G', 'V', '_', 'M', 'A', 'P', 'E', 'R', 'R', 0x18, 0,
        0x12, 9, 0x08, 0, 0x10, 1, 0x18, 0x90, 0x4e, 0x18, 0x10,
        0x1a, 15, 0x08, 0x80, 0x4e, 0x10, 0x80, 0x20, 0x1a, 3, 'a', 'p', 'p', 0x22, 2, 'a', 'b',
        0x52, 9, 0x0a, 1, 'E', 0x12, 1, 'm', 0x1a, 1, 's',
        0x5a, 11, 0x0a, 3, 'l', 'o', 'g', 0x10, 1, 0x18, 2, 0x20, 3,
        0x62, 6, 0x0a, 1, 'k', 0x12, 1, 'v',
    };
    write("sections", report, sizeof(report));
}
