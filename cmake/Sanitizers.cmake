# Sanitizer and fuzzing builds.
#   -DQEL_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer over everything; any
#                      finding ends the test that made it (scripts/test-sanitizers.sh).
#   -DQEL_FUZZ=ON      (clang only, implies QEL_SANITIZE) everything is compiled with
#                      libFuzzer's coverage hooks and the targets in fuzz/ become libFuzzer
#                      programs; without it they are plain programs that replay their seeds.
#   -DQEL_SANITIZE_THREAD=ON  ThreadSanitizer over everything (not with the two above); the
#                      collision and trajectory tests run under it
#                      (scripts/test-threads-sanitized.sh).
option(QEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QEL_FUZZ "Build the fuzz targets as libFuzzer programs (clang)" OFF)
option(QEL_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(QEL_SANITIZE_THREAD AND (QEL_SANITIZE OR QEL_FUZZ))
  message(FATAL_ERROR "QEL_SANITIZE_THREAD cannot be combined with QEL_SANITIZE or QEL_FUZZ")
endif()
if(QEL_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Preloaded into every test: tells ThreadSanitizer what Qt's locks order and what Qt
  # hands from one thread to another (pool runnables, posted events and functors); QtCore
  # is not instrumented.
  add_library(qt_lock_annotations SHARED ${CMAKE_CURRENT_LIST_DIR}/tsan/QtLockAnnotations.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/tsan/QtHandoverAnnotations.cpp)
  target_compile_options(qt_lock_annotations PRIVATE -fno-sanitize=thread)
  target_link_libraries(qt_lock_annotations PRIVATE Qt5::Core dl)
endif()

if(QEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QEL_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(QEL_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(QEL_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined
                 -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # The vptr check needs type information of every library, Qt's included; function
    # checks flag calls through plug-in exports that cross compilers.
    list(APPEND sanitizers -fno-sanitize=vptr,function)
  else()
    list(APPEND sanitizers -fno-sanitize=vptr)
  endif()
  add_compile_options(${sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()
