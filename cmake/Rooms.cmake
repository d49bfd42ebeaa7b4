# One static library a room of src/, with the rooms it may use: the linker
# holds each room to them. A room is listed after the rooms it uses.
#
#   kivol_room(NAME [DEPS room...] [LIBS library...])
#
# Every room's sources are src/NAME/*.cpp; a room of headers alone is an
# interface library. kivol_core gathers all rooms for the tests, benchmarks
# and fuzz targets; the program links the shell room.
set(KIVOL_ROOMS "")
function(kivol_room name)
  cmake_parse_arguments(R "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/shell/main.cpp)
  set(deps "")
  foreach(d ${R_DEPS})
    list(APPEND deps kivol_${d})
  endforeach()
  if(sources)
    add_library(kivol_${name} STATIC ${sources})
    target_include_directories(kivol_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(kivol_${name} PUBLIC ${deps} ${R_LIBS})
  else()
    add_library(kivol_${name} INTERFACE)
    target_include_directories(kivol_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(kivol_${name} INTERFACE ${deps} ${R_LIBS})
  endif()
  set(KIVOL_ROOMS ${KIVOL_ROOMS} ${name} PARENT_SCOPE)
endfunction()

kivol_room(cp437)
kivol_room(files)
kivol_room(report)
kivol_room(term DEPS cp437 LIBS ${CURSES_LIBRARIES})
kivol_room(digest LIBS PkgConfig::XXHASH PkgConfig::NETTLE)
kivol_room(media DEPS digest cp437 files LIBS Threads::Threads PkgConfig::BLKID)
kivol_room(dos DEPS media files)
kivol_room(archive DEPS files LIBS ${CMAKE_DL_LIBS} ZLIB::ZLIB)
kivol_room(catalog DEPS dos files report LIBS PkgConfig::SQLITE3 ${KIVOL_UNISTRING} PkgConfig::XXHASH)
kivol_room(import DEPS cp437 LIBS simdjson::simdjson)
kivol_room(run DEPS archive catalog dos files report term)
kivol_room(levels DEPS catalog cp437)
kivol_room(diskread DEPS run archive catalog digest cp437 dos media report)
kivol_room(checks DEPS catalog cp437)
kivol_room(import_volume DEPS diskread import run catalog cp437 dos media report)
kivol_room(ui DEPS run cp437 dos files report term)
kivol_room(settings DEPS ui run cp437 dos files term)
kivol_room(print DEPS ui run levels catalog cp437 dos term)
kivol_room(errors DEPS ui run catalog cp437 dos files term)
kivol_room(catalog_dialogs DEPS ui run catalog cp437 dos files)
kivol_room(update DEPS ui diskread run catalog cp437 dos term)
kivol_room(browse DEPS ui catalog_dialogs print diskread levels run catalog cp437 dos term)
kivol_room(commands DEPS update browse errors settings print catalog_dialogs ui checks import_volume diskread import
           run catalog cp437 dos files term)
kivol_room(shell DEPS commands update browse errors settings catalog_dialogs ui run media cp437 dos
           files term)

target_include_directories(kivol_term PUBLIC ${CURSES_INCLUDE_DIRS})
# libarchive is opened when an archive is first read, not linked: the
# archive room is built against its headers and opens it by its soname.
target_include_directories(kivol_archive PUBLIC ${LIBARCHIVE_INCLUDE_DIRS})

add_library(kivol_core INTERFACE)
foreach(room ${KIVOL_ROOMS})
  target_link_libraries(kivol_core INTERFACE kivol_${room})
endforeach()

# The arrows checked: each room's library linked whole into a program of its
# own with nothing but the rooms it names, so that a call into a room it
# does not name (one above it) fails the build.
if(KIVOL_TESTS)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/room_check.cpp "int main() { return 0; }\n")
  foreach(room ${KIVOL_ROOMS})
    get_target_property(type kivol_${room} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      add_executable(room_check_${room} ${CMAKE_BINARY_DIR}/generated/room_check.cpp)
      target_link_libraries(room_check_${room} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kivol_${room}>")
      set_target_properties(room_check_${room} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                            ${CMAKE_BINARY_DIR}/room_check)
    endif()
  endforeach()
endif()
