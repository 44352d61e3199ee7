# Fails when an #include points against the project's layering:
#   platform   knows nothing of Voltaro: only platform
#   common     platform and common
#   sim        platform and sim (the simulated world is hardware, not application)
#   subsystems platform, common, their own area, and the subsystems the table below lets them use;
#              otherwise they meet through interfaces that the composition root in app wires together
#   ui         everything but app and sim
#   app        everything (the composition root)
# Usage: cmake -DSOURCE_DIR=<repo>/src -P check_include_direction.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(subsystems ble battery engine verify connection scheduler history ota fleet automation updates)
set(all_areas platform common sim app ui ${subsystems})

# Which subsystems a subsystem may include directly: uses_<area>. A subsystem not listed uses none.
# The table must stay acyclic; a new edge is a design decision, made here and nowhere else.
set(uses_verify ble battery)
set(uses_history engine)
set(uses_fleet engine ble battery)
set(uses_automation engine ble battery)
set(uses_scheduler engine)
set(uses_connection verify ble battery engine)
# ota uses no other subsystem: the link and the orchestration come through interfaces wired in app.
set(uses_ota)

# The table is acyclic: a depth-first walk from every subsystem never comes back to one on its path.
function(check_acyclic area path)
  foreach(next ${uses_${area}})
    list(FIND subsystems "${next}" known)
    if(known EQUAL -1)
      message(FATAL_ERROR "uses_${area} names ${next}, which is not a subsystem")
    endif()
    list(FIND path "${next}" seen)
    if(NOT seen EQUAL -1)
      string(REPLACE ";" " -> " cycle "${path};${next}")
      message(FATAL_ERROR "The subsystem table has a cycle: ${cycle}")
    endif()
    check_acyclic(${next} "${path};${next}")
  endforeach()
endfunction()
foreach(area ${subsystems})
  check_acyclic(${area} ${area})
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(violations "")
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" area "${file}")
  if(NOT "${file}" MATCHES "/")
    continue() # main.cpp: the executable sits on top of everything
  endif()
  if(area STREQUAL "platform")
    set(allowed platform)
  elseif(area STREQUAL "common")
    set(allowed platform common)
  elseif(area STREQUAL "sim")
    set(allowed platform sim)
  elseif(area STREQUAL "app")
    set(allowed ${all_areas})
  elseif(area STREQUAL "ui")
    set(allowed ${all_areas})
    list(REMOVE_ITEM allowed app sim)
  else()
    set(allowed platform common ${area} ${uses_${area}})
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" target_area "${target}")
    if(NOT "${target}" MATCHES "/")
      continue() # same-folder include
    endif()
    list(FIND all_areas "${target_area}" known)
    if(known EQUAL -1)
      continue() # generated headers and the like
    endif()
    list(FIND allowed "${target_area}" ok)
    if(ok EQUAL -1)
      string(APPEND violations "  src/${file}: #include \"${target}\" (${area} may not use ${target_area})\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that point against the layering:\n${violations}")
endif()
message(STATUS "include direction: every include points down the layering")
