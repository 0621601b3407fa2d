#pragma once

#include <string>

namespace halcyra {

// A time as the program shows it: minutes and seconds to a tenth, "3:07.4". Negative times
// (a position read before the device has started) show as 0:00.0.
std::string clockTime(double seconds);

} // namespace halcyra
