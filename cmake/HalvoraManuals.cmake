# Run at build time (cmake -P): the manual pages from their templates, with halvora-cli's
# commands and options filled in, and its shell completions, all from its option table.
# In: CLI (halvora-cli), SOURCE (the source tree), OUT (the folder to write), VERSION.
function(run_cli what out_var)
  execute_process(COMMAND ${CLI} --completion ${what} OUTPUT_VARIABLE text RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "halvora-cli --completion ${what} failed (${code})")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# SOURCE_DATE_EPOCH, when set, gives the date (reproducible packages).
string(TIMESTAMP HALVORA_DATE "%Y-%m-%d" UTC)
run_cli(man HALVORA_CLI_COMMANDS)
set(HALVORA_VERSION ${VERSION})
file(MAKE_DIRECTORY ${OUT}/man ${OUT}/completion)
configure_file(${SOURCE}/man/halvora-cli.1.in ${OUT}/man/halvora-cli.1 @ONLY)
configure_file(${SOURCE}/man/Halvora.1.in ${OUT}/man/Halvora.1 @ONLY)
run_cli(bash text)
file(WRITE ${OUT}/completion/halvora-cli "${text}")
run_cli(zsh text)
file(WRITE ${OUT}/completion/_halvora-cli "${text}")
run_cli(fish text)
file(WRITE ${OUT}/completion/halvora-cli.fish "${text}")
