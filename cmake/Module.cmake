# The Windows module. It carries no C/C++ run-time library: its own entry
# routine, no exceptions, no RTTI, no static constructors, memory from the
# system heap, memcpy/memset from platform/win/Runtime.cpp, imports from
# Windows system DLLs only.
enable_language(RC)
# platform/win/*.S (the hand-made export directory) go through gcc as well.
enable_language(ASM)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(OSTREL_MODULE_NAME ostrel)
  set(OSTREL_ENTRY _sfxEntry@0)
  set(OSTREL_DRIVER_NAME sfxdriver32)
else()
  set(OSTREL_MODULE_NAME ostrel64)
  set(OSTREL_ENTRY sfxEntry)
  set(OSTREL_DRIVER_NAME sfxdriver64)
endif()

file(GLOB OSTREL_WIN_SOURCES CONFIGURE_DEPENDS
  platform/win/*.cpp ui/win/*.cpp driver/win/*.cpp)
file(GLOB OSTREL_WIN_ASM CONFIGURE_DEPENDS platform/win/*.S)

include(cmake/ModuleFlags.cmake)

# The module's code, compiled once for the module and its test variant.
add_library(ostrel_module_code OBJECT
  ${OSTREL_CORE_SOURCES} ${OSTREL_WIN_SOURCES} ${OSTREL_WIN_ASM})
target_include_directories(ostrel_module_code PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(ostrel_module_code PRIVATE
  OSTREL_MODULE=1 UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_compile_options(ostrel_module_code PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${OSTREL_MODULE_FLAGS}>)
# The decoders at full speed (source options come after the target's).
ostrel_split_decoder_sources(OSTREL_MODULE_DECODERS OSTREL_MODULE_REST ${OSTREL_CORE_SOURCES})
set_source_files_properties(${OSTREL_MODULE_DECODERS} PROPERTIES COMPILE_OPTIONS "${OSTREL_DECODER_FLAGS}")

# ostrel_add_module(target output-name resource-script): the module's code
# with a resource script, linked the module's way.
function(ostrel_add_module target output rc)
  add_executable(${target} WIN32 $<TARGET_OBJECTS:ostrel_module_code> ${rc})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} SUFFIX ".sfx")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
  target_link_options(${target} PRIVATE
    -nostdlib -nostartfiles -static -s
    -Wl,--entry,${OSTREL_ENTRY} -Wl,--subsystem,windows:6.1
    -Wl,--gc-sections -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat
    # Nothing refers to the export directory of platform/win/ExportName.S;
    # this keeps it from being collected (and fails the link if it is missing).
    -Wl,--require-defined,ostrel_export_directory)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  endif()
  target_link_libraries(${target} PRIVATE
    kernel32 user32 gdi32 comctl32 comdlg32 shell32 shlwapi advapi32 ole32 oleaut32 uuid gcc)
endfunction()

ostrel_add_module(ostrel_module ${OSTREL_MODULE_NAME} resources/ostrel.rc)
# A test variant of the x86_64 module whose resources hold a dialog named
# "RTL", which lays every dialog out right to left (the Wine tests run it).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  ostrel_add_module(ostrel_module_rtl ${OSTREL_MODULE_NAME}-rtl tests/module/rtl-variant.rc)
  set_property(SOURCE tests/module/rtl-variant.rc APPEND PROPERTY OBJECT_DEPENDS
    ${CMAKE_SOURCE_DIR}/resources/ostrel.rc)
endif()
# The resource compiler's inputs besides ostrel.rc (windres reports no
# dependencies of its own).
set_property(SOURCE resources/ostrel.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/resources/ostrel.manifest ${CMAKE_SOURCE_DIR}/resources/StartDialog.rc ${CMAKE_SOURCE_DIR}/resources/PromptDialogs.rc
  ${CMAKE_SOURCE_DIR}/resources/StringTable.inc
  ${CMAKE_SOURCE_DIR}/resources/ostrel.ico
  ${CMAKE_SOURCE_DIR}/resources/ostrel.bmp)

# The Windows-side test driver: an ordinary program (it may use the C and C++
# libraries); statically linked so that Wine needs no extra DLLs.
file(GLOB OSTREL_DRIVER_SOURCES CONFIGURE_DEPENDS tests/windriver/*.cpp)
if(OSTREL_DRIVER_SOURCES)
  add_executable(sfxdriver ${OSTREL_DRIVER_SOURCES})
  set_target_properties(sfxdriver PROPERTIES OUTPUT_NAME ${OSTREL_DRIVER_NAME})
  target_compile_definitions(sfxdriver PRIVATE UNICODE _UNICODE)
  target_link_options(sfxdriver PRIVATE -static -municode)
  target_link_libraries(sfxdriver PRIVATE user32 gdi32 comctl32 shell32 ole32 oleaut32 uuid advapi32)
endif()

# Small Windows-side helper programs used by the Wine tests (a child that
# records its environment, a setup program with a chosen exit code, ...):
# tests/wintools/NAME.cpp becomes NAME32.exe or NAME64.exe.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(OSTREL_BITS 32)
else()
  set(OSTREL_BITS 64)
endif()
file(GLOB OSTREL_WINTOOL_SOURCES CONFIGURE_DEPENDS tests/wintools/*.cpp)
foreach(src ${OSTREL_WINTOOL_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(wintool_${name} ${src})
  set_target_properties(wintool_${name} PROPERTIES OUTPUT_NAME ${name}${OSTREL_BITS})
  target_compile_definitions(wintool_${name} PRIVATE UNICODE _UNICODE)
  target_link_options(wintool_${name} PRIVATE -static -municode)
endforeach()
# The library the Wine tests plant beside an installer under a system
# library's name: tests/wintools/dll/planted.cpp becomes planted32.dll or
# planted64.dll.
add_library(wintool_planted SHARED tests/wintools/dll/planted.cpp)
set_target_properties(wintool_planted PROPERTIES OUTPUT_NAME planted${OSTREL_BITS} PREFIX "")
target_compile_definitions(wintool_planted PRIVATE UNICODE _UNICODE)
target_link_options(wintool_planted PRIVATE -static)
