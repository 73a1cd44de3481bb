// Exhaustive check of the engine's own elementary functions: every one of the
// 2^32 float inputs against its correctly rounded result (MathReference.h).
// Usage: quibjov-check-math [function ...] (all when none is named).
// Prints, per function, the inputs checked, the MPFR calls, the mismatches
// (the first ones in full) and the time; exits 1 on any mismatch.

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "MathReference.h"

namespace
{
struct Tally
{
    std::atomic<std::uint64_t> checked { 0 }, mpfrCalls { 0 }, mismatches { 0 };
    std::mutex printing;
};

void checkRange (const mathcheck::Function& f, std::uint64_t from, std::uint64_t to, Tally& tally)
{
    std::uint64_t calls = 0, wrong = 0;
    for (std::uint64_t b = from; b < to; ++b)
    {
        const float x = mathcheck::floatFromBits (static_cast<std::uint32_t> (b));
        const float ours = f.ours (x);
        const float expected = mathcheck::correctlyRounded (f, x, &calls);
        if (! mathcheck::sameResult (ours, expected))
        {
            if (++wrong <= 200)
            {
                std::lock_guard<std::mutex> lock (tally.printing);
                std::printf ("%s mismatch: x %a (0x%08" PRIX32 ") gives 0x%08" PRIX32 ", correct 0x%08" PRIX32 "\n",
                             f.name, static_cast<double> (x), mathcheck::bitsOf (x), mathcheck::bitsOf (ours),
                             mathcheck::bitsOf (expected));
            }
        }
    }
    tally.checked += to - from;
    tally.mpfrCalls += calls;
    tally.mismatches += wrong;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<const mathcheck::Function*> selected;
    for (int i = 1; i < argc; ++i)
    {
        const auto* f = mathcheck::findFunction (argv[i]);
        if (f == nullptr)
        {
            std::fprintf (stderr, "quibjov-check-math: no function \"%s\"\n", argv[i]);
            return 2;
        }
        selected.push_back (f);
    }
    if (selected.empty())
        for (const auto& f : mathcheck::functions())
            selected.push_back (&f);

    const unsigned threads = std::max (1u, std::thread::hardware_concurrency());
    bool allExact = true;
    for (const auto* f : selected)
    {
        const auto start = std::chrono::steady_clock::now();
        Tally tally;
        // Interleaved chunks, so that every thread gets slow and fast inputs.
        constexpr std::uint64_t total = 1ull << 32, chunk = 1ull << 20;
        std::atomic<std::uint64_t> next { 0 };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back (
                [&]
                {
                    for (std::uint64_t from; (from = next.fetch_add (chunk)) < total;)
                        checkRange (*f, from, from + chunk, tally);
                });
        for (auto& thread : pool)
            thread.join();
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        std::printf ("%-6s %" PRIu64 " inputs, %" PRIu64 " MPFR calls, %" PRIu64 " mismatches, %.0f s\n", f->name,
                     tally.checked.load(), tally.mpfrCalls.load(), tally.mismatches.load(), seconds);
        std::fflush (stdout);
        allExact = allExact && tally.mismatches == 0;
    }
    return allExact ? 0 : 1;
}
