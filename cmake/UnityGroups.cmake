# Compiles each given target's sources in shared units where cmake/unity_groups.py finds that
# sharing cannot change what a source means; every other source is compiled on its own. Call it in
# the folder that made the targets, after their sources are known:
#   lnh_unity_groups(CAP <sources per unit> TARGETS <target>...)
# LNH_UNITY=OFF compiles every source on its own.
option(LNH_UNITY "Compile sources in shared units where that is safe" ON)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(lnh_unity_groups)
  if(NOT LNH_UNITY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CAP" "TARGETS" ${ARGN})
  set(spec "")
  foreach(target IN LISTS ARG_TARGETS)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      # Generated sources (resources, moc) are left as they are.
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_tree)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
      if(path MATCHES "\\.cpp$" AND in_tree AND NOT generated)
        string(APPEND spec "${target}\t${ARG_CAP}\t${path}\n")
      endif()
    endforeach()
  endforeach()
  string(MD5 key "${ARG_TARGETS}")
  set(spec_file ${CMAKE_BINARY_DIR}/unity/${key}.spec)
  file(WRITE ${spec_file} "${spec}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py ${spec_file}
      --include ${PROJECT_SOURCE_DIR}/Tallowmere --include ${PROJECT_SOURCE_DIR}/tests
      --include ${PROJECT_SOURCE_DIR}/WakeSupport
    OUTPUT_VARIABLE groups RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity_groups.py failed; configure with -DLNH_UNITY=OFF to build without shared units")
  endif()
  # The grouping reads every source and header, so any change to one may change it.
  file(GLOB_RECURSE read CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Tallowmere/*.h ${PROJECT_SOURCE_DIR}/Tallowmere/*.cpp
    ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/WakeSupport/*.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py)
  string(REPLACE "\n" ";" lines "${groups}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 path)
    list(GET fields 1 group)
    set_source_files_properties(${path} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${ARG_TARGETS} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
