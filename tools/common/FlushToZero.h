#pragma once

// Flush-to-zero for a scope, for tests and benchmarks that drive the engine
// directly: the processor runs every block with denormals off (JUCE's
// ScopedNoDenormals), and the engine should be measured and checked that way.
// Plain C++; does nothing where SSE is not available.

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace quibsignal
{

class ScopedFlushToZero
{
public:
    ScopedFlushToZero()
    {
#if defined(__SSE__) || defined(_M_X64)
        saved = _MM_GET_FLUSH_ZERO_MODE();
        _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
#endif
    }

    ~ScopedFlushToZero()
    {
#if defined(__SSE__) || defined(_M_X64)
        _MM_SET_FLUSH_ZERO_MODE (saved);
#endif
    }

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
    [[maybe_unused]] unsigned int saved = 0;
};

} // namespace quibsignal
