// Selector-word lookup runs on every calculation; this measures it for the longest table.
#include "host/supp_func.h"

#include <benchmark/benchmark.h>

#include <fmx/fmx.h>

namespace {

const char* const kWords[] = {
    "lastError", "libraryVersion", "attachedDevices", "serialNumber", "numInputs", "numOutputs",
    "numSensors", "deviceType", "deviceName", "deviceVersion", "deviceLabel", "ratiometric",
    "antennaOn", "ledOn", "tagProtocol", "backlight", "brightness", "contrast", "numRows",
    "numColumns", "cursorOn", "cursorBlink", "enabled", "dataRateMin", "dataRateMax", "dataRate",
    "gain", "bridgeMin", "bridgeMax", "voltageMin", "voltageMax", "servoMin", "servoMax",
    "engaged", "acceleration", "velocity", "minAcceleration", "maxAcceleration", "controlMode",
    "targetPosition", "currentLimit", "correctionTemperature", "minPH", "maxPH",
    "changePHTrigger", "minTemperature", "maxTemperature", "changeTemperatureTrigger",
    "minIlluminance", "maxIlluminance", "changeIlluminanceTrigger", "portmode", "minHumidity",
    "maxHumidity", "changeHumidityTrigger", "none", "lasterrormessage"};

void BM_FindFMTextInArray(benchmark::State& state) {
    fmx::TextUniquePtr word;
    word->Assign(state.range(0) == 0 ? "LASTERROR" : "lasterrormessage");
    for (auto _ : state)
        benchmark::DoNotOptimize(FindFMTextInArray(*word, kWords, static_cast<int>(std::size(kWords))));
}
BENCHMARK(BM_FindFMTextInArray)->Arg(0)->Arg(1);

// What the functions use: the table's index, first and last word.
void BM_KeywordIndex(benchmark::State& state) {
    static const KeywordIndex index(kWords, static_cast<int>(std::size(kWords)), kWords);
    fmx::TextUniquePtr word;
    word->Assign(state.range(0) == 0 ? "LASTERROR" : "lasterrormessage");
    for (auto _ : state) benchmark::DoNotOptimize(index.find(*word));
}
BENCHMARK(BM_KeywordIndex)->Arg(0)->Arg(1);

void BM_SnVintFromFmxText(benchmark::State& state) {
    fmx::TextUniquePtr device;
    device->Assign("412345:3");
    std::int32_t hubPort = 0;
    for (auto _ : state) benchmark::DoNotOptimize(SnVintFromFmxText(*device, hubPort));
}
BENCHMARK(BM_SnVintFromFmxText);

}  // namespace
