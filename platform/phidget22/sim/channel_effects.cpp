/*
 * Carries out what a stored setting or an action changes beyond its own value. afterSet and
 * runAction look a name up in small tables that pair it with a channel class and a function, and
 * run each entry that fits. These functions rewrite values in ch.props as text, or change two
 * character grids: ch.frame, which writeText fills, and ch.shown, which shownRow reads. Written
 * text therefore becomes readable only after a flush has copied the frame.
 */
#include "channel_effects.h"

#include "value_codec.h"

#include <phidget22.h>

#include <algorithm>

namespace phidsim {
namespace {

struct ScreenSize {
    int size;
    int rows;
    int columns;
};
constexpr ScreenSize kScreenSizes[] = {
    {SCREEN_SIZE_NONE, 0, 0},    {SCREEN_SIZE_1x8, 1, 8},     {SCREEN_SIZE_2x8, 2, 8},
    {SCREEN_SIZE_1x16, 1, 16},   {SCREEN_SIZE_2x16, 2, 16},   {SCREEN_SIZE_4x16, 4, 16},
    {SCREEN_SIZE_2x20, 2, 20},   {SCREEN_SIZE_4x20, 4, 20},   {SCREEN_SIZE_2x24, 2, 24},
    {SCREEN_SIZE_1x40, 1, 40},   {SCREEN_SIZE_2x40, 2, 40},   {SCREEN_SIZE_4x40, 4, 40},
    {SCREEN_SIZE_64x128, 64, 128},
};

// A missing property and one that is not a whole number both read as 0, so a channel without Width
// or Height gets an empty screen.
int intProp(const SimChannel& ch, const char* name) {
    auto it = ch.props.find(name);
    int v = 0;
    if (it == ch.props.end() || !parseInteger(it->second, v)) return 0;
    return v;
}

// Keeps the screen model as large as the display's current rows and columns.
void fitScreen(SimChannel& ch) {
    // A negative size is raised to 0 before the cast, since -1 as std::size_t would ask resize for
    // an enormous grid.
    const std::size_t rows = static_cast<std::size_t>(std::max(0, intProp(ch, "Height")));
    const std::size_t cols = static_cast<std::size_t>(std::max(0, intProp(ch, "Width")));
    for (auto* model : {&ch.frame, &ch.shown}) {
        model->resize(rows);
        for (auto& row : *model) row.resize(cols, ' ');
    }
}

void applyScreenSize(SimChannel& ch) {
    const int size = intProp(ch, "ScreenSize");
    for (const auto& s : kScreenSizes) {
        if (s.size != size) continue;
        ch.props["Width"] = std::to_string(s.columns);
        ch.props["Height"] = std::to_string(s.rows);
        // Dropping the old rows first leaves blank ones after the resize; fitScreen alone would
        // keep the text that still fits.
        ch.frame.clear();
        ch.shown.clear();
        fitScreen(ch);
        return;
    }
}

void clearFrame(SimChannel& ch) {
    fitScreen(ch);
    for (auto& row : ch.frame) std::fill(row.begin(), row.end(), ' ');
}

void flushFrame(SimChannel& ch) {
    fitScreen(ch);
    ch.shown = ch.frame;
}

void resetCounter(SimChannel& ch) {
    ch.props["Count"] = "0";
    ch.props["TimeElapsed"] = "0";
}

// A data interval (ms) and a data rate (Hz) are one setting.
void rateFromInterval(SimChannel& ch) {
    // Only a channel that already has a DataRate gets one: 250 ms becomes 1000 / 250 = 4 Hz.
    // Writing to props directly does not run afterSet again, so the two conversions never trigger
    // each other.
    double ms = 0;
    auto it = ch.props.find("DataInterval");
    if (ch.props.count("DataRate") && it != ch.props.end() && parseDouble(it->second, ms) && ms > 0)
        ch.props["DataRate"] = encodeDouble(1000.0 / ms);
}
void intervalFromRate(SimChannel& ch) {
    // Adding 0.5 before the cast rounds to the nearest millisecond: 60 Hz gives 16.67 ms, stored
    // as 17.
    double hz = 0;
    auto it = ch.props.find("DataRate");
    if (ch.props.count("DataInterval") && it != ch.props.end() && parseDouble(it->second, hz) && hz > 0)
        ch.props["DataInterval"] = std::to_string(static_cast<long long>(1000.0 / hz + 0.5));
}

void addToProperty(SimChannel& ch, const char* name, double delta) {
    double v = 0;
    auto it = ch.props.find(name);
    if (it != ch.props.end() && parseDouble(it->second, v)) it->second = encodeDouble(v + delta);
}
// Moves position and target by the same amount, so the distance left to go stays equal: 100 and
// 150 with an offset of 10 become 110 and 160.
void addPositionOffset(SimChannel& ch, const std::vector<double>& args) {
    if (args.empty()) return;
    addToProperty(ch, "Position", args[0]);
    addToProperty(ch, "TargetPosition", args[0]);
}

struct Effect {
    int channelClass;  // -1: every class
    const char* name;
    void (*run)(SimChannel&);
};
constexpr Effect kAfterSet[] = {
    {PHIDCHCLASS_LCD, "ScreenSize", applyScreenSize},
    {-1, "DataInterval", rateFromInterval},
    {-1, "DataRate", intervalFromRate},
};
constexpr Effect kActions[] = {
    {PHIDCHCLASS_LCD, "clear", clearFrame},
    {PHIDCHCLASS_LCD, "flush", flushFrame},
    {PHIDCHCLASS_FREQUENCYCOUNTER, "reset", resetCounter},
};
struct EffectWithArgs {
    int channelClass;
    const char* name;
    void (*run)(SimChannel&, const std::vector<double>&);
};
constexpr EffectWithArgs kActionsWithArgs[] = {
    {PHIDCHCLASS_STEPPER, "addPositionOffset", addPositionOffset},
};

bool appliesTo(int channelClass, const SimChannel& ch) {
    return channelClass == -1 || channelClass == ch.channelSpec.channelClass;
}

void runFrom(const auto& table, SimChannel& ch, std::string_view name) {
    for (const auto& e : table)
        if (appliesTo(e.channelClass, ch) && name == e.name) e.run(ch);
}

}  // namespace

void afterSet(SimChannel& ch, std::string_view property) { runFrom(kAfterSet, ch, property); }

void runAction(SimChannel& ch, std::string_view name, const std::vector<double>& args) {
    runFrom(kActions, ch, name);
    for (const auto& e : kActionsWithArgs)
        if (appliesTo(e.channelClass, ch) && name == e.name) e.run(ch, args);
}

int writeText(SimChannel& ch, int x, int y, const std::string& text) {
    fitScreen(ch);
    if (y < 0 || static_cast<std::size_t>(y) >= ch.frame.size()) return EPHIDGET_INVALIDARG;
    std::string& row = ch.frame[static_cast<std::size_t>(y)];
    if (x < 0 || static_cast<std::size_t>(x) >= row.size()) return EPHIDGET_INVALIDARG;
    // Text beyond the last column is cut off, as on the device.
    const std::size_t n = std::min(text.size(), row.size() - static_cast<std::size_t>(x));
    // Replaces as many characters as it inserts, so the row keeps its width: "hello" at column 18
    // of 20 writes just "he".
    row.replace(static_cast<std::size_t>(x), n, text, 0, n);
    return EPHIDGET_OK;
}

bool shownRow(SimChannel& ch, int row, std::string& text) {
    fitScreen(ch);
    if (row < 0 || static_cast<std::size_t>(row) >= ch.shown.size()) return false;
    text = ch.shown[static_cast<std::size_t>(row)];
    // In a row of blanks nothing is found and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return true;
}

}  // namespace phidsim
