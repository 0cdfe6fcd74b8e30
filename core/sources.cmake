# The core's sources, shared by the native library (core/CMakeLists.txt) and the
# WebAssembly module (core/wasm/CMakeLists.txt).
set(CROVIN_CORE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CROVIN_CORE_INCLUDE_DIR ${CROVIN_CORE_DIR}/include)
set(CROVIN_CORE_SOURCES
  ${CROVIN_CORE_DIR}/api/json.cpp
  ${CROVIN_CORE_DIR}/api/json_api.cpp
  ${CROVIN_CORE_DIR}/plan/first_hit.cpp
  ${CROVIN_CORE_DIR}/plan/plan.cpp
  ${CROVIN_CORE_DIR}/plan/plan_json.cpp
  ${CROVIN_CORE_DIR}/plan/templates.cpp
  ${CROVIN_CORE_DIR}/plan/timeline.cpp
  ${CROVIN_CORE_DIR}/plan/validate_plan.cpp
  ${CROVIN_CORE_DIR}/render/grades.cpp
  ${CROVIN_CORE_DIR}/render/numbers.cpp
  ${CROVIN_CORE_DIR}/render/output_presets.cpp
  ${CROVIN_CORE_DIR}/render/probe.cpp
  ${CROVIN_CORE_DIR}/render/render_command.cpp
  ${CROVIN_CORE_DIR}/render/render_job.cpp
  ${CROVIN_CORE_DIR}/render/render_json.cpp
  ${CROVIN_CORE_DIR}/render/render_request_reader.cpp
  ${CROVIN_CORE_DIR}/render/request_fields.cpp
  ${CROVIN_CORE_DIR}/render/subtitles.cpp
)
