# The program's libraries and programs, the simulator, the tests' libraries and the benches build
# in unity batches (CMake's default of eight files compiled as one) with one precompiled header
# of Qt Core and the standard library: those headers were half of a file's compile time, and a
# batch compiles the inline code its files share once. The tests' own files build apart
# (tests/CMakeLists.txt): GoogleTest's fixtures in unnamed namespaces do not batch.
# GCC takes a precompiled header only where the flags and Qt's module macros are those it was
# made with, so the holder links Qt Core alone, the least every user links, and the header holds
# nothing that looks at the other modules' macros.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/kv_program_pch.cpp
  CONTENT "// Only the precompiled header of the program's targets (cmake/KvFastBuild.cmake).\n")
add_library(kv_program_pch STATIC ${PROJECT_BINARY_DIR}/kv_program_pch.cpp)
set_target_properties(kv_program_pch PROPERTIES AUTOMOC OFF)
target_link_libraries(kv_program_pch PRIVATE Qt6::Core)
target_precompile_headers(kv_program_pch PRIVATE
  <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QJsonObject>
  <QString> <QStringList>
  <algorithm> <array> <chrono> <cstdint> <functional> <memory> <optional> <span> <stdexcept>
  <string> <utility> <variant> <vector>)

# Whether TARGET links Qt Core, directly or through other targets.
function(kv_links_qt result target)
  set(queue ${target})
  set(seen "")
  list(LENGTH queue left)
  while(left GREATER 0)
    list(POP_FRONT queue current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(current STREQUAL "Qt6::Core")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET "${current}" AND NOT current IN_LIST seen)
      list(APPEND seen "${current}")
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libraries "${current}" ${property})
        if(libraries)
          list(APPEND queue ${libraries})
        endif()
      endforeach()
    endif()
    list(LENGTH queue left)
  endwhile()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# kv_fast_build(DIRECTORY): below DIRECTORY, every library and program that links Qt and has no
# precompiled header of its own (the tests have theirs) builds in unity batches with the shared
# header. Windows keeps one file a unit: windows.h's macros would reach the next files of a
# batch. Called once every target is defined.
function(kv_fast_build dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" AND NOT own AND NOT reused)
      kv_links_qt(qt ${target})
      if(qt)
        target_precompile_headers(${target} REUSE_FROM kv_program_pch)
        if(NOT WIN32)
          set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        endif()
        # moc's file of a target without QObject classes is empty: loading the header would be
        # all its compile time.
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
          TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    kv_fast_build(${subdir})
  endforeach()
endfunction()
