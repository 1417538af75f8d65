// A channel's description as the gateway protocol carries it: the twelve header lines that
// begin every request and every attach record.
#pragma once

#include "channels/ch_properties.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::size_t kGatewayHeaderLines = 12;
// The header, then the function and selector lines.
inline constexpr std::size_t kGatewayRecordLines = 14;

// Twelve header lines (the channel's description, or twelve empty lines without a channel),
// the function and selector numbers, then the argument lines, separated by line feeds; no line
// feed after the last argument.
std::string gatewayMessage(const chProperties* channel, int func, int selector,
                           const std::vector<std::string>& args);
// The channel record of an attach record's header; null when it is short or a number line is
// no number. The device class has no line and stays 0.
std::unique_ptr<chProperties> readAttachRecord(const std::vector<std::string>& lines);
