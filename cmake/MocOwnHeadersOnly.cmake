# moc reads, for every header it runs on, each header that one includes, to learn their macros. It
# is also given the compiler's own include folders, so it reads the whole C++ standard library
# again for every header: more than half of its time, for macros that no Q_OBJECT class needs. It
# ignores an include it cannot find, so it runs through a wrapper that leaves those folders out
# (Qt's, the project's and every other folder a target names stay).
#   lnh_moc_own_headers_only()   gives every target made so far, in every folder, the wrapper.
get_target_property(LNH_MOC Qt6::moc IMPORTED_LOCATION)
if(NOT LNH_MOC)
  get_target_property(LNH_MOC Qt6::moc LOCATION)
endif()
set(LNH_MOC_SKIPPED "")
foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  string(APPEND LNH_MOC_SKIPPED "    -I${folder}) ;;\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/moc-wrapper/moc.in @ONLY CONTENT [[#!/bin/sh
# Runs moc without the compiler's own include folders; see cmake/MocOwnHeadersOnly.cmake.
for arg do
  shift
  case "$arg" in
@LNH_MOC_SKIPPED@    *) set -- "$@" "$arg" ;;
  esac
done
exec "@LNH_MOC@" "$@"
]])
file(COPY ${CMAKE_BINARY_DIR}/moc-wrapper/moc.in DESTINATION ${CMAKE_BINARY_DIR}/moc-wrapper/bin
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${CMAKE_BINARY_DIR}/moc-wrapper/bin/moc.in ${CMAKE_BINARY_DIR}/moc-wrapper/bin/moc)

function(lnh_moc_own_headers_only)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/moc-wrapper/bin/moc)
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()
