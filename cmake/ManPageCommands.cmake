# Writes help2man's include file with a COMMANDS section: for every command that
# `PROGRAM --help` lists, the text of `PROGRAM help COMMAND`, kept as it is laid out.
# Run as: cmake -DPROGRAM=... -DOUTPUT=... -P ManPageCommands.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE overview RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${overview}")
string(REGEX REPLACE "\n\n.*" "" listing "${listing}") # up to the blank line that ends the list
string(REGEX MATCHALL "(^|\n)  [a-z][a-z-]*" commands "${listing}")

set(text "[COMMANDS]\n")
foreach(entry IN LISTS commands)
  string(STRIP "${entry}" command)
  execute_process(COMMAND ${PROGRAM} help ${command} OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${PROGRAM} help ${command} failed")
  endif()
  # roff: a backslash is \e, and a line may not begin with a control character.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"halcyra ${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
