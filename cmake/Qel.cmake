# Helpers shared by every deliverable. Sources are collected per folder so that a new
# file needs no edit of a CMakeLists.

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC ON)

# qel_collect_sources(<out-var> <dir> [EXCLUDE <subdir>...]): every .cpp/.h/.qrc below the
# folder, recursively, so a new subfolder can never drop out of the build. Subfolders that
# are libraries of their own are named in EXCLUDE.
function(qel_collect_sources out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER files EXCLUDE REGEX "^${dir}/${sub}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(qel_common_target_settings target)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${target} PRIVATE QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()

# Precompiled headers (cmake/precompiled/): each library and plug-in parses the common
# outside headers once for all its units; tests, fuzz targets and benchmarks reuse one
# precompiled set each, made by a small program compiled as they are (a precompiled header
# is taken only by units compiled with the same options and at least its definitions).
# On by default with clang, which reads a precompiled header lazily; GCC loads all of it
# into every unit (about 3 s of CPU each on a virtual machine), more than it saves.
# -DQEL_PRECOMPILED_HEADERS=OFF checks that every unit includes what it uses.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(qel_pch_default ON)
else()
  set(qel_pch_default OFF)
endif()
option(QEL_PRECOMPILED_HEADERS "Precompile the common outside headers" ${qel_pch_default})
set(QEL_PRECOMPILED_DIR ${CMAKE_CURRENT_LIST_DIR}/precompiled)

function(qel_precompile target header)
  if(QEL_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${QEL_PRECOMPILED_DIR}/${header}>")
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # Without its time stamp a clang precompiled header can come from ccache.
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
    endif()
  endif()
endfunction()

# qel_reuse_precompiled(<target> <kind>): <kind> is tests (Qt Test and kernel) or programs
# (kernel only); the first call of a kind makes the program that owns the precompiled set.
function(qel_reuse_precompiled target kind)
  if(NOT QEL_PRECOMPILED_HEADERS)
    return()
  endif()
  set(owner qel_precompiled_${kind})
  if(NOT TARGET ${owner})
    add_executable(${owner} EXCLUDE_FROM_ALL ${QEL_PRECOMPILED_DIR}/owner.cpp)
    qel_common_target_settings(${owner})
    if(kind STREQUAL "tests")
      target_link_libraries(${owner} PRIVATE Qt5::Test kernel)
      qel_precompile(${owner} tests.h)
    else()
      target_link_libraries(${owner} PRIVATE kernel)
      qel_precompile(${owner} common.h)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# qel_add_library(<name> <output-dir> <rpath> SOURCES ... LINKS ...)
function(qel_add_library name kind outdir rpath)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  qel_common_target_settings(${name})
  # <NAME>_EXPORT in the library's <Name>Export.h exports while the library is compiled.
  string(TOUPPER "${name}" upper)
  target_compile_definitions(${name} PRIVATE QEL_BUILDING_${upper})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  qel_precompile(${name} common.h)
  set_property(GLOBAL APPEND PROPERTY QEL_LIBRARY_TARGETS ${name})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    RUNTIME_OUTPUT_DIRECTORY ${outdir}
    BUILD_RPATH "${rpath}"
    CXX_VISIBILITY_PRESET hidden)
endfunction()

# A module: plug-in the launcher loads from plugins/ and, often, a shared library other
# modules link against. Every source below the module's folder is part of it.
function(qel_add_module name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  qel_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} EXCLUDE ${ARG_EXCLUDE})
  if(NOT srcs MATCHES "\\.cpp")
    message(STATUS "${name}: no sources yet, skipped")
    return()
  endif()
  qel_add_library(${name} SHARED ${QEL_PLUGIN_DIR} "\$ORIGIN;\$ORIGIN/.."
                  SOURCES ${srcs} ${ARG_EXTRA_SOURCES} LINKS kernel ${ARG_LINKS})
endfunction()

# A reader or writer plug-in in plugins/io/.
function(qel_add_io_plugin name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LINKS" ${ARGN})
  qel_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} EXCLUDE ${ARG_EXCLUDE})
  qel_add_library(${name} MODULE ${QEL_IO_PLUGIN_DIR} "\$ORIGIN;\$ORIGIN/..;\$ORIGIN/../.."
                  SOURCES ${srcs} LINKS kernel ${ARG_LINKS})
endfunction()

