# Build step (cmake -P): compresses every file of the page folder with Brotli and writes the
# C++ table of the embedded page files. Inputs: -DSRC_DIR=... -DCACHE_DIR=... -DOUTPUT=...
# Each file is recompressed only when it changed; the table is rewritten only when it differs,
# so an unchanged page does not recompile.
cmake_minimum_required(VERSION 3.25)

foreach(var SRC_DIR CACHE_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_page_assets: ${var} is not set")
  endif()
endforeach()

find_program(BROTLI_TOOL brotli REQUIRED)

function(media_type_of path out)
  string(TOLOWER "${path}" lower)
  get_filename_component(ext "${lower}" LAST_EXT)
  if(ext STREQUAL ".html" OR ext STREQUAL ".htm")
    set(type "text/html")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(type "text/javascript")
  elseif(ext STREQUAL ".css")
    set(type "text/css")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".json")
    set(type "application/json")
  elseif(ext STREQUAL ".woff2")
    set(type "font/woff2")
  else()
    set(type "application/octet-stream")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SRC_DIR}" LIST_DIRECTORIES false "${SRC_DIR}/*")
list(SORT files)

set(arrays "")
set(rows "")
set(index 0)
foreach(rel IN LISTS files)
  set(source "${SRC_DIR}/${rel}")
  set(cached "${CACHE_DIR}/${rel}.br")
  if(NOT EXISTS "${cached}" OR "${source}" IS_NEWER_THAN "${cached}")
    get_filename_component(cached_dir "${cached}" DIRECTORY)
    file(MAKE_DIRECTORY "${cached_dir}")
    execute_process(COMMAND "${BROTLI_TOOL}" -q 11 -f -o "${cached}" "${source}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "embed_page_assets: brotli failed on ${rel}")
    endif()
  endif()
  file(SIZE "${source}" raw_size)
  file(SIZE "${cached}" stored_size)
  file(READ "${cached}" hex HEX)
  # Sixteen bytes a line keeps the generated file readable in a diff and a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  media_type_of("${rel}" type)
  string(APPEND arrays "// /${rel}: ${raw_size} bytes, ${stored_size} stored\n"
                       "const unsigned char kAsset${index}[] = {\n${bytes}\n};\n")
  string(APPEND rows "    {\"/${rel}\", \"${type}\", kAsset${index}, ${stored_size}, ${raw_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  message(FATAL_ERROR "embed_page_assets: no page files under ${SRC_DIR}")
endif()

set(text "// Generated at build time from the page folder. Do not edit.\n")
string(APPEND text "#include \"config/page_assets.h\"\n\n"
                   "namespace skelvane::config {\nnamespace {\n\n" "${arrays}" "\n"
                   "const PageAsset kAssets[] = {\n" "${rows}" "};\n\n}  // namespace\n\n"
                   "std::span<const PageAsset> embedded_page_assets() { return kAssets; }\n\n"
                   "}  // namespace skelvane::config\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
