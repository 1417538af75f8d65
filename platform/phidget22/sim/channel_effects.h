// What setters and actions do beyond storing a value: a screen size changes the display's
// rows and columns, clear and flush act on the screen model, reset zeroes a counter.
#pragma once

#include "sim_channel.h"

#include <string>
#include <string_view>
#include <vector>

namespace phidsim {

// Runs after `property` was stored by its setter.
void afterSet(SimChannel& ch, std::string_view property);
// Runs the action `name` (library name without class: "clear", "flush", "reset", ...) with
// its numeric arguments.
void runAction(SimChannel& ch, std::string_view name, const std::vector<double>& args = {});
// Writes `text` at column x of row y into the display frame; returns the library's code.
int writeText(SimChannel& ch, int x, int y, const std::string& text);
// The text row `row` shows, trailing blanks removed; false when there is no such row.
bool shownRow(SimChannel& ch, int row, std::string& text);

}  // namespace phidsim
