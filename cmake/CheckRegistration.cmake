# The test properties hold, in two builds: the build folder's own tests, read
# with CheckTestProperties.cmake (with LOCKS: tests and the locks they must
# hold), and a small build registered the way the project's tests are, in
# WORK_DIR. That build (cmake/tests/registration) has a whole program and a
# program registered case by case, each with two labels and two locks; it is
# built, ctest finds the cases, and every test must hold both locks with no
# label or lock become a property's name.
#
#   cmake -DBUILD_DIR=<build folder> [-DLOCKS=test=lock,...] -DWORK_DIR=<folder>
#         -DGENERATOR=<generator> [-DMAKE_PROGRAM=<path>] -DCXX=<compiler>
#         -P CheckRegistration.cmake
cmake_minimum_required(VERSION 3.22)

foreach(var BUILD_DIR WORK_DIR GENERATOR CXX)
  if(NOT ${var})
    message(FATAL_ERROR "CheckRegistration: pass -D${var}=...")
  endif()
endforeach()

set(failures "")
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    set(failures "${failures}${what} failed (${result}):\n${out}\n" PARENT_SCOPE)
  else()
    message(STATUS "${what}: ${out}")
  endif()
endfunction()

set(check ${CMAKE_CURRENT_LIST_DIR}/CheckTestProperties.cmake)
run("the check of the build's tests" ${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -DLOCKS=${LOCKS} -P ${check})

set(make_program "")
if(MAKE_PROGRAM)
  set(make_program -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run("configuring the registration build"
  ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/tests/registration -B ${WORK_DIR} -G ${GENERATOR}
  ${make_program} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
if(NOT failures)
  run("building it" ${CMAKE_COMMAND} --build ${WORK_DIR})
endif()
if(NOT failures)
  # ctest finds the cases of the program registered case by case when it
  # reads the folder's test files.
  run("listing its tests" ${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR} -N)
  run("the check of the registration build's tests"
    ${CMAKE_COMMAND} -DBUILD_DIR=${WORK_DIR}
    -DLOCKS=whole=first_lock,whole=second_lock,cases=first_lock,cases=second_lock -P ${check})
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
