#pragma once
// The few Foundation types the shell's platform kits hand over: errors with
// their localized text, and the main operation queue, whose blocks run on the
// main thread when its run loop turns (the shell's display-link pass), in the
// order they were added. Blocks may be added from any thread.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class NSError
{
public:
    NSError(std::string domain, long code, std::string description)
        : m_Domain(std::move(domain)), m_Code(code), m_Description(std::move(description))
    {
    }
    const std::string& domain() const { return m_Domain; }
    long code() const { return m_Code; }
    const std::string& localizedDescription() const { return m_Description; }

private:
    std::string m_Domain;
    long m_Code;
    std::string m_Description;
};
typedef std::shared_ptr<const NSError> NSErrorPtr;

class NSOperationQueue
{
public:
    static NSOperationQueue& mainQueue();

    void addOperationWithBlock(std::function<void()> block);
    // One pass of the main run loop: runs the blocks that were waiting when it
    // began (blocks they add wait for the next pass). Returns how many ran.
    size_t RunPendingOperations();
    size_t operationCount() const;

private:
    mutable std::mutex m_Lock;
    std::deque<std::function<void()>> m_Operations;
};
