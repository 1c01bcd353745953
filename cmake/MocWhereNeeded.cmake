# Runs moc only for the targets that need it. CMAKE_AUTOMOC gives every target a generated unit of
# moc's output; in a target where no source declares a QObject class, a gadget or a namespace of
# Qt's, that unit holds nothing, yet it still costs a compile: with the test programs' precompiled
# header some three seconds each, only to load the header and instantiate the templates it left
# pending.
#   lnh_moc_where_needed(TARGETS <target>...)   names the targets, anywhere;
#   lnh_moc_apply()                             decides for them, once all their sources are added.

function(lnh_moc_where_needed)
  cmake_parse_arguments(ARG "" "" "TARGETS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY LNH_MOC_TARGETS ${ARG_TARGETS})
endfunction()

function(lnh_moc_apply)
  get_property(targets GLOBAL PROPERTY LNH_MOC_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needed OFF)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        # A generator expression's file cannot be read here: leave moc to look at it.
        set(needed ON)
        break()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      if(NOT EXISTS ${path})
        set(needed ON)
        break()
      endif()
      file(STRINGS ${path} found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include +\"[^\"]*\\.moc\"")
      if(found)
        set(needed ON)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()
