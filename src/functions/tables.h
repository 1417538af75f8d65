// Read-only views of the tables the calculation functions work from (the error messages and
// event names are declared with the tables they come from), for tools that describe
// them (the reference generator in tools/functions_doc): each view is built from the very table
// the function uses, so a description made from it cannot fall behind the code.
#pragma once

#include "host/supp_func.h"
#include "registry/script_events.h"

#include <string>
#include <vector>

namespace orvanta::tables {

// One selector or value word of Phidget_Read, Phidget_Write, Phidget_Get or Phidget_Set.
struct Word {
    std::string word{};
    std::vector<int> classes{};  // channel classes that can answer, in the order they are tried
    std::string rule{};        // how the answering channel is chosen, or what the word does instead
    std::string channel{};     // the channel number looked up
    int noChannel = 0;         // code when no channel of those classes is in the list; 0: none
    bool needsChannel = true;  // false: answered without looking up a channel
};

std::vector<Word> ReadWords();
std::vector<Word> WriteWords();
std::vector<Word> GetWords();
std::vector<Word> SetWords();

std::vector<std::string> VersionWords();       // Phidget_Version format words
std::vector<std::string> TagProtocolWords();   // Phidget_Write tagProtocol
std::vector<std::string> PortModeWords();      // Phidget_Set "portMode" values
std::vector<std::string> ScreenSizeWords();    // Phidget_Set "screenSize" values
std::vector<int> SensorTriggerClasses();       // classes whose change trigger "onsensorchange" sets

// The device library's name of a channel class ("DigitalInput", "RCServo"), or the number as text.
std::string ClassName(int channelClass);

}  // namespace orvanta::tables
