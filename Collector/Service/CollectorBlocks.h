#pragma once
// Reading the analytics data blocks the engine posts: the legacy form
// ({"header":{...},"events":{...},{...}}) and the line form (an optional
// {"common":{...}} line, then one event object per line).
#include <cstddef>
#include <string>
#include <vector>

namespace Collector::Service
{
// Bounds on what one data block may hold.
inline constexpr size_t kMaxEventsPerBlock = 2000;
inline constexpr size_t kMaxEventBytes = 64 * 1024;
inline constexpr size_t kMaxEventDepth = 32;
inline constexpr size_t kMaxMemberNameBytes = 256;

struct CollectedEvent
{
    std::string type; // the envelope's "type"
    std::string name; // a custom event's own name, or the type without prefix and version
    std::string text; // the event object as sent
};

struct DataBlockContents
{
    std::string header; // the session header object's text, empty when absent
    std::vector<CollectedEvent> events;
};

enum class BlockForm
{
    Legacy,
    Lines,
};

// False with `why` for a block that is not of the form, holds a value that is
// not an event object, or is over the bounds (`tooLarge` then set).
bool ReadDataBlock(const std::string& body, BlockForm form, DataBlockContents& contents, std::string& why, bool& tooLarge);

// Whether the text is one JSON object nesting at most `maxDepth`, bounded while it is read.
bool IsJsonObjectWithin(const std::string& text, size_t maxDepth);
}
