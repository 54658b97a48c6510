# The host's libraries and the platform exist before any plug-in and know
# none: no file under Host/ or Platform/ may include a header of Proc/, and no
# CMake file there may name a Proc/ folder or link a Proc/ target.
#
#   cmake -DTARNEL_TREE=<source tree> -P CheckLayering.cmake
#
# Fails with one line per offence (file:line: what).
if(NOT TARNEL_TREE)
  message(FATAL_ERROR "CheckLayering: TARNEL_TREE is not set")
endif()
get_filename_component(tree "${TARNEL_TREE}" ABSOLUTE)
set(proc "${tree}/Proc")

# The names of the plug-in's targets, from its own CMake files.
set(proc_targets "")
file(GLOB_RECURSE proc_cmake_files "${proc}/CMakeLists.txt" "${proc}/*.cmake")
foreach(f IN LISTS proc_cmake_files)
  file(STRINGS "${f}" lines REGEX "add_library\\(")
  foreach(line IN LISTS lines)
    if(line MATCHES "add_library\\([ \t]*([A-Za-z0-9_]+)")
      list(APPEND proc_targets "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

set(offences "")
foreach(top Host Platform)
  file(GLOB_RECURSE sources
    "${tree}/${top}/*.h" "${tree}/${top}/*.hpp" "${tree}/${top}/*.hh"
    "${tree}/${top}/*.c" "${tree}/${top}/*.cc" "${tree}/${top}/*.cpp")
  foreach(f IN LISTS sources)
    get_filename_component(dir "${f}" DIRECTORY)
    file(RELATIVE_PATH shown "${tree}" "${f}")
    file(STRINGS "${f}" lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(included "${CMAKE_MATCH_1}")
      # Rooted at the tree (the plug-in's include root) or relative to the file.
      get_filename_component(beside "${dir}/${included}" ABSOLUTE)
      if(included MATCHES "^Proc/" OR beside MATCHES "^${proc}/")
        list(APPEND offences "${shown}:${n}: includes ${included}, a header of Proc/")
      endif()
    endforeach()
  endforeach()

  file(GLOB_RECURSE cmake_files "${tree}/${top}/CMakeLists.txt" "${tree}/${top}/*.cmake")
  foreach(f IN LISTS cmake_files)
    file(RELATIVE_PATH shown "${tree}" "${f}")
    file(STRINGS "${f}" lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      string(REGEX REPLACE "#.*" "" code "${line}")
      if(code MATCHES "(^|[/ \t\"(}])Proc/")
        list(APPEND offences "${shown}:${n}: names a folder of Proc/")
      endif()
      foreach(target IN LISTS proc_targets)
        if(code MATCHES "(^|[^A-Za-z0-9_:])${target}($|[^A-Za-z0-9_])")
          list(APPEND offences "${shown}:${n}: uses ${target}, a target of Proc/")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(offences)
  # One unwrapped line each, so that editors and tests can read them.
  foreach(offence IN LISTS offences)
    message(NOTICE "${offence}")
  endforeach()
  list(LENGTH offences count)
  message(FATAL_ERROR "Host/ and Platform/ must not depend on Proc/: ${count} offences")
endif()
message(STATUS "Host/ and Platform/ are free of Proc/ (${tree})")
