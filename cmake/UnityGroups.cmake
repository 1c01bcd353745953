# Compiles the sources of the given targets in shared units where cmake/unity_groups.py finds that
# sharing cannot change what a source means; every other source is compiled on its own.
#   lnh_unity_groups(CAP <sources per unit> TARGETS <target>...)   names the targets, anywhere
#     (CAP <n>:<m>: units of sources that include a header kept apart, below, hold up to m);
#   lnh_unity_apply()                                              groups them all, once, at the end.
# LNH_UNITY=OFF compiles every source on its own.
option(LNH_UNITY "Compile sources in shared units where that is safe" ON)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(lnh_unity_groups)
  cmake_parse_arguments(ARG "" "CAP" "TARGETS" ${ARGN})
  foreach(target IN LISTS ARG_TARGETS)
    set_property(GLOBAL APPEND PROPERTY LNH_UNITY_TARGETS "${target}=${ARG_CAP}")
  endforeach()
endfunction()

function(lnh_unity_apply)
  get_property(entries GLOBAL PROPERTY LNH_UNITY_TARGETS)
  if(NOT LNH_UNITY OR NOT entries)
    return()
  endif()
  set(spec "")
  set(targets)
  foreach(entry IN LISTS entries)
    string(REPLACE "=" ";" fields "${entry}")
    list(GET fields 0 target)
    list(GET fields 1 cap)
    list(APPEND targets ${target})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      # Generated sources (resources, moc) are left as they are.
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_tree)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
      if(path MATCHES "\\.cpp$" AND in_tree AND NOT generated)
        string(APPEND spec "${target}\t${cap}\t${path}\n")
      endif()
    endforeach()
  endforeach()
  set(spec_file ${CMAKE_BINARY_DIR}/unity-groups.spec)
  file(WRITE ${spec_file} "${spec}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py ${spec_file}
      --include ${PROJECT_SOURCE_DIR}/Tallowmere --include ${PROJECT_SOURCE_DIR}/tests
      --include ${PROJECT_SOURCE_DIR}/WakeSupport --depends ${CMAKE_BINARY_DIR}/unity-groups.read
      # The records a change most often touches: a unit holds either only sources that include
      # them or none, so a change to a record rebuilds no unit that does not need it.
      --apart ${PROJECT_SOURCE_DIR}/Tallowmere/model/Job.h
      # Where a benchmark holds a source's speed, it compiles on its own: in a shared unit GCC
      # inlines less in it (a small function called from many places in the unit is not inlined
      # early), and the scheduling pass ran 5% more instructions.
      --alone ${PROJECT_SOURCE_DIR}/Tallowmere/runtime/Scheduling.cpp
      --alone ${PROJECT_SOURCE_DIR}/Tallowmere/continuity/AgentContextSnapshot.cpp
      --alone ${PROJECT_SOURCE_DIR}/Tallowmere/model/JsonStream.cpp
      # The recogniser's C headers define TRUE, FALSE and short type names that must not reach
      # the sources after it.
      --alone ${PROJECT_SOURCE_DIR}/Tallowmere/capture/SpeechRecognition.cpp
    OUTPUT_VARIABLE groups RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity_groups.py failed; configure with -DLNH_UNITY=OFF to build without shared units")
  endif()
  # A change to any source or header that the grouping read may change it.
  file(READ ${CMAKE_BINARY_DIR}/unity-groups.read read)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py)
  string(REPLACE "\n" ";" lines "${groups}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 path)
    list(GET fields 1 group)
    list(GET fields 2 target)
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${targets} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A test's class whose base lives in an anonymous namespace is only a warning's matter when the
  # source is included in a unit.
  foreach(target IN LISTS targets)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endforeach()
endfunction()
