# How the module's code is compiled, in one place: the Windows module
# (cmake/Module.cmake) uses it, and so does the native build of the same code
# that the benchmark measures (cmake/Native.cmake, OSTREL_MODULE_BENCH).
#
# The module is built for size (-Os) except for the decoders: the LZ and PPM
# decoders, the standard filters, the CRC-32 of every decoded byte, AES, and
# the block copies under them run at -O2. At -Os the compiler keeps the hot
# helpers (Huffman decoding, bit reading, match copies) out of line and the
# bit position in memory; those files are a small part of the image. The
# filter records and the filter machine's interpreter (unpack/Filters.cpp,
# unpack/FilterVm.cpp) stay small: their work per byte is done by the
# standard filters and the block copies.

# No -fdata-sections: for PE targets it moves zero-filled globals out of .bss
# into .data$NAME sections that take room in the file.
set(OSTREL_MODULE_FLAGS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -fno-use-cxa-atexit
  -fno-tree-loop-distribute-patterns -ffunction-sections
  -fno-ident -Wall -Wextra -Wno-unused-parameter)

# Added after OSTREL_MODULE_FLAGS for the decoder sources.
set(OSTREL_DECODER_FLAGS -O2)

# ostrel_split_decoder_sources(DECODERS REST SOURCES...): the decoder
# sources among SOURCES into DECODERS, the others into REST.
function(ostrel_split_decoder_sources decoders rest)
  set(hot)
  set(cold)
  foreach(src ${ARGN})
    if(src MATCHES "/unpack/Filter(s|Vm)\\.cpp$")
      list(APPEND cold ${src})
    elseif(src MATCHES "/unpack/[^/]+\\.cpp$" OR src MATCHES "/crypt/(Crc32|Aes)\\.cpp$"
       OR src MATCHES "/platform/Memory\\.cpp$")
      list(APPEND hot ${src})
    else()
      list(APPEND cold ${src})
    endif()
  endforeach()
  set(${decoders} ${hot} PARENT_SCOPE)
  set(${rest} ${cold} PARENT_SCOPE)
endfunction()
