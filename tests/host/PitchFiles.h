#pragma once

// Reading back what --pitch-csv and --pitch-plot write.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

namespace hosttest
{
// The CSV's rows, split at commas; an empty last cell kept.
inline std::vector<std::vector<std::string>> readCsv (const std::string& path)
{
    std::ifstream in (path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline (in, line);)
    {
        std::vector<std::string> cells;
        std::stringstream fields (line);
        for (std::string cell; std::getline (fields, cell, ',');)
            cells.push_back (cell);
        if (! line.empty() && line.back() == ',')
            cells.emplace_back();
        rows.push_back (cells);
    }
    return rows;
}

struct Picture
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool near (int x, int y, unsigned int colour) const
    {
        const auto* p = &rgb[(size_t) (y * width + x) * 3];
        auto close = [] (int a, int b) { return std::abs (a - b) <= 24; };
        return close (p[0], (int) (colour >> 16) & 0xff) && close (p[1], (int) (colour >> 8) & 0xff)
               && close (p[2], (int) colour & 0xff);
    }
};

inline Picture readPng (const std::string& path)
{
    Picture picture;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file (&image, path.c_str()) == 0)
        return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize (PNG_IMAGE_SIZE (image));
    if (png_image_finish_read (&image, nullptr, picture.rgb.data(), 0, nullptr) == 0)
        return {};
    picture.width = (int) image.width;
    picture.height = (int) image.height;
    return picture;
}
} // namespace hosttest
