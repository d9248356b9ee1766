# ctb_folder_library(<folder> DEPS <libs...> [UI_DEPS <libs...>])
#
# Declares the static library ctb_<folder> from every .cpp under the folder
# except those under its ui/ subfolder.  When ui/ holds sources, they become
# the window library ctb_<folder>_ui, which links ctb_<folder> and UI_DEPS.
#
# For the application folders ctb_<folder> is the domain library: its DEPS
# name only rt, dbf and lower application domain libraries, never the kit,
# the window core or Qt (tools/check-layers.sh verifies it in `make test`).
# The GUI library folders (core, controls, print, ...) have no ui/ part: the
# whole folder is window code.
function(ctb_folder_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB_RECURSE all_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(srcs)
  set(ui_srcs)
  foreach(s ${all_srcs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${s})
    if(rel MATCHES "^ui/")
      list(APPEND ui_srcs ${s})
    else()
      list(APPEND srcs ${s})
    endif()
  endforeach()
  if(srcs)
    add_library(ctb_${folder} STATIC ${srcs})
    target_include_directories(ctb_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    if(ARG_DEPS)
      target_link_libraries(ctb_${folder} PUBLIC ${ARG_DEPS})
    endif()
  else()
    add_library(ctb_${folder} INTERFACE)
    target_include_directories(ctb_${folder} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    if(ARG_DEPS)
      target_link_libraries(ctb_${folder} INTERFACE ${ARG_DEPS})
    endif()
  endif()
  if(ui_srcs)
    add_library(ctb_${folder}_ui STATIC ${ui_srcs})
    target_include_directories(ctb_${folder}_ui PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(ctb_${folder}_ui PUBLIC ctb_${folder} ${ARG_UI_DEPS})
  endif()
endfunction()

# ctb_folder_tests(<folder> DEPS <libs...> [UI_DEPS <libs...>])
# One test program test_<folder> from every .cpp under the tests folder
# except ui/ and programs/, and test_<folder>_ui from the ui/ subfolder; each
# GoogleTest case is registered with CTest.  Tests include shared helpers from
# tests/ ("support/...").  programs/ holds small programs of their own that a
# test runs, each declared by the folder's CMakeLists.txt.
function(ctb_folder_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB_RECURSE all_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(srcs)
  set(ui_srcs)
  foreach(s ${all_srcs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${s})
    if(rel MATCHES "^programs/")
      continue()
    elseif(rel MATCHES "^ui/")
      list(APPEND ui_srcs ${s})
    else()
      list(APPEND srcs ${s})
    endif()
  endforeach()
  if(srcs)
    _ctb_test_program(test_${folder} "${srcs}" "${ARG_DEPS}")
  endif()
  if(ui_srcs)
    _ctb_test_program(test_${folder}_ui "${ui_srcs}" "${ARG_UI_DEPS}")
  endif()
  # After the cases are known: the longest start early (tests/costs.cmake).
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_SOURCE_DIR}/tests/costs.cmake)
endfunction()

function(_ctb_test_program name srcs deps)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${deps} ctb_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CTB_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
