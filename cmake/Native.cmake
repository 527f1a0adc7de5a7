# The native Linux build: the portable core over the POSIX side of the
# platform seam, zop, the unit tests, fuzzers and benchmarks.
file(GLOB OSTREL_POSIX_SOURCES CONFIGURE_DEPENDS platform/posix/*.cpp)

set(OSTREL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

add_library(ostrelcore STATIC ${OSTREL_CORE_SOURCES} ${OSTREL_POSIX_SOURCES})
target_include_directories(ostrelcore PUBLIC ${CMAKE_SOURCE_DIR})
# Built with exceptions enabled although the core throws none: the test host
# ends a "process" by throwing, and the destructors on the way must run.
target_compile_options(ostrelcore PRIVATE ${OSTREL_WARNINGS})
set_target_properties(ostrelcore PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The archive writer (writer/ with writer/lz/ and writer/ppm/): the
# counterpart of archive/, unpack/ and crypt/, a library of its own that zop,
# the unit tests, the fuzzers and the test data makers link.
file(GLOB OSTREL_WRITER_SOURCES CONFIGURE_DEPENDS writer/*.cpp writer/*/*.cpp)
add_library(ostrelwriter STATIC ${OSTREL_WRITER_SOURCES})
find_package(Threads REQUIRED)
target_link_libraries(ostrelwriter PUBLIC ostrelcore Threads::Threads)
target_compile_options(ostrelwriter PRIVATE ${OSTREL_WARNINGS})

