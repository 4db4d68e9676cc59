# cmake -DWORK=<scratch dir> -DCHECK=<check_layers.cmake> -DRULES=<layers.txt> -P planted.cmake
# The checker on small planted trees: one that keeps to the rules passes, and each planted wrong
# include (or a folder without a rule) is named in the failure.
cmake_minimum_required(VERSION 3.25)

function(run_check root result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DRULES=${RULES} -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(clean ${WORK}/clean)
file(WRITE ${clean}/platform/paths.h "#pragma once\n#include <string>\n")
file(WRITE ${clean}/app/log.h "#include \"platform/paths.h\"\n#include <nlohmann/json.hpp>\n")
file(WRITE ${clean}/nodes/store.cpp "#include \"app/log.h\"\n#include \"nodes/store.h\"\n")
file(WRITE ${clean}/ui/servers_model/model.h "#include \"nodes/store.h\"\n")
file(WRITE ${clean}/ui/pages/page.cpp "#include \"engine/application.h\"\n#include \"ui/shell/page.h\"\n")
file(WRITE ${clean}/engine/application.h "#include \"service/client.h\"\n#include \"cores/xray_config.h\"\n")
file(WRITE ${clean}/cores/xray_config.h "#include \"nodes/store.h\"\n")
run_check(${clean} code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a tree that keeps to the rules failed:\n${out}")
endif()

# Each planted file with the text the failure must name.
set(cases
    "app/state.h|#include \"nodes/server_node.h\"|app/state.h: nodes/server_node.h"
    "platform/linux/paths.cpp|#  include <engine/application.h>|platform/linux/paths.cpp: engine/application.h"
    "ui/servers_model/model.cpp|#include \"engine/application.h\"|ui/servers_model/model.cpp: engine/application.h"
    "ui/shell/window.cpp|#include \"cores/xray_config.h\"|ui/shell/window.cpp: cores/xray_config.h"
    "tools/extra.h|#include \"app/log.h\"|tools/extra.h: its folder has no rule")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 text)
  list(GET parts 2 expected)
  set(tree ${WORK}/planted)
  file(REMOVE_RECURSE ${tree})
  file(COPY ${clean}/ DESTINATION ${tree})
  file(WRITE ${tree}/${file} "${text}\n")
  run_check(${tree} code out)
  if(code EQUAL 0)
    message(FATAL_ERROR "the planted ${file} (${text}) passed")
  endif()
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the failure for the planted ${file} does not name \"${expected}\":\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "every planted wrong include was found")
