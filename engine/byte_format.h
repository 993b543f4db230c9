#pragma once
// The one way sizes are written for people.
#include <cstdint>
#include <string>

namespace ByteFormat {

// "0 KB" below one byte; otherwise a file-style decimal size: "532 bytes",
// "12 KB", "1.5 MB", "2.34 GB". Independent of the locale.
std::string string(int64_t bytes);

// Short text for tight places, in the units of string() (1000-based) with one
// letter each: "999B", "1.5K", "12G". A selection shown both ways (a card's
// size and its button's) so names one figure: "569 KB" and "569K", never
// "556K" beside it.
std::string compact(int64_t bytes);

}  // namespace ByteFormat
