# The shared 24-pixel picture list (and the main window's 16-pixel fallback list).
# resources/New24/pictures.txt and defaults16.txt pick each picture from the Tango icon theme or
# from our own glyphs; the chosen files are copied into the build folder at configure time and
# compiled into halvora_ui as Qt resources ":/New24/NNN.png" and ":/Default16/NN.png".

set(HALVORA_TANGO_DIR /usr/share/icons/Tango CACHE PATH "Folder of the Tango icon theme")

set(_new24_src ${PROJECT_SOURCE_DIR}/resources/New24)
set(_new24_out ${CMAKE_CURRENT_BINARY_DIR}/New24)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_new24_src}/pictures.txt ${_new24_src}/defaults16.txt)

# Reads one picture table, copies its pictures and appends the qrc lines to out_var.
#   table: the table file; size: 24 or 16 (the Tango folder); count: indexes 0..count-1, all
#   required; alias_dir: the resource folder; digits: width of the zero-padded index.
function(_halvora_picture_table table size count alias_dir digits out_var)
  file(STRINGS ${table} _lines)
  set(_qrc "")
  set(_seen "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "#.*$" "" _line "${_line}")
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "")
      continue()
    endif()
    if(NOT _line MATCHES "^([0-9]+)[ \t]+(tango|glyph):([^ \t]+)$")
      message(FATAL_ERROR "${table}: cannot read the line \"${_line}\"")
    endif()
    set(_index ${CMAKE_MATCH_1})
    set(_kind ${CMAKE_MATCH_2})
    set(_file ${CMAKE_MATCH_3})
    if(_index GREATER_EQUAL count OR _index IN_LIST _seen)
      message(FATAL_ERROR "${table}: index ${_index} is out of range or listed twice")
    endif()
    list(APPEND _seen ${_index})
    if(_kind STREQUAL "tango")
      set(_from ${HALVORA_TANGO_DIR}/${size}x${size}/${_file})
    else()
      set(_from ${_new24_src}/glyphs/${_file})
    endif()
    if(NOT EXISTS ${_from})
      # A machine without the icon theme still builds; the picture shows the placeholder glyph.
      message(WARNING "Picture ${_from} not found (package tango-icon-theme); using a placeholder")
      set(_from ${_new24_src}/glyphs/placeholder${size}.png)
    endif()
    string(LENGTH "${_index}" _len)
    set(_name "${_index}")
    while(_len LESS digits)
      string(PREPEND _name "0")
      math(EXPR _len "${_len} + 1")
    endwhile()
    configure_file(${_from} ${_new24_out}/${alias_dir}/${_name}.png COPYONLY)
    string(APPEND _qrc "    <file alias=\"${alias_dir}/${_name}.png\">${_new24_out}/${alias_dir}/${_name}.png</file>\n")
  endforeach()
  list(LENGTH _seen _found)
  if(NOT _found EQUAL count)
    message(FATAL_ERROR "${table}: ${_found} pictures listed, ${count} needed")
  endif()
  set(${out_var} "${${out_var}}${_qrc}" PARENT_SCOPE)
endfunction()

set(_new24_qrc_lines "")
_halvora_picture_table(${_new24_src}/pictures.txt 24 101 New24 3 _new24_qrc_lines)
_halvora_picture_table(${_new24_src}/defaults16.txt 16 10 Default16 2 _new24_qrc_lines)

# Written through configure_file so that an unchanged list does not trigger a rebuild.
file(WRITE ${_new24_out}/New24.qrc.in
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n${_new24_qrc_lines}  </qresource>\n</RCC>\n")
configure_file(${_new24_out}/New24.qrc.in ${_new24_out}/New24.qrc COPYONLY)

# The classic form gives a plain source; LxLoadNew24Pictures() pulls it in with
# Q_INIT_RESOURCE(New24), so the static library keeps it.
qt_add_resources(_new24_rcc_sources ${_new24_out}/New24.qrc)
# The rule that runs rcc lives in this folder, the library one folder up: a target here owns the
# rule and the library waits for it.
add_custom_target(halvora_new24_resources DEPENDS ${_new24_rcc_sources})
add_dependencies(halvora_ui halvora_new24_resources)
set_source_files_properties(${_new24_rcc_sources} TARGET_DIRECTORY halvora_ui
  PROPERTIES GENERATED ON SKIP_AUTOGEN ON)

target_sources(halvora_ui PRIVATE
  New24Images.h
  New24Images.cpp
  ${_new24_rcc_sources}
)
