# Read by cpack for each package it makes. Without dpkg-shlibdeps cpack would still make the
# Debian package, but one that names none of its libraries: refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TRAMOL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT TRAMOL_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian: apt-get install dpkg-dev); "
      "without it the package would not name the libraries it needs")
  endif()
endif()
