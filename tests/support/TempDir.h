// A fresh directory under /tmp for a test's files, removed with everything in it, and reading a file whole.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport
{
class TempDir
{
public:
    explicit TempDir (const std::string& prefix = "quibjov-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp (pattern.data()) != nullptr)
            path_ = pattern;
    }

    ~TempDir()
    {
        std::error_code ignored;
        if (! path_.empty())
            std::filesystem::remove_all (path_, ignored);
    }

    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    bool valid() const { return ! path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::string file (const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file's whole content; empty when it cannot be read.
inline std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace testsupport
