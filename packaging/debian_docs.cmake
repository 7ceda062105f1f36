# Run by CPack on the staging tree before it makes the packages: what
# Debian asks of every package beyond the install rules. Each package gets
# its copyright file and compressed changelog in /usr/share/doc/PACKAGE;
# manual pages are compressed. gzip -n leaves no time stamp, so a package
# built twice has the same bytes.
find_program(GZIP gzip REQUIRED)
set(prefix ${CPACK_PACKAGING_INSTALL_PREFIX})
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component})
  string(TOUPPER ${component} upper)
  set(docs ${root}${prefix}/share/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  file(MAKE_DIRECTORY ${docs})
  # Mode 0644 whatever the source tree's (a checkout under umask 002).
  file(COPY ${CPACK_DETOKEN_PACKAGING_DIR}/copyright ${CPACK_DETOKEN_PACKAGING_DIR}/changelog
    DESTINATION ${docs} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(GLOB_RECURSE pages ${root}${prefix}/share/man/*.[1-9])
  foreach(file IN LISTS pages ITEMS ${docs}/changelog)
    execute_process(COMMAND ${GZIP} -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
