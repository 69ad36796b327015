# The AppStream metadata software centres list the program from: the
# summary and description are the package's, the releases those of
# packaging/changelog (the one place of the version), made when CMake
# configures. Packaging.cmake includes this file; run as a script it prints
# the releases of any changelog, for the tests:
#
#   cmake -DCHANGELOG=<file> -P cmake/AppStream.cmake

# Text made safe to stand between XML tags.
function(velmorandistrel_xml_text text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Semicolons and brackets would split or join CMake's lists: kept aside as
# words of their own while the text is taken apart, and put back at the end.
function(velmorandistrel_list_safe text out)
  string(REPLACE ";" "_semicolon_" text "${text}")
  string(REPLACE "[" "_open_bracket_" text "${text}")
  string(REPLACE "]" "_close_bracket_" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(velmorandistrel_list_unsafe text out)
  string(REPLACE "_semicolon_" ";" text "${text}")
  string(REPLACE "_open_bracket_" "[" text "${text}")
  string(REPLACE "_close_bracket_" "]" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# An entry's date, "Thu, 24 Dec 2026 15:00:00 +0000" on its signature line, as 2026-12-24.
function(velmorandistrel_changelog_date entry out)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT entry MATCHES "\n -- [^\n]+>  [A-Z][a-z][a-z], +([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "a changelog entry has no signature line with a date:\n${entry}")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  list(FIND months ${CMAKE_MATCH_2} month)
  if(month LESS 0 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "a changelog entry's date is not a date:\n${entry}")
  endif()
  math(EXPR month "${month} + 1")
  foreach(part month day)
    if(${part} LESS 10)
      string(PREPEND ${part} 0)
    endif()
  endforeach()
  set(${out} "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()

# The <release> elements of a Debian changelog, newest first as there: each
# entry's version, date and items ("  * " lines and the lines that go on them).
function(velmorandistrel_appstream_releases changelog out)
  file(READ ${changelog} text)
  velmorandistrel_list_safe("${text}" text)
  string(REGEX MATCHALL "(^|\n)[a-z0-9][a-z0-9.+-]* \\([^)\n]+\\)[^\n]*\n(\n|[ \t][^\n]*\n)*" entries "${text}")
  if(NOT entries)
    message(FATAL_ERROR "${changelog} has no entries")
  endif()
  set(releases "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "\\(([^)]+)\\)" version "${entry}")
    set(version ${CMAKE_MATCH_1})
    velmorandistrel_changelog_date("${entry}" date)
    string(REGEX MATCHALL "\n  \\* [^\n]*(\n    [^\n]*)*" items "${entry}")
    if(NOT items)
      message(FATAL_ERROR "the changelog entry of ${version} says nothing")
    endif()
    string(APPEND releases "    <release version=\"${version}\" date=\"${date}\">\n"
                           "      <description>\n        <ul>\n")
    foreach(item IN LISTS items)
      string(REGEX REPLACE "^\n  \\* " "" item "${item}")
      string(REGEX REPLACE "\n +" " " item "${item}")
      velmorandistrel_xml_text("${item}" item)
      string(APPEND releases "          <li>${item}</li>\n")
    endforeach()
    string(APPEND releases "        </ul>\n      </description>\n    </release>\n")
  endforeach()
  velmorandistrel_list_unsafe("${releases}" releases)
  set(${out} "${releases}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  velmorandistrel_appstream_releases(${CHANGELOG} releases)
  message(NOTICE "${releases}")
  return()
endif()

# The description's paragraphs (the package's, whose paragraphs are parted by empty lines).
function(velmorandistrel_appstream_paragraphs text out)
  velmorandistrel_list_safe("${text}" text)
  string(REPLACE "\n\n" ";" paragraphs "${text}")
  set(result "")
  foreach(paragraph IN LISTS paragraphs)
    string(REPLACE "\n" " " paragraph "${paragraph}")
    velmorandistrel_xml_text("${paragraph}" paragraph)
    string(APPEND result "    <p>${paragraph}</p>\n")
  endforeach()
  velmorandistrel_list_unsafe("${result}" result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The summary starts with a capital, as software centres show it.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
velmorandistrel_xml_text("${first}${rest}" VELMORANDISTREL_APPSTREAM_SUMMARY)
velmorandistrel_appstream_paragraphs("${CPACK_PACKAGE_DESCRIPTION}" VELMORANDISTREL_APPSTREAM_DESCRIPTION)
velmorandistrel_appstream_releases(${VELMORANDISTREL_PACKAGING_DIR}/changelog VELMORANDISTREL_APPSTREAM_RELEASES)
set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/${VELMORANDISTREL_APP_ID}.metainfo.xml)
configure_file(${VELMORANDISTREL_PACKAGING_DIR}/${VELMORANDISTREL_APP_ID}.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