# A video-encoder plug-in in plugins/video/ (loaded by the grabbing module).
function(qel_add_video_plugin name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  qel_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  qel_add_library(${name} MODULE ${QEL_VIDEO_PLUGIN_DIR} "\$ORIGIN;\$ORIGIN/..;\$ORIGIN/../.."
                  SOURCES ${srcs} LINKS kernel ${ARG_LINKS})
endfunction()

# qel_depend_on_helpers(<target> <library>...): a library may need a program of its own
# at run time (the diagram library runs report scripts in qelReportScript); a target that
# links the library is built after that program (property QEL_HELPER_PROGRAMS_<library>).
function(qel_depend_on_helpers target)
  foreach(library ${ARGN})
    get_property(helpers GLOBAL PROPERTY QEL_HELPER_PROGRAMS_${library})
    if(helpers)
      add_dependencies(${target} ${helpers})
    endif()
  endforeach()
endfunction()

# qel_add_tests(LINKS ... [GL] [EXTRA_SOURCES ...]): every tst_*.cpp of the current folder
# becomes one Qt Test executable and one CTest test named after the folder and the file.
# GL tests run on the X display (the test command runs them under xvfb-run); the others
# run offscreen.
function(qel_add_tests)
  cmake_parse_arguments(ARG "GL" "" "LINKS;EXTRA_SOURCES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${prefix}_${base})
    add_executable(${target} ${src} ${ARG_EXTRA_SOURCES})
    qel_common_target_settings(${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE Qt5::Test kernel ${ARG_LINKS})
    qel_depend_on_helpers(${target} ${ARG_LINKS})
    qel_reuse_precompiled(${target} tests)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    add_test(NAME ${target} COMMAND ${target})
    # Each test keeps its settings and configuration of its own: tests run side by side,
    # and one that stores a setting must not change what another reads meanwhile.
    set(env "QEL_BIN_DIR=${QEL_BIN_DIR}" "QEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
            "QEL_SETTINGS_FILE=${CMAKE_BINARY_DIR}/tests/config/${target}/settings.ini"
            "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config/${target}")
    # Each kind names its platform, so a QT_QPA_PLATFORM exported in the calling shell (the
    # main job's "offscreen", say) never decides it: a GL test run offscreen finds no
    # window system and fails, or waits out its limits, for a reason that is not its own.
    if(ARG_GL)
      list(APPEND env "QT_QPA_PLATFORM=xcb")
    else()
      list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(QEL_SANITIZE_THREAD)
      list(APPEND env "LD_PRELOAD=$<TARGET_FILE:qt_lock_annotations>")
      if(ARG_GL)
        # Mesa's llvmpipe compiles shaders with LLVM, whose locks the sanitizer sees taken
        # but never given back (their release does not pass its interceptors): its
        # deadlock detector counts them as held by the drawing thread and stops the test
        # at 64. softpipe, without LLVM, draws the same frames and takes no such lock.
        list(APPEND env "GALLIUM_DRIVER=softpipe" "DRAW_USE_LLVM=0")
      else()
        # Without it the offscreen platform opens the X display for GLX, and at the end
        # libxcb destroys a mutex the sanitizer believes locked: its report of that hangs
        # the process for good (tests that draw are GL tests, with a window of their own).
        list(APPEND env "QT_QPA_OFFSCREEN_NO_GLX=1")
      endif()
    endif()
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
    if(rel IN_LIST QEL_READER_TEST_FOLDERS)
      qel_mark_check(${target} reader)
    endif()
    if(rel MATCHES "^(${QEL_THREAD_TEST_PREFIXES})(/|$)")
      qel_mark_check(${target} thread)
    endif()
  endforeach()
endfunction()

# Parts of the suite that CI runs under a sanitizer carry a CTest label and are built by a
# target of their own (with every library and plug-in they may load):
# - label "reader", target reader_checks: the tests of readers of outside input and the
#   fuzz targets, run under AddressSanitizer and UndefinedBehaviorSanitizer;
# - label "thread", target thread_checks: the collision and trajectory tests, whose work
#   runs on several threads, run under ThreadSanitizer.
function(qel_mark_check target label)
  set_property(TEST ${target} APPEND PROPERTY LABELS ${label})
  set_property(GLOBAL APPEND PROPERTY QEL_${label}_CHECK_TARGETS ${target})
endfunction()

function(qel_add_checks_target name label)
  get_property(checks GLOBAL PROPERTY QEL_${label}_CHECK_TARGETS)
  get_property(libraries GLOBAL PROPERTY QEL_LIBRARY_TARGETS)
  add_custom_target(${name} DEPENDS ${checks} ${libraries} ${ARGN})
endfunction()

# The target "program": the launcher, the framework and every module and plug-in, without
# tests, fuzz targets or benchmarks. Build it, then only the tests you run.
function(qel_add_program_target)
  get_property(libraries GLOBAL PROPERTY QEL_LIBRARY_TARGETS)
  add_custom_target(program DEPENDS qel ${libraries})
endfunction()
