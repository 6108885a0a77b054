# Build helpers shared by every deliverable.
#
# The build assembles the runnable program folder ${VANTREL_DIST}: the Vantrel
# executable, its shared libraries (found through $ORIGIN), module libraries,
# bin/, plugins/, json/, db/, qss/ and the default ini files.

set(VANTREL_DIST ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${VANTREL_DIST} ${VANTREL_DIST}/bin ${VANTREL_DIST}/plugins
     ${VANTREL_DIST}/json ${VANTREL_DIST}/db ${VANTREL_DIST}/qss)

# A shared library of the system: no "lib" prefix, the system's own file name
# with its build suffix, hidden symbols unless exported explicitly.
#   vantrel_shared_library(<target> FILE <name without .so> [DEST <subdir>] [MODULE])
function(vantrel_shared_library target)
  cmake_parse_arguments(A "MODULE" "FILE;DEST" "" ${ARGN})
  if(A_MODULE)
    add_library(${target} MODULE)
  else()
    add_library(${target} SHARED)
  endif()
  set(out ${VANTREL_DIST})
  if(A_DEST)
    set(out ${VANTREL_DIST}/${A_DEST})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${A_FILE}
    LIBRARY_OUTPUT_DIRECTORY ${out}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN;$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
endfunction()

# A program of the system placed in the program folder (or a subfolder).
#   vantrel_program(<target> [DEST <subdir>])
function(vantrel_program target)
  cmake_parse_arguments(A "" "DEST" "" ${ARGN})
  set(out ${VANTREL_DIST})
  if(A_DEST)
    set(out ${VANTREL_DIST}/${A_DEST})
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${out}
    BUILD_RPATH "$ORIGIN;$ORIGIN/bin"
    INSTALL_RPATH "$ORIGIN;$ORIGIN/bin")
endfunction()

# Data files that ship beside the program: everything under <dir> is copied
# into the program folder on every build (cmake/CopyDist.cmake: settings
# files only when missing).
set_property(GLOBAL PROPERTY VANTREL_DIST_DIRS "")
function(vantrel_dist_files dir)
  set_property(GLOBAL APPEND PROPERTY VANTREL_DIST_DIRS ${dir})
endfunction()

function(vantrel_finish_dist)
  get_property(dirs GLOBAL PROPERTY VANTREL_DIST_DIRS)
  set(cmds "")
  foreach(d ${dirs})
    if(NOT IS_DIRECTORY ${d})
      continue()
    endif()
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -DSRC=${d} -DDST=${VANTREL_DIST}
                     -P ${CMAKE_SOURCE_DIR}/cmake/CopyDist.cmake)
  endforeach()
  if(NOT cmds)
    set(cmds COMMAND ${CMAKE_COMMAND} -E true)
  endif()
  add_custom_target(dist_files ALL ${cmds} COMMENT "Assembling data files in dist/")
endfunction()

# The exit code of a test program whose cases all skipped (the test mains in
# testkit/testmain); ctest shows such a program as skipped.
set(VANTREL_TEST_SKIPPED_CODE 77)

