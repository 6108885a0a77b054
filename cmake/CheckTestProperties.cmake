# Reads the test files that ctest reads in a build folder and fails when a
# test carries a property that is no ctest property: a list of values (two
# resource locks, say) spread into the property list turns its second value
# into a property's name, and ctest ignores that name without a word, so the
# test runs beside what it was meant to keep away from. With LOCKS, also
# fails when a named test does not hold a named lock.
#
#   cmake -DBUILD_DIR=<build folder> [-DLOCKS=test=lock,test=lock]
#         -P CheckTestProperties.cmake
#
# The generated files write every property as NAME "value" after PROPERTIES;
# they are read as text, not run, since the files of the programs whose cases
# are found when the tests run would start those programs.
cmake_minimum_required(VERSION 3.22)

if(NOT BUILD_DIR)
  message(FATAL_ERROR "CheckTestProperties: pass -DBUILD_DIR=<build folder>")
endif()

file(GLOB_RECURSE files "${BUILD_DIR}/CTestTestfile.cmake")
set(problems "")
set(held "")
set(tests 0)
foreach(f ${files})
  file(STRINGS "${f}" lines REGEX "^set_tests_properties\\(")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^set_tests_properties\\(\\[=\\[([^]]*)\\]=\\] PROPERTIES (.*)\\)$")
      continue()
    endif()
    set(test "${CMAKE_MATCH_1}")
    # A list value's separators would split the pairs: set aside meanwhile.
    string(REPLACE ";" "<sep>" rest "${CMAKE_MATCH_2}")
    math(EXPR tests "${tests} + 1")
    # NAME "value" pairs; a value holds no unescaped quote.
    string(REGEX MATCHALL "[^ \"]+ \"([^\"\\\\]|\\\\.)*\"" pairs "${rest}")
    foreach(pair IN LISTS pairs)
      string(REGEX REPLACE " \".*$" "" name "${pair}")
      if(NOT name MATCHES "^_?[A-Z][A-Z0-9_]*$")
        list(APPEND problems "${test}: \"${name}\" is no test property (a list spread into the properties?)")
      endif()
      if(name STREQUAL "RESOURCE_LOCK")
        string(REGEX REPLACE "^RESOURCE_LOCK \"(.*)\"$" "\\1" locks "${pair}")
        string(REPLACE "<sep>" ";" locks "${locks}")
        foreach(lock ${locks})
          list(APPEND held "${test}=${lock}")
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

if(tests EQUAL 0)
  list(APPEND problems "no test properties found under ${BUILD_DIR}")
endif()
string(REPLACE "," ";" wanted "${LOCKS}")
foreach(w IN LISTS wanted)
  if(NOT w IN_LIST held)
    string(REPLACE "=" " does not hold the lock " text "${w}")
    list(APPEND problems "${text}")
  endif()
endforeach()

if(problems)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "test properties:\n  ${text}")
endif()
message(STATUS "${tests} tests' properties read, every name a property's")
