// The parameter definition a plug-in registers with a script step, read as the host reads it to
// build the step's dialog and to pass the step its parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fmxhost {

struct StepParameter {
    int id = 0;
    std::string label;
    bool operator==(const StepParameter&) const = default;
};

// The "calc" parameters of a definition such as
//     <pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="a"/> </pluginstep>
// in the order of their ids: the order in which the host passes them to the step. Attributes
// other than type, id and label are ignored. Throws CalcSyntaxError for a tag or attribute that
// does not end, or a "calc" parameter without a numeric id.
std::vector<StepParameter> stepCalcParameters(std::string_view definition);

}  // namespace fmxhost
