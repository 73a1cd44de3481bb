#include "support/AudioThreadAudit.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QUIBJOV_AUDIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIBJOV_AUDIT_ASAN 1
#endif
#endif

#if QUIBJOV_AUDIT_ASAN
// The sanitizer runtime's allocation hooks (GCC installs no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));
#endif

namespace
{
constexpr int kMaxMutexes = 1024;

struct Counters
{
    bool active = false;
    int allocations = 0;
    int numMutexes = 0;
    const void* mutexes[kMaxMutexes] {};
};

thread_local Counters counters;

void countAllocation()
{
    if (counters.active)
        ++counters.allocations;
}

void countLock (const void* mutex)
{
    if (! counters.active)
        return;
    for (int i = 0; i < counters.numMutexes; ++i)
        if (counters.mutexes[i] == mutex)
            return;
    if (counters.numMutexes < kMaxMutexes)
        counters.mutexes[counters.numMutexes++] = mutex;
}

template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RwLockFunction = int (*) (pthread_rwlock_t*);

// Resolved before main, so that no lock is ever taken without its function.
struct LockFunctions
{
    MutexFunction lock = next<MutexFunction> ("pthread_mutex_lock");
    MutexFunction tryLock = next<MutexFunction> ("pthread_mutex_trylock");
    RwLockFunction readLock = next<RwLockFunction> ("pthread_rwlock_rdlock");
    RwLockFunction writeLock = next<RwLockFunction> ("pthread_rwlock_wrlock");
};

const LockFunctions& lockFunctions()
{
    static const LockFunctions functions;
    return functions;
}

[[maybe_unused]] const LockFunctions& resolvedAtStart = lockFunctions();

#if QUIBJOV_AUDIT_ASAN
void onMalloc (const volatile void*, std::size_t)
{
    countAllocation();
}
void onFree (const volatile void*) {}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
#endif
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        countLock (mutex);
        return lockFunctions().lock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        countLock (mutex);
        return lockFunctions().tryLock (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        countLock (lock);
        return lockFunctions().readLock (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        countLock (lock);
        return lockFunctions().writeLock (lock);
    }

#if ! QUIBJOV_AUDIT_ASAN
    // glibc's allocator under its other names.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
#endif
}

namespace vst3test
{

AudioThreadAudit::AudioThreadAudit()
{
    counters.allocations = 0;
    counters.numMutexes = 0;
    counters.active = true;
}

AudioThreadAudit::~AudioThreadAudit()
{
    counters.active = false;
}

AuditResult AudioThreadAudit::close()
{
    counters.active = false;
    AuditResult result;
    if (open)
    {
        result.allocations = counters.allocations;
        result.mutexes.assign (counters.mutexes, counters.mutexes + counters.numMutexes);
    }
    open = false;
    return result;
}

} // namespace vst3test
