#pragma once

// Counts what the calling thread allocates and which mutexes it locks while an
// audit is open, including inside a plug-in module loaded with dlopen: the
// test executable exports malloc and the pthread lock functions, and nothing
// else (audit-exports.list), so every module's calls reach these counters
// first. Under
// AddressSanitizer, which owns malloc, its allocation hooks count instead.
// The counters are fixed arrays: the hooks themselves never allocate.

#include <cstddef>
#include <vector>

namespace vst3test
{

struct AuditResult
{
    int allocations = 0;
    std::vector<const void*> mutexes; // each mutex locked, once
};

// Opens an audit on this thread; close() ends it and returns what it saw.
class AudioThreadAudit
{
public:
    AudioThreadAudit();
    ~AudioThreadAudit();
    AuditResult close();

    AudioThreadAudit (const AudioThreadAudit&) = delete;
    AudioThreadAudit& operator= (const AudioThreadAudit&) = delete;

private:
    bool open = true;
};

} // namespace vst3test
