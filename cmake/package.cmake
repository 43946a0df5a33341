# The Debian packages (CPack's DEB generator, one per install component):
# `cpack -G DEB` in a build directory, as scripts/package runs it.
# tarvolin-cli holds the shell program (no Qt), its manual page and
# completion; tarvolin the windows, depending on tarvolin-cli of its version.
# Their other dependencies come from the programs' shared libraries
# (dpkg-shlibdeps), not from a list kept here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarvolin developers")
set(CPACK_PACKAGE_CONTACT ${TARVOLIN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "group long keyword lists by the words they share")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarvolin reads lists of short phrases (keyword lists, one phrase a line,\n"
    "or CSV lines whose first field is the phrase) and groups the phrases by\n"
    "the words they share. It also removes duplicates from, strips, appends\n"
    "and copies plain-text list files, rewriting them whole or not at all.\n"
    "\n")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME tarvolin-cli)
# The summary line goes first in both (CPack adds it).
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION}"
    "This package holds tarvolin-cli, the grouping and the list tools for the\n"
    "shell, with its manual page and bash completion.")
if(TARVOLIN_UI)
  list(APPEND CPACK_COMPONENTS_ALL ui)
  set(CPACK_DEBIAN_UI_PACKAGE_NAME tarvolin)
  set(CPACK_DEBIAN_UI_PACKAGE_DEPENDS "tarvolin-cli (= ${PROJECT_VERSION})")
  string(CONCAT CPACK_DEBIAN_UI_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION}"
      "This package holds tarvolin, the windowed program, with its desktop\n"
      "entry; the same grouping and tools for the shell are in tarvolin-cli.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Folders 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
