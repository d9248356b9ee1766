# ctb_folder_library(<folder> DEPS <libs...>)
# Declares the static library ctb_<folder> from every .cpp under the folder.
function(ctb_folder_library folder)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(ctb_${folder} STATIC ${srcs})
    target_include_directories(ctb_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  else()
    add_library(ctb_${folder} INTERFACE)
    target_include_directories(ctb_${folder} INTERFACE ${CMAKE_SOURCE_DIR}/src)
  endif()
  if(ARG_DEPS)
    if(srcs)
      target_link_libraries(ctb_${folder} PUBLIC ${ARG_DEPS})
    else()
      target_link_libraries(ctb_${folder} INTERFACE ${ARG_DEPS})
    endif()
  endif()
endfunction()

# ctb_folder_tests(<folder> DEPS <libs...>)
# One test program test_<folder> from every .cpp under the tests folder,
# each GoogleTest case registered with CTest.
function(ctb_folder_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${folder} ${srcs})
  target_link_libraries(test_${folder} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${folder} PRIVATE
    CTB_SHARED_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures"
    CTB_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(test_${folder}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
