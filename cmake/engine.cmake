# Helpers for the engine's folder libraries.
find_package(Threads REQUIRED)
find_package(PNG REQUIRED)

# qs_library(name): the static library of one source folder. Every .cpp in the
# folder belongs to it, so adding a unit needs no edit here. A folder that has
# no sources yet still gets a library, so that the link group stays whole.
function(qs_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// ${name} has no units yet.\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  # The fuzz targets' coverage: the engine's own code only.
  if(QS_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# qs_test(name folder): one GoogleTest executable per test folder, run by ctest.
function(qs_test name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  # Sources shared by several test programs are built once, elsewhere.
  if(QS_SHARED_TEST_SOURCES)
    list(REMOVE_ITEM srcs ${QS_SHARED_TEST_SOURCES})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE testsupport engine GTest::gtest)
  target_precompile_headers(${name} REUSE_FROM testsupport)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 1200
    ENVIRONMENT "QS_SOURCE_DIR=${CMAKE_SOURCE_DIR};QS_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
