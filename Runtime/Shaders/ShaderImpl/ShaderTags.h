#pragma once
// Tag names and values ("LIGHTMODE" = "FORWARDBASE") as small ids from one
// process-wide registry; texts compare ignoring ASCII case. Id 0 is no tag.
#include <cstdint>
#include <map>
#include <string>

typedef std::map<int32_t, int32_t> ShaderTagMap; // tag id -> value id

namespace ShaderTags
{
// The tag id of the text, registered when new; 0 for the empty text.
int32_t GetTagID(const char* text);
inline int32_t GetTagID(const std::string& text) { return GetTagID(text.c_str()); }
// The text as first registered; "" for 0, "<unknown tag>" for an id no text has.
std::string GetTagName(int32_t id);

enum BuiltinTag
{
    kInvalid = 0,
    kLightMode = 1,
    kShadowCaster = 2,
    kShadowCollector = 3,
    kVertex = 4,
    kVertexLM = 5,
    kVertexLMRGBM = 6,
    kTrue = 7,
    kQueue = 8,
    kRequireOptions = 9,
    kForceNoShadowCasting = 10,
    kIgnoreProjector = 11,
    kShadowSupport = 12,
    kPassFlags = 13,
    kRenderType = 14,
    kDisableBatching = 15,
    kLodFading = 16,
    kRenderPipeline = 17,
};

enum { kLightModeCount = 15, kLightModeNeverExecuted = 13 };
// Tag ids of the light-mode values, by light-mode index.
extern const int32_t kLightModeValueIDs[kLightModeCount];
}

// The light-mode index of the map's "LIGHTMODE" value; the default when absent,
// "NEVEREXECUTED" for a value outside the table.
int GetLightModeIndex(const ShaderTagMap& tags, int defaultIndex);
