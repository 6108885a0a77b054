# Keeps the libraries below the program from reaching up into it: no source
# under modules/, pluginlibs/, format/, link/, outside/ or platform/ may
# include a file that lives only under app/. The program links and loads
# those libraries; a library that needed the program's headers could no
# longer be built, tested or delivered without it.
#
#   cmake -DSOURCE_DIR=<checkout> -P CheckLayers.cmake
#
# An include counts as reaching into app/ when it names a file beside the
# including source that lies under app/ ("../../app/..."), or when no file
# outside app/ ends with the included path while one under app/ does (the
# include can then only resolve through an include folder inside app/).
# It is a text check: cheap enough to run with the unit tests, and blind to
# includes spelled through macros, which this tree does not use.
cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: pass -DSOURCE_DIR=<checkout>")
endif()
get_filename_component(root "${SOURCE_DIR}" REALPATH)

set(lower_areas modules pluginlibs format link outside platform)
# Every folder whose files an include might resolve to; build trees are not
# sources and stay out.
set(all_areas app ${lower_areas} plugins testkit bench)
set(source_globs *.h *.hpp *.hh *.inl *.c *.cc *.cpp *.cxx)

# Sources that reached into app/ before this check existed. Each names its
# reason; the list only ever shrinks, and a new entry needs one as good.
set(known_reaches
  # The lab tests drive a plug-in command through the program's own command
  # sender to a simulated board: they test the program and the library
  # together.
  pluginlibs/panelhost/tests/PluginCommandLabTest.cpp
  pluginlibs/wirecodec/tests/WireCodecLabTest.cpp
  pluginlibs/wirecodec/tests/WaveDownloadLabTest.cpp)

function(collect_files out)
  set(files "")
  foreach(area ${ARGN})
    if(IS_DIRECTORY "${root}/${area}")
      set(globs "")
      foreach(g ${source_globs})
        list(APPEND globs "${root}/${area}/${g}")
      endforeach()
      file(GLOB_RECURSE found RELATIVE "${root}" ${globs})
      list(APPEND files ${found})
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Every trailing part of every path ("a/b/c.h" gives "c.h", "b/c.h" and
# "a/b/c.h"), so that an include can be looked up by what it spells.
function(collect_suffixes out)
  set(suffixes "")
  foreach(path ${ARGN})
    set(rest "${path}")
    while(TRUE)
      list(APPEND suffixes "${rest}")
      string(FIND "${rest}" "/" slash)
      if(slash EQUAL -1)
        break()
      endif()
      math(EXPR slash "${slash} + 1")
      string(SUBSTRING "${rest}" ${slash} -1 rest)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES suffixes)
  set(${out} ${suffixes} PARENT_SCOPE)
endfunction()

collect_files(app_files app)
list(REMOVE_ITEM all_areas app)
collect_files(other_files ${all_areas})
collect_suffixes(app_suffixes ${app_files})
collect_suffixes(other_suffixes ${other_files})
collect_files(checked ${lower_areas})

set(reaches "")
foreach(source ${checked})
  if(source IN_LIST known_reaches)
    continue()
  endif()
  file(STRINGS "${root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(source_dir "${root}/${source}" DIRECTORY)
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(EXISTS "${source_dir}/${included}" AND NOT IS_DIRECTORY "${source_dir}/${included}")
      # Found beside the source: that file wins, wherever it lies.
      get_filename_component(target "${source_dir}/${included}" REALPATH)
      file(RELATIVE_PATH rel "${root}" "${target}")
      if(rel MATCHES "^app/")
        list(APPEND reaches "${source}: \"${included}\" is ${rel}")
      endif()
      continue()
    endif()
    if(included IN_LIST app_suffixes AND NOT included IN_LIST other_suffixes)
      list(APPEND reaches "${source}: \"${included}\" exists only under app/")
    endif()
  endforeach()
endforeach()

list(LENGTH checked checked_count)
if(reaches)
  list(LENGTH reaches reach_count)
  string(REPLACE ";" "\n  " listed "${reaches}")
  message(FATAL_ERROR
    "${reach_count} include(s) below the program reach into app/:\n  ${listed}\n"
    "Move what they need below both (as modules/inktiles holds the ink tiles).")
endif()
message(STATUS "checked ${checked_count} sources: none reaches into app/")
