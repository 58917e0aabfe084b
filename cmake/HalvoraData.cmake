# Data folders beside the programs in the build tree; installed under share/halvora/, where
# the programs look as well (foundation/LxDataFolder).
set(HALVORA_DATA_DIRS Languages Demo Help)
set(_halvora_data_commands)
foreach(d IN LISTS HALVORA_DATA_DIRS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${d})
    list(APPEND _halvora_data_commands
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/${d} ${CMAKE_BINARY_DIR}/bin/${d})
    install(DIRECTORY ${d}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/halvora/${d})
  endif()
endforeach()
if(_halvora_data_commands)
  add_custom_target(halvora_data ALL ${_halvora_data_commands} VERBATIM)
endif()