# The compile options every test program shares with the precompiled
# headers it reuses; a header precompiled under other options is not used
# (GCC's -Winvalid-pch, which CMake passes, names it).
function(vantrel_test_compile_options target)
  # GCC warns of every test class whose fixture lives in an anonymous
  # namespace once its file is included into the batch's source.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # Position-independent as the Qt libraries ask of their users: one
  # precompiled header serves the programs with Qt and those without.
  target_compile_options(${target} PRIVATE -fPIC)
  if(VANTREL_SANITIZE)
    # The dynamic-type check costs a third of a test file's compile time,
    # spent on the test's own calls into GoogleTest and Qt; the libraries
    # under test keep it.
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# Whether the given link names bring Qt's widgets into a compile: Qt5::Widgets
# among them or among the usage requirements of the targets they name,
# followed as far as those targets are defined already (a target defined
# later counts as without).
function(vantrel_uses_qt_widgets out)
  set(queue ${ARGN})
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    if(item STREQUAL "Qt5::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    if(deps)
      # What a static library links privately ($<LINK_ONLY:...>) brings no
      # headers or definitions.
      list(FILTER deps EXCLUDE REGEX "^\\$<")
      list(APPEND queue ${deps})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The headers nearly every test file includes, precompiled once for all test
# programs (vantrel_gtest reuses them): GoogleTest with the standard headers,
# and the same with Qt's common headers for the programs with a
# QApplication. Each is built in a target of its own, under the test
# programs' compile options; called once, before the first test program.
function(vantrel_test_pch_targets)
  set(std_headers
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional>
    <memory> <mutex> <string> <thread> <vector>)
  set(qt_headers
    <QByteArray> <QCoreApplication> <QDir> <QFile> <QJsonArray> <QJsonDocument> <QJsonObject> <QString>
    <QTimer> <QVariant> <QApplication> <QWidget> <QPushButton> <QComboBox> <QLabel>)
  set(anchor ${CMAKE_BINARY_DIR}/test_pch/anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled test headers' own compile.\n")
  add_library(vantrel_test_pch OBJECT ${anchor})
  target_link_libraries(vantrel_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(vantrel_test_pch PRIVATE ${std_headers})
  add_library(vantrel_test_pch_qt OBJECT ${anchor})
  target_link_libraries(vantrel_test_pch_qt PRIVATE GTest::gtest Qt5::Widgets)
  target_precompile_headers(vantrel_test_pch_qt PRIVATE ${std_headers} ${qt_headers})
  foreach(t vantrel_test_pch vantrel_test_pch_qt)
    vantrel_test_compile_options(${t})
  endforeach()
endfunction()

# A GoogleTest executable, registered with ctest as one test that runs the
# whole program in one process: its cases share the process as they do in any
# run by hand, and the suite pays one program start per program, not per case.
#   vantrel_gtest(<target> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [QT_MAIN]
#                 [RESOURCE_LOCK name...] [PER_CASE])
# TIMEOUT is for the whole program (600 s at least).
# PER_CASE registers every case as a ctest test of its own process instead;
# only for programs whose cases cannot share a process (say why at the call).
# RESOURCE_LOCK keeps ctest from running the program at the same time as other
# tests naming the same resource (machine-wide port claims, a CPU-hungry lab).
# The labs of simulated boards take one of three lanes, one lab at a time in
# each: the four long ones (each minutes of boards answering late, going
# quiet or printing, together three quarters of the labs' time) share
# netlab_long_a (the two that keep about a processor busy: the swath answers'
# twelve boards, the pattern prints) and netlab_long_b (the two that mostly
# wait: the print commands', the quiet board's); every other lab takes
# netlab_cpu. A lab that must be alone takes all three.
# QT_MAIN links a main() that builds a QApplication (offscreen) for widget tests.
# Either main exits with ctest's skip code when every case of the program
# skipped, so a program that cannot run here shows as skipped, not passed.
# Sanitizer options are built into each test program (testkit/testenv); the
# program folder's path arrives as the compile definition VANTREL_DIST_DIR.
function(vantrel_gtest target)
  cmake_parse_arguments(A "QT_MAIN;PER_CASE" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT VANTREL_TESTS)
    return()
  endif()
  add_executable(${target} ${A_SOURCES} $<TARGET_OBJECTS:vantrel_testenv>)
  if(A_QT_MAIN)
    target_link_libraries(${target} PRIVATE vantrel_testmain_qt GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${target} PRIVATE vantrel_testmain GTest::gtest GTest::gmock)
  endif()
  target_link_libraries(${target} PRIVATE ${A_LIBS} vantrel_testsupport)
  # A program's test files compile together, a few to one compiler run: they
  # share the heavy GoogleTest, Qt and sanitizer work of the headers, which
  # is most of a test file's build. Names local to a test file (anonymous
  # namespaces, statics) must therefore be unique within its program.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_definitions(${target} PRIVATE
    VANTREL_DIST_DIR="${VANTREL_DIST}"
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vantrel_test_compile_options(${target})
  # GoogleTest and the standard headers come precompiled, built once for
  # every test program (vantrel_test_pch_targets); a program that compiles
  # against Qt's widgets takes the form with Qt's common headers. A build
  # that made none (the registration check's own small build) compiles them
  # as they come.
  vantrel_uses_qt_widgets(widgets ${A_LIBS})
  if((A_QT_MAIN OR widgets) AND TARGET vantrel_test_pch_qt)
    target_precompile_headers(${target} REUSE_FROM vantrel_test_pch_qt)
  elseif(TARGET vantrel_test_pch)
    target_precompile_headers(${target} REUSE_FROM vantrel_test_pch)
  endif()
  # A whole program on a loaded two-core machine under the sanitizers: no
  # program gets less than ten minutes before ctest calls it hung.
  if(NOT A_TIMEOUT OR (NOT A_PER_CASE AND A_TIMEOUT LESS 600))
    set(A_TIMEOUT 600)
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(A_PER_CASE)
    # The discovery writes its properties out spread, a list's values one by
    # one: a second label or lock would become a property's name that ctest
    # ignores. The lists go on the cases once they are found, each as one
    # value, from a file ctest reads after the discovery's.
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_LIST ${target}_TESTS
      PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 SKIP_RETURN_CODE ${VANTREL_TEST_SKIPPED_CODE})
    set(lists "LABELS [==[${A_LABELS}]==]")
    if(A_RESOURCE_LOCK)
      string(APPEND lists " RESOURCE_LOCK [==[${A_RESOURCE_LOCK}]==]")
    endif()
    set(lists_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_lists.cmake)
    file(WRITE ${lists_file}
      "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${lists})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lists_file})
  else()
    # The labs run one after another in their lanes: they start first, the
    # long ones before the rest, and the other programs fill the remaining
    # processors meanwhile, longest first by the times ctest noted (a cost
    # set here would hide those times from it; test.sh).
    set(cost "")
    if("netlab_cpu" IN_LIST A_RESOURCE_LOCK)
      set(cost 100)
    endif()
    if("netlab_long_a" IN_LIST A_RESOURCE_LOCK OR "netlab_long_b" IN_LIST A_RESOURCE_LOCK)
      set(cost 200)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      SKIP_RETURN_CODE ${VANTREL_TEST_SKIPPED_CODE})
    if(cost)
      set_tests_properties(${target} PROPERTIES COST ${cost})
    endif()
    # The locks as one value: spread out, a second lock would become a
    # property's name that ctest ignores.
    if(A_RESOURCE_LOCK)
      set_tests_properties(${target} PROPERTIES RESOURCE_LOCK "${A_RESOURCE_LOCK}")
    endif()
  endif()
endfunction()