# zop: the archiver and installer builder, the command-line program (zop/)
# around the writer.
file(GLOB ZOP_SOURCES CONFIGURE_DEPENDS zop/*.cpp)
if(ZOP_SOURCES)
  add_executable(zop ${ZOP_SOURCES})
  target_link_libraries(zop PRIVATE ostrelwriter ostrelcore)
  target_compile_options(zop PRIVATE ${OSTREL_WARNINGS})
  target_compile_definitions(zop PRIVATE OSTREL_VERSION="${PROJECT_VERSION}")
  # cmake --install: zop in bin, the modules (built by the Windows
  # configurations into build/bin) and the message tables in share/ostrel,
  # where zop looks for them (zop/InstalledFiles.h, zop/LanguageTable.h).
  include(GNUInstallDirs)
  install(TARGETS zop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${OSTREL_BIN}/ostrel.sfx ${OSTREL_BIN}/ostrel64.sfx DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrel)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/lang/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrel/lang
          FILES_MATCHING PATTERN "*.txt")
endif()

# Unit tests (GoogleTest through CTest).
enable_testing()
find_package(GTest)
file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS tests/unit/*.cpp)
if(GTest_FOUND AND UNIT_SOURCES)
  add_executable(unit_tests ${UNIT_SOURCES})
  target_link_libraries(unit_tests PRIVATE ostrelwriter ostrelcore GTest::gtest_main z crypto)
  # A signed overflow in the tests or in the core's inline code they compile
  # (the PPM model's counters) stops the test instead of passing unseen.
  target_compile_options(unit_tests PRIVATE ${OSTREL_WARNINGS} -fsanitize=signed-integer-overflow
                         -fno-sanitize-recover=signed-integer-overflow)
  target_link_options(unit_tests PRIVATE -fsanitize=signed-integer-overflow)
  include(GoogleTest)
  gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()
# The include rules between the folders (and that the check finds a break).
add_test(NAME include_layers COMMAND bash ${CMAKE_SOURCE_DIR}/tests/module/check_layers.sh ${CMAKE_SOURCE_DIR})
add_test(NAME include_layers_self_test COMMAND bash ${CMAKE_SOURCE_DIR}/tests/module/check_layers.sh --self-test)

# Fuzzers: built with clang + libFuzzer + ASan/UBSan when OSTREL_FUZZ is on
# (tests/fuzz/build.sh does that in its own build folder).
option(OSTREL_FUZZ "build the libFuzzer targets" OFF)
if(OSTREL_FUZZ)
  # Every input must cost the fuzzers about a millisecond. So in their build
  # a PPM arena (of decoder and encoder alike) has 8 KiB for every MiB a
  # stream asks for, at most 2 MiB, and a filter program run ends after
  # 100,000 instructions instead of 25 million.
  target_compile_definitions(ostrelcore PUBLIC OSTREL_FUZZ_PPM_ARENA_SHIFT=13 OSTREL_FUZZ_VM_BUDGET=100000)
  # zop's writer serves the fuzzers as the reference that makes their inputs
  # (roundtrip_fuzz, ppm_fuzz): its edges guide them, its comparisons need
  # not (tracing every comparison made it the most of the time spent). Its
  # block planning and table coding are most of roundtrip_fuzz's own work:
  # optimised fully (still with both sanitizers) it runs a fifth faster.
  target_compile_options(ostrelwriter PRIVATE -fno-sanitize-coverage=trace-cmp -O2)
  # The same for the PPM model: its input is range-coded, where a compared
  # value tells a mutation nothing, and tracing its comparisons took a third
  # of ppm_fuzz's time.
  set_source_files_properties(unpack/PpmContextModel.cpp unpack/PpmModel.cpp unpack/PpmArena.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  # And for the script's line reader: it compares every unit of every line
  # of every stage with line ends, '=', '%' and commas, single units that
  # mutations find anyway; tracing them took a fifth of script_fuzz's time.
  # The command names are compared in ScriptCommands.cpp and stay traced.
  set_source_files_properties(script/ScriptParser.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  # And for the POSIX side of the platform: name conversion and path walks
  # compare characters with separators and loop ends over names the core
  # has already parsed (traced, a tenth of archive_fuzz's time went there).
  set_source_files_properties(${OSTREL_POSIX_SOURCES} PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS tests/fuzz/*_fuzz.cpp)
  foreach(src ${FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} tests/fuzz/FuzzHost.cpp)
    target_link_libraries(${name} PRIVATE ostrelwriter ostrelcore)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

# kdf_bench: the key derivation against OpenSSL's SHA-1 over the same bytes
# (a benchmark, not a test; the fuzzers' quiet host serves the core).
add_executable(kdf_bench bench/kdf_bench.cpp tests/fuzz/FuzzHost.cpp)
target_link_libraries(kdf_bench PRIVATE ostrelcore crypto)
target_compile_options(kdf_bench PRIVATE ${OSTREL_WARNINGS})

# module_extract: the module's code compiled natively with the module's
# flags (cmake/ModuleFlags.cmake: -Os, the decoders at -O2), extracting an
# archive as the module does - the benchmark's measure of the shipped
# decoders (bench/run.sh turns this on in its own build folder).
option(OSTREL_MODULE_BENCH "build module_extract with the module's compile flags" OFF)
if(OSTREL_MODULE_BENCH)
  include(cmake/ModuleFlags.cmake)
  ostrel_split_decoder_sources(OSTREL_BENCH_DECODERS OSTREL_BENCH_REST ${OSTREL_CORE_SOURCES})
  add_library(modulecode_decoders OBJECT ${OSTREL_BENCH_DECODERS})
  add_library(modulecode_rest OBJECT ${OSTREL_BENCH_REST} ${OSTREL_POSIX_SOURCES})
  target_compile_options(modulecode_decoders PRIVATE ${OSTREL_MODULE_FLAGS} ${OSTREL_DECODER_FLAGS})
  target_compile_options(modulecode_rest PRIVATE ${OSTREL_MODULE_FLAGS})
  add_executable(module_extract bench/module_extract.cpp tests/fuzz/FuzzHost.cpp
    $<TARGET_OBJECTS:modulecode_decoders> $<TARGET_OBJECTS:modulecode_rest>)
  target_compile_definitions(module_extract PRIVATE OSTREL_HOST_EXITS=1)
  foreach(t modulecode_decoders modulecode_rest module_extract)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
  endforeach()
  target_compile_options(module_extract PRIVATE ${OSTREL_WARNINGS})
endif()

# Test data makers: make_hostile writes archives with names that try to leave
# the destination (tests/zop, tests/wine); archive_seeds writes the seed
# archives of archive_fuzz with LZ-packed entries (tests/fuzz/seed.sh). Both
# use the quiet host of the fuzzers.
add_executable(make_hostile tests/zop/make_hostile.cpp tests/fuzz/FuzzHost.cpp)
target_link_libraries(make_hostile PRIVATE ostrelwriter ostrelcore)
target_compile_options(make_hostile PRIVATE ${OSTREL_WARNINGS})
add_executable(archive_seeds tests/fuzz/ArchiveSeeds.cpp tests/fuzz/FuzzHost.cpp)
target_link_libraries(archive_seeds PRIVATE ostrelwriter ostrelcore)
target_compile_options(archive_seeds PRIVATE ${OSTREL_WARNINGS})
