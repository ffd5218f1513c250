// The data builder's text form (scenes and the project file).
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Tools/DataBuilder/DataText.h"

// Parses the input into records, then tries each field's value as a float list and looks up each
// record's parent.
SEDGE_FUZZ_TARGET(DataText)
{
    std::vector<TextRecord> records;
    std::string error;
    // The outcome is not consulted, so records left by a failed parse are walked as well.
    ParseDataText(reinterpret_cast<const char*>(data), size, records, error);
    for (const TextRecord& r : records)
    {
        float v[4];
        for (const auto& f : r.fields)
            (void)ParseFloatList(f.second, v, 3);
        (void)r.Find("parent");
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(DataText)
{
    // Only the last line ends in CRLF, which mixes both line endings in one text.
    const char text[] = "# scene\nobject Runner parent=Root active=false layer=3\n  Transform position=0,1,0 rotation=0,0,0,1\n"
                        "  MonoBehaviour script=\"SceneRun.SceneRunner\" enabled=true\nasset TextAsset Notes text=\"a \\\"quoted\\\" text\"\n"
                        "scene Assets/Scenes/Start.sedge source=Scenes/Start.scene\r\n";
    write("scene.txt", text, sizeof(text) - 1);
}
