# zlib and LZO for a cross build (the page's WebAssembly, the Windows programs), compiled from
# source like the rest of it: zlib from Debian's source package (scripts/fetch-debian-source,
# once per build tree), LZO from the miniLZO source that Debian's liblzo2-dev ships. They stand
# in for what find_package finds on a system build, under the same names.
enable_language(C)

set(corvane_zlib_source ${CMAKE_BINARY_DIR}/sources/zlib)
if(NOT EXISTS ${corvane_zlib_source}/inflate.c)
  message(STATUS "Fetching zlib's source for the cross build (scripts/fetch-debian-source zlib)")
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source zlib ${corvane_zlib_source}
                  RESULT_VARIABLE corvane_fetch_status)
  if(NOT corvane_fetch_status EQUAL 0)
    message(FATAL_ERROR "zlib's source could not be fetched from Debian's archive")
  endif()
endif()
add_library(corvane_wasm_zlib STATIC)
foreach(file adler32.c crc32.c inflate.c inftrees.c inffast.c zutil.c compress.c uncompr.c deflate.c trees.c)
  target_sources(corvane_wasm_zlib PRIVATE ${corvane_zlib_source}/${file})
endforeach()
target_include_directories(corvane_wasm_zlib SYSTEM PUBLIC ${corvane_zlib_source})
add_library(ZLIB::ZLIB ALIAS corvane_wasm_zlib)
set(ZLIB_FOUND TRUE)

set(corvane_minilzo /usr/share/lzo/minilzo)
if(EXISTS ${corvane_minilzo}/minilzo.c)
  add_library(corvane_lzo STATIC ${corvane_minilzo}/minilzo.c)
  # The reading includes <lzo/lzo1x.h>, as on a system with liblzo2.
  file(WRITE ${CMAKE_BINARY_DIR}/lzo-headers/lzo/lzo1x.h "#include <minilzo.h>\n")
  target_include_directories(corvane_lzo SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/lzo-headers ${corvane_minilzo})
  set(CORVANE_HAVE_LZO ON)
endif()
