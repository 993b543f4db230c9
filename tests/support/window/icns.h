#pragma once
// Icon files for tests, built entry by entry, so a test can hold a valid
// icon, a damaged one or a hostile one.
#include <QColor>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A PNG of a square of one colour.
std::string squarePng(int side, const QColor& colour);

// A PNG whose header claims width x height pixels while it holds one.
std::string pngClaiming(uint32_t width, uint32_t height);

// An ICNS file of the entries (a four-letter type and its bytes), in order.
std::string icns(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace testing_support
