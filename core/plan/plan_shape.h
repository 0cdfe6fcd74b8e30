#pragma once

#include <cstddef>
#include <string>

namespace crovin {

// The words for a plan of the wrong shape. The plan's tree reader and the render request's
// event reader must refuse the same text with the same words, so both take them from here.
inline const char* const kPlanNotObject = "plan must be an object";
inline const char* const kPlanStepsNotList = "plan steps must be a list";
inline std::string planStepNotObject(std::size_t index) {
  return "plan step " + std::to_string(index) + " must be an object";
}

}  // namespace crovin
