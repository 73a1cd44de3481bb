// A plain driver for a fuzz target's entry point, for builds without
// libFuzzer: runs LLVMFuzzerTestOneInput once on every file in the files and
// folders given (folders in name order), as libFuzzer's -runs=0 does. A
// crash, an abort or a hang fails the run; so every seed and saved finding is
// replayed by the normal build's tests, and a target that no longer compiles
// fails the build.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

int main (int argc, char* argv[])
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path given (argv[i]);
        if (! fs::is_directory (given))
        {
            inputs.push_back (given);
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator (given))
            if (entry.is_regular_file())
                files.push_back (entry.path());
        std::sort (files.begin(), files.end());
        inputs.insert (inputs.end(), files.begin(), files.end());
    }

    for (const auto& path : inputs)
    {
        std::ifstream in (path, std::ios::binary);
        if (! in)
        {
            std::fprintf (stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<char> bytes { std::istreambuf_iterator<char> (in), {} };
        std::fprintf (stderr, "replaying %s\n", path.c_str());
        LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    }
    std::printf ("%zu inputs replayed\n", inputs.size());
    return 0;
}
