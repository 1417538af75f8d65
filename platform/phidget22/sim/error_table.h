// The device library's description of each result code.
#pragma once

namespace phidsim {

// The vendor library's text for `code`; "Invalid return code" for codes it does not define.
const char* errorDescription(int code);

}  // namespace phidsim
