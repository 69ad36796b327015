# Writes the Debian copyright file: the header, then each licence text, each
# after a rule. Run as: cmake -DOUTPUT=<file> -DPARTS=<header;text;...> -P copyright.cmake
set(text "")
foreach(part IN LISTS PARTS)
  file(READ ${part} content)
  if(text)
    string(APPEND text "\n------------------------------------------------------------------------------\n\n")
  endif()
  string(APPEND text "${content}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
