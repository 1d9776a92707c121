# What keeps a fresh build short on a small machine. Most of a file's compile time goes to reading the
# standard library, Qt, nlohmann-json and GoogleTest, not to the file itself, so:
#
# - Unity builds: every target compiles its sources a few at a time as one translation unit
#   (CMAKE_UNITY_BUILD; TRELLMOOR_UNITY_BUILD=OFF turns it off). Files of one target then share one
#   scope: two files of a folder that both define the same name in an anonymous namespace, a `static`
#   function or a macro clash. Rename the helper when it is yours alone, or keep the file out of the
#   batch with `trellmoor_no_unity(file...)` in its folder's CMakeLists.txt. A source with options of its
#   own (COMPILE_OPTIONS, COMPILE_DEFINITIONS) stays out by itself. A test fixture in an anonymous
#   namespace keeps its TEST_Fs in that namespace too: in a batch GCC takes every file for a header and
#   warns of a test class with linkage deriving from one without (-Wsubobject-linkage). A one-file edit
#   compiles its whole batch again, which is why the batches stay small (CMAKE_UNITY_BUILD_BATCH_SIZE).
# - Precompiled headers: four headers, each compiled once per build and reused by every target of its
#   kind through `trellmoor_precompiled(target kind)`: `kit` (standard library, nlohmann-json, Qt Core
#   and Gui), `app` (and Qt Widgets and Multimedia), `kit_tests` and `app_tests` (and GoogleTest). The
#   compiler uses a precompiled header only where the macros it was made with are defined the same way,
#   so each is made with no definitions beyond those every target of its kind has (QT_CORE_LIB,
#   QT_GUI_LIB, QT_NO_DEBUG, and GTEST_HAS_PTHREAD for the tests), and holds no header that tests a
#   macro which differs between targets (QtTest's, which reads QT_TESTCASE_BUILDDIR, is left out).
#   A header this way is never a project header: the layers' include rules stay as they are. CMake
#   compiles with -Winvalid-pch, so a precompiled header the compiler cannot use is a warning, never a
#   silent loss.
# - compile_commands.json names the batches, not the sources: a tool that wants each source's own
#   command (clangd, clang-tidy) reads a build configured with TRELLMOOR_UNITY_BUILD=OFF.

option(TRELLMOOR_UNITY_BUILD "Compile each target's sources a few at a time in one translation unit" ON)
option(TRELLMOOR_PRECOMPILED_HEADERS "Reuse precompiled headers of the standard library, Qt, JSON and GoogleTest" ON)

if(TRELLMOOR_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8 CACHE STRING "Sources a unity translation unit holds at most (0: all of a target)")
endif()

# Keeps the named sources of the current folder out of the unity batches.
function(trellmoor_no_unity)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

set(TRELLMOOR_PCH_KIT
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <filesystem> <fstream>
    <functional> <limits> <map> <memory> <mutex> <optional> <set> <stop_token> <string> <string_view>
    <thread> <utility> <vector>
    <nlohmann/json.hpp>
    <QColor> <QImage> <QObject> <QPainter> <QString>)
set(TRELLMOOR_PCH_APP
    <QApplication> <QHBoxLayout> <QLabel> <QMenu> <QPainterPath> <QPointer> <QSettings> <QTimer>
    <QToolButton> <QUuid> <QVBoxLayout> <QVideoFrame> <QWidget>)

# Makes the precompiled header of `kind` (kit and app here; kit_tests and app_tests where the tests find
# GoogleTest).
function(trellmoor_precompiled_header kind)
    if(NOT TRELLMOOR_PRECOMPILED_HEADERS)
        return()
    endif()
    set(source ${CMAKE_BINARY_DIR}/precompiled/empty.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// The precompiled headers' own targets compile nothing else.\n")
    endif()
    set(target trellmoor_pch_${kind})
    add_library(${target} OBJECT ${source})
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui nlohmann_json::nlohmann_json)
    set(headers ${TRELLMOOR_PCH_KIT})
    if(kind MATCHES "^app")
        # Qt Widgets and Multimedia reached through their folders alone: linking them would define
        # QT_WIDGETS_LIB and QT_MULTIMEDIA_LIB, which the folders without widgets do not have.
        foreach(module Widgets Multimedia MultimediaWidgets Network)
            target_include_directories(${target} SYSTEM PRIVATE
                $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        endforeach()
        list(APPEND headers ${TRELLMOOR_PCH_APP})
    endif()
    if(kind MATCHES "_tests$")
        target_link_libraries(${target} PRIVATE GTest::gtest)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Gives `target` the precompiled header of its kind: kit, app, kit_tests or app_tests.
function(trellmoor_precompiled target kind)
    if(TRELLMOOR_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} REUSE_FROM trellmoor_pch_${kind})
    endif()
endfunction()
