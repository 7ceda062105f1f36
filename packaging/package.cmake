# The Debian packages, made by CPack (cpack -G DEB) from the install rules
# of a tree configured for /usr; the README's Installing section gives the
# commands, packaging/README.md the maintainer's notes.
# One package for each install component, as Debian splits a library:
#   command     -> detoken               the command, the driver, man pages,
#                                        completion, dictionary and parameter file
#   library     -> libdetoken-plugin1    the shared library, named for its SONAME
#   development -> libdetoken-plugin-dev headers, CMake package, pkg-config file

install(FILES ${CMAKE_CURRENT_LIST_DIR}/detoken.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME detoken COMPONENT command)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/detoken_test.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT command)

set(DETOKEN_PACKAGE_MAINTAINER
  "Seed 340102a9 maintainers <maintainers@users.noreply.c-seed-340102a9.example>"
  CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME detoken)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DETOKEN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL command library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE detoken)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The control files' modes as Debian asks (0644, scripts 0755), whatever the
# modes of the source tree's copies.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME detoken)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION text)
set(CPACK_DEBIAN_COMMAND_DESCRIPTION
"fast, exact detokenizer for machine translation output
detoken turns tokenized text, as a translation decoder writes it, back into
running text, one line out for each line in, in any language: Chinese with
full-width punctuation from a dictionary, English in two styles, rules of
their own for French, German, Japanese, Russian and some twenty more
(detoken --list-languages), and the rules most languages share for any
other. It reads files or standard input and can use every core.
.
This package holds the detoken command, the detoken_test driver of the
plug-in library, their manual pages, bash completion, the punctuation
dictionary and a parameter file naming it.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libdetoken-plugin1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# library/triggers: dpkg refreshes the loader's cache through libc's
# trigger. CMake 3.25 also writes a postinst and postrm that run ldconfig for
# a library under /usr/lib, with no switch to leave them out: lintian warns
# maintscript-calls-ldconfig for them, which is harmless (the cache is built
# twice).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/library/triggers)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"detokenizer for machine translation output - shared library
The detoken plug-in library turns tokenized text, as a translation decoder
writes it, back into running text: its entry points give Chinese with
full-width punctuation from a dictionary, its classes English in two styles
as well. A host loads it by path or links it.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdetoken-plugin-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"detokenizer for machine translation output - development files
The detoken plug-in library turns tokenized text, as a translation decoder
writes it, back into running text: its entry points give Chinese with
full-width punctuation from a dictionary, its classes English in two styles
as well.
.
This package holds the headers, the CMake package (find_package(detoken))
and the pkg-config file.")

# Debian's per-package documents and compressed manual pages, added to the
# staging tree only: an ordinary install keeps its plain detoken.1.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
set(CPACK_DETOKEN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

include(CPack)
