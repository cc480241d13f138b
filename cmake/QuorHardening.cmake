# Hardening of every program and library: stack protector, position-independent executables,
# a relocation table made read-only once resolved at start, and, in optimised builds (which
# _FORTIFY_SOURCE needs), fortified libc calls. Sanitizer builds go without: their run-time
# replaces the fortified calls. QUOR_HARDENING=OFF turns it all off.
include(CheckPIESupported)

option(QUOR_HARDENING "Build with hardening flags (not in sanitizer builds)" ON)

if(QUOR_HARDENING AND NOT QUOR_SANITIZE)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # A toolchain that fortifies by default (at another level) would warn about the redefinition.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
