# Reads the test files that ctest reads in a build folder and fails when a
# test carries a property that is no ctest property: a list of values (two
# resource locks, say) spread into the property list turns its second value
# into a property's name, and ctest ignores that name without a word, so the
# test runs beside what it was meant to keep away from. With LOCKS, also
# fails when a named test does not hold a named lock; a program whose cases
# are tests of their own is named by the program's name, and holds a lock
# when every one of its cases holds it.
#
#   cmake -DBUILD_DIR=<build folder> [-DLOCKS=test=lock,test=lock]
#         -P CheckTestProperties.cmake
#
# The files are read as text, not run, since the files of the programs whose
# cases are found when the tests run would start those programs. Besides the
# folders' test files, every file of the build folder that they include is
# read: the cases such a program was found to have, written when ctest last
# started, and the properties given to all of them at once.
cmake_minimum_required(VERSION 3.22)

if(NOT BUILD_DIR)
  message(FATAL_ERROR "CheckTestProperties: pass -DBUILD_DIR=<build folder>")
endif()
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)

set(problems "")

# The files to read, as ctest reads them: the build folder's test file, the
# test files of the folders it names, and what they include from the build
# folder, at any depth.
set(files "${BUILD_DIR}/CTestTestfile.cmake")
if(NOT EXISTS "${files}")
  message(FATAL_ERROR "CheckTestProperties: no ${files}")
endif()
set(read "")
set(lines "")
while(files)
  list(POP_FRONT files f)
  if(f IN_LIST read)
    continue()
  endif()
  list(APPEND read "${f}")
  get_filename_component(dir "${f}" DIRECTORY)
  # A list value's separators would split the lines: set aside meanwhile.
  file(READ "${f}" text)
  string(REPLACE ";" "<sep>" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  foreach(line IN LISTS text)
    string(STRIP "${line}" line)
    if(line MATCHES "^subdirs\\(\"([^\"]*)\"\\)$")
      if(IS_ABSOLUTE "${CMAKE_MATCH_1}")
        list(APPEND files "${CMAKE_MATCH_1}/CTestTestfile.cmake")
      else()
        list(APPEND files "${dir}/${CMAKE_MATCH_1}/CTestTestfile.cmake")
      endif()
    elseif(line MATCHES "^include\\(\"([^\"]*)\"\\)$")
      string(FIND "${CMAKE_MATCH_1}" "${BUILD_DIR}/" at)
      if(at EQUAL 0)
        if(EXISTS "${CMAKE_MATCH_1}")
          list(APPEND files "${CMAKE_MATCH_1}")
        elseif(NOT CMAKE_MATCH_1 MATCHES "_tests\\.cmake$")
          list(APPEND problems "${f} includes ${CMAKE_MATCH_1}, which is not there")
        endif()
      endif()
    elseif(line MATCHES "^set_tests_properties\\(" OR line MATCHES "^set\\( +[A-Za-z0-9_]+_TESTS( |\\))")
      list(APPEND lines "${line}")
    endif()
  endforeach()
endwhile()

# Splits the arguments of a line into words: bracket-quoted, quoted, or
# bare. The words come back with their quotes and brackets taken off.
string(ASCII 1 open)
string(ASCII 2 close)
function(split_words args out)
  # The brackets' ends as characters no test file holds, so that a bracket
  # word is told by one character at each end.
  string(REPLACE "[==[" "${open}" args "${args}")
  string(REPLACE "]==]" "${close}" args "${args}")
  string(REPLACE "[=[" "${open}" args "${args}")
  string(REPLACE "]=]" "${close}" args "${args}")
  string(REGEX MATCHALL "${open}[^${close}]*${close}|\"([^\"\\\\]|\\\\.)*\"|[^ \"${open}]+" raw "${args}")
  set(words "")
  foreach(w IN LISTS raw)
    # (A match that fails empties CMAKE_MATCH_1: one test at a time.)
    if(w MATCHES "^${open}(.*)${close}$")
      set(w "${CMAKE_MATCH_1}")
    elseif(w MATCHES "^\"(.*)\"$")
      set(w "${CMAKE_MATCH_1}")
    endif()
    list(APPEND words "${w}")
  endforeach()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# The cases found for each program: set(<program>_TESTS case case ...).
set(programs "")
foreach(line IN LISTS lines)
  if(line MATCHES "^set\\( +([A-Za-z0-9_]+)_TESTS(.*)\\)$")
    set(program "${CMAKE_MATCH_1}")
    split_words("${CMAKE_MATCH_2}" cases)
    set(cases_of_${program} "${cases}")
    list(APPEND programs "${program}")
  endif()
endforeach()

set(held "")
set(tests "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^set_tests_properties\\((.*) PROPERTIES (.*)\\)$")
    continue()
  endif()
  string(STRIP "${CMAKE_MATCH_1}" names)
  split_words("${CMAKE_MATCH_2}" words)
  # The tests the line is for: named, or every case found for a program.
  if(names MATCHES "^\\\${([A-Za-z0-9_]+)_TESTS}$")
    # None when the program is not built, or ctest has not started since.
    set(tests_of_line "${cases_of_${CMAKE_MATCH_1}}")
  else()
    split_words("${names}" tests_of_line)
    string(REPLACE ";" " " names "${tests_of_line}")
  endif()
  list(APPEND tests ${tests_of_line})
  list(LENGTH words n)
  math(EXPR odd "${n} % 2")
  if(odd)
    list(APPEND problems "${names}: a property without its value (a list spread into the properties?)")
  endif()
  set(i 0)
  while(i LESS n)
    list(GET words ${i} name)
    math(EXPR i "${i} + 1")
    set(value "")
    if(i LESS n)
      list(GET words ${i} value)
      math(EXPR i "${i} + 1")
    endif()
    if(NOT name MATCHES "^_?[A-Z][A-Z0-9_]*$")
      list(APPEND problems "${names}: \"${name}\" is no test property (a list spread into the properties?)")
    endif()
    if(name STREQUAL "RESOURCE_LOCK")
      string(REPLACE "<sep>" ";" locks "${value}")
      foreach(lock IN LISTS locks)
        foreach(test IN LISTS tests_of_line)
          list(APPEND held "${test}=${lock}")
        endforeach()
      endforeach()
    endif()
  endwhile()
endforeach()

list(REMOVE_DUPLICATES tests)
list(LENGTH tests test_count)
if(test_count EQUAL 0)
  list(APPEND problems "no test properties found under ${BUILD_DIR}")
endif()
string(REPLACE "," ";" wanted "${LOCKS}")
foreach(w IN LISTS wanted)
  string(REGEX REPLACE "=.*$" "" test "${w}")
  string(REGEX REPLACE "^[^=]*=" "" lock "${w}")
  # A program of cases holds the lock when it has cases and each holds it.
  set(holders "${test}")
  if(test IN_LIST programs)
    set(holders "${cases_of_${test}}")
  endif()
  set(holds FALSE)
  foreach(holder IN LISTS holders)
    set(holds TRUE)
    if(NOT "${holder}=${lock}" IN_LIST held)
      set(holds FALSE)
      break()
    endif()
  endforeach()
  if(NOT test IN_LIST programs AND NOT test IN_LIST tests)
    list(APPEND problems "${test} is no test here (its program not built, or no ctest run since?)")
  elseif(NOT holds)
    list(APPEND problems "${test} does not hold the lock ${lock}")
  endif()
endforeach()

if(problems)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "test properties:\n  ${text}")
endif()
list(LENGTH read files_read)
message(STATUS "${test_count} tests' properties read in ${files_read} files, every name a property's")
