// The collector's reader of the data blocks the engine posts, in both forms.
#include "Collector/Service/CollectorBlocks.h"
#include "Fuzz/FuzzTarget.h"

// Runs one input through ReadDataBlock twice, once for each block form, so each form also meets
// text written for the other. Contents, reason and size flag start afresh for each form, and their
// outcome is not checked.
SEDGE_FUZZ_TARGET(CollectorDataBlock)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const Collector::Service::BlockForm form : {Collector::Service::BlockForm::Legacy, Collector::Service::BlockForm::Lines})
    {
        Collector::Service::DataBlockContents contents;
        std::string why;
        bool tooLarge = false;
        Collector::Service::ReadDataBlock(body, form, contents, why, tooLarge);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(CollectorDataBlock)
{
    // The second event follows the first with no array brackets around them, so this form is not
    // strict JSON.
    const char legacy[] = "{\"header\":{\"appid\":\"a\",\"sessionid\":7},\"events\":{\"type\":\"appStart\",\"ts\":1},"
                          "{\"type\":\"analytics.custom.v1\",\"msg\":{\"ts\":2,\"name\":\"tapped\"}}}";
    write("legacy.txt", legacy, sizeof(legacy) - 1);
    const char lines[] = "{\"common\":{\"appid\":\"a\"}}\n{\"type\":\"appStart\",\"ts\":1}\n{\"type\":\"core.deviceInfo.v1\",\"msg\":{}}\n";
    write("lines.txt", lines, sizeof(lines) - 1);
}
